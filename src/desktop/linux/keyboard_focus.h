// Which process has the keyboard: the question every way in asks just before it writes, and the
// one that says which application is in front. One answer per session, built once with the key
// route (key_route.h) and handed to every way in: on X11 the X server's input focus
// (x11/x_focus.h); on Wayland the compositor's own answer where it gives one (sway's IPC, the
// GNOME Shell's extension), and XWayland's input focus for X11 clients. On the GLib thread only.
#pragma once

#include <optional>

#include "desktop/desktop.h"

namespace desktop {

class KeyboardFocus {
 public:
  virtual ~KeyboardFocus() = default;
  // The process whose window the session's server gives the keyboard to; none where the server
  // does not say, or no application's window has it (the active window then tells).
  virtual std::optional<Pid> focusedProcess() = 0;
  // Whether keys sent now would reach process `pid`, as far as the server says: no where it says
  // another window has them, yes where it does not say.
  virtual bool keysReach(Pid pid) = 0;
  // The process whose X11 window holds the X input focus (on X11, or through XWayland), where
  // the compositor, if it says, agrees: never the compositor's own window.
  virtual std::optional<Pid> x11FocusedProcess() = 0;
  // The compositor's own process, never the application in front; none on X11.
  virtual std::optional<Pid> compositorProcess() = 0;
  // Whether the server itself says that a window of process `pid` has the keyboard: the X server
  // for an X11 window, or a compositor that tells its focus (sway's IPC, the GNOME Shell's
  // extension) for any window. No where nobody says.
  virtual bool windowFocused(Pid pid) { return x11FocusedProcess() == pid; }

  // While a text is typed, a server that tells every change of its focus as it makes it (sway's
  // IPC) is listened to, so that keys sent after a look can be known to have gone where the look
  // said: whether the focus stayed since the last look (`keysReach`), asked once the keys have
  // reached the server. Where the server tells nothing (or the X server is held for the keys),
  // yes.
  virtual void watch(bool) {}
  virtual bool stayedSinceLastLook() { return true; }
};

// What a Wayland compositor says of its keyboard focus.
struct CompositorFocus {
  bool known = false;      // false: this compositor does not say, or does not answer
  std::optional<Pid> pid;  // the focused window's process; none when no window has it
};

// A compositor's own answer to "which process has the keyboard" (sway's IPC, the GNOME Shell's
// extension): asked afresh every time.
class CompositorFocusSource {
 public:
  virtual ~CompositorFocusSource() = default;
  virtual CompositorFocus focus() = 0;
  // As `KeyboardFocus`'s.
  virtual void watch(bool) {}
  virtual bool stayedSinceLastLook() { return true; }
};

}  // namespace desktop
