// The project's own GNOME Shell extension (shell-extension/), asked over the session bus: the
// shell says which process's window has the keyboard and whether a text input is focused there,
// and commits a piece of text into it after checking the focus in the same turn of its main loop.
// The extension is listened for, not asked: where it is missing or switched off, nothing is sent
// and nothing waits; where its name is held by anything but the compositor, it is not believed.
// On the GLib thread only.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "desktop/desktop.h"

namespace desktop::gnome {

// A piece of text the shell takes in one commit: libwayland puts at most 4096 bytes in one
// message, and a larger one cuts the client off.
constexpr std::size_t kMostPieceBytes = 4000;

struct ShellFocus {
  std::optional<Pid> pid;  // none: no window has the keyboard, or the shell itself holds it
  bool textInput = false;  // a text input of that window is focused
  bool secret = false;     // it takes a password or a PIN
};

class ShellExtension {
 public:
  // `sessionBus` gives the session bus when asked (none without one); `compositor` the
  // compositor's process.
  ShellExtension(std::function<GDBusConnection*()> sessionBus,
                 std::function<std::optional<Pid>()> compositor)
      : sessionBus_(std::move(sessionBus)), compositor_(std::move(compositor)) {}
  ~ShellExtension();
  ShellExtension(const ShellExtension&) = delete;
  ShellExtension& operator=(const ShellExtension&) = delete;

  // What the shell says of the keyboard; none where the extension does not answer.
  std::optional<ShellFocus> focus();

  enum class Committed { kYes, kFocusElsewhere, kNo };
  // Commits `utf8` (at most kMostPieceBytes) into the focused text input, provided the window
  // with the keyboard is process `pid`'s and the text input takes no secret.
  Committed commit(Pid pid, const std::string& utf8);

 private:
  // Whether the extension runs in the compositor now, as the bus last said.
  bool present();
  void ownerChanged(const char* owner);

  std::function<GDBusConnection*()> sessionBus_;
  std::function<std::optional<Pid>()> compositor_;
  GDBusConnection* watchedBus_ = nullptr;
  guint watch_ = 0;
  bool present_ = false;
};

}  // namespace desktop::gnome
