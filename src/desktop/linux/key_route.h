// Which server the keys of a typed text go through, and who says which process has the keyboard:
// chosen once, from the session, when the desktop is built. Every way in is handed the same
// answer to "who has the keyboard" (keyboard_focus.h). On the GLib thread only.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>

#include "desktop/desktop.h"
#include "desktop/linux/keyboard_focus.h"
#include "desktop/linux/session.h"
#include "desktop/linux/way_in/way_in.h"
#include "desktop/typing.h"

namespace desktop {

class KeyRoute {
 public:
  virtual ~KeyRoute() = default;
  // Whether the process can work on this session at all: on X11 it needs the X server.
  virtual bool usable() = 0;
  // The session's one answer to "who has the keyboard".
  virtual KeyboardFocus& focus() = 0;
  // What types into a control of process `pid` now; none where nothing can.
  virtual typing::KeyOutput* keysFor(Pid pid) = 0;
  // Where the compositor itself commits a text into the focused text input (the GNOME Shell,
  // through the project's extension): whether it offers that for process `pid` now, and what
  // commits it.
  struct CompositorCommit {
    way_in::Commit offer = way_in::Commit::kNone;
    typing::KeyOutput* output = nullptr;
  };
  virtual CompositorCommit compositorCommitFor(Pid) { return {}; }
  // Gives back every binding and keyboard state that typing changed.
  virtual void restore() = 0;
};

// On X11: XTEST, and the X server says where the focus is. On Wayland: the compositor's virtual
// keyboard where it offers one (wlroots), for native and X11 clients alike; where it has none,
// XTEST only for an X11 client whose window holds the X input focus, and only characters with
// keys of their own; native clients on KWin through its fake input, where KWin grants it. Where
// the compositor says which process has its focus (sway's IPC, KWin's window management, the GNOME
// Shell's extension), nothing is typed into another; where the GNOME Shell's extension runs, it
// commits texts into native clients. `sessionBus` gives the session bus when asked.
std::unique_ptr<KeyRoute> keyRouteFor(Session session,
                                      std::function<GDBusConnection*()> sessionBus);

}  // namespace desktop
