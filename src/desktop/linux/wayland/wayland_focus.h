// Who has the keyboard on a Wayland session: the compositor where it says (sway's IPC, the GNOME
// Shell's extension); elsewhere XWayland's input focus, which tells only when an X11 client has
// the keyboard (GNOME Shell and KWin leave it on no window, or on one of their own, while a
// native window has it). Only that is asked of XWayland: an application keeps its window's active
// state for a while after an X11 window (a terminal, with no accessibility) was raised over it.
#pragma once

#include <memory>
#include <optional>

#include "desktop/linux/keyboard_focus.h"
#include "desktop/linux/x11/x_focus.h"

namespace desktop::wayland {

class WaylandFocus : public KeyboardFocus {
 public:
  // `compositor` may be null: a compositor that does not say.
  WaylandFocus(std::unique_ptr<CompositorFocusSource> compositor, x11::XFocus& xwayland)
      : compositor_(std::move(compositor)), xwayland_(xwayland) {}

  std::optional<Pid> focusedProcess() override;
  bool keysReach(Pid pid) override;
  std::optional<Pid> x11FocusedProcess() override;
  // The compositor stays for the session: asked once.
  std::optional<Pid> compositorProcess() override;
  bool windowFocused(Pid pid) override;
  void watch(bool on) override {
    if (compositor_) compositor_->watch(on);
  }
  bool stayedSinceLastLook() override { return !compositor_ || compositor_->stayedSinceLastLook(); }

 private:
  CompositorFocus compositorFocus();
  // XWayland's input focus, passing over the compositor's own windows.
  std::optional<Pid> xwaylandFocus();

  std::unique_ptr<CompositorFocusSource> compositor_;
  x11::XFocus& xwayland_;
  std::optional<std::optional<Pid>> compositorProcess_;
};

}  // namespace desktop::wayland
