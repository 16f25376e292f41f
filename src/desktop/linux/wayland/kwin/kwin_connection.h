// One connection to KWin for what it grants only to a program its desktop file names
// (`X-KDE-Wayland-Interfaces`; the package installs one for selection-bridge): its fake input,
// whose keys KWin handles as the seat's own; its window management, which tells every window's
// process and which one is active (KWin's own answer to "who has the keyboard"); and the state of
// the keyboard's locks. The keys and the window states travel on this one connection, so that
// after a round trip every change of the active window KWin made before it handled the keys has
// been told. On the GLib thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop.h"

namespace desktop::kwin {

class KWinConnection {
 public:
  KWinConnection();
  ~KWinConnection();
  KWinConnection(const KWinConnection&) = delete;
  KWinConnection& operator=(const KWinConnection&) = delete;

  // Whether KWin (WAYLAND_DISPLAY) can be reached and grants its fake input and its window
  // management to this program.
  bool available();

  // The process of the active window, as KWin says it after a round trip; none where no window
  // is active. Starts a new look: `activeChangedSinceLook` counts from here.
  std::optional<Pid> activeProcess();
  // Whether KWin changed the active window since the last look, as far as its events said by a
  // round trip made now (false where the connection broke: then nobody can tell).
  bool activeStayedSinceLook();

  // The keymap the seat's keyboard has (XKB's text format); empty where it cannot be read.
  std::string seatKeymap();
  // Which of the keyboard's locks are locked now, as KWin says them.
  struct Locks {
    bool caps = false;
    bool num = false;
  };
  std::optional<Locks> locks();

  // Presses (or lets go of) an evdev key through the fake input; `flush` sends what is queued
  // and waits until KWin has handled it. False where the connection broke.
  void key(uint32_t code, bool pressed);
  bool flush();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace desktop::kwin
