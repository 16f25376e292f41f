#include "desktop/linux/key_route.h"

#include "desktop/linux/wayland/compositor_process.h"
#include "desktop/linux/wayland/sway/sway_focus.h"
#include "desktop/linux/wayland/wayland_keyboard.h"
#include "desktop/linux/x11/x_keyboard.h"

namespace desktop {
namespace {

class X11KeyRoute : public KeyRoute {
 public:
  bool usable() override { return keyboard_.available(); }
  std::optional<Pid> focusedProcess() override { return keyboard_.focusedWindowProcess(); }
  std::optional<Pid> xInputFocusProcess() override { return keyboard_.focusedWindowProcess(); }
  std::optional<Pid> compositorProcess() override { return std::nullopt; }
  typing::KeyOutput* outputFor(Pid) override {
    return keyboard_.available() ? &keyboard_ : nullptr;
  }
  void restore() override { keyboard_.restore(); }

 private:
  x11::XKeyboard keyboard_;
};

class WaylandKeyRoute : public KeyRoute {
 public:
  // Reading needs no X server on a Wayland session; typing is decided per insert.
  bool usable() override { return true; }
  std::optional<Pid> focusedProcess() override {
    const sway::CompositorFocus focus = sway::compositorFocus();
    if (focus.known) return focus.pid;
    // Elsewhere XWayland's input focus says when an X11 client has the keyboard (GNOME Shell
    // and KWin leave it on no window, or on one of their own, while a native window has it).
    // Only that is asked of it: an application keeps its window's active state for a while
    // after an X11 window (a terminal, with no accessibility) was raised over it.
    if (xwayland_.available()) {
      const auto pid = xwayland_.focusedWindowProcess();
      if (pid && pid != compositorProcess()) return pid;
    }
    return std::nullopt;
  }
  std::optional<Pid> xInputFocusProcess() override {
    if (!xwayland_.available()) return std::nullopt;
    const auto pid = xwayland_.focusedWindowProcess();
    if (!pid || pid == compositorProcess()) return std::nullopt;
    const sway::CompositorFocus focus = sway::compositorFocus();
    if (focus.known && focus.pid != *pid) return std::nullopt;
    return pid;
  }
  // The compositor stays for the session: asked once.
  std::optional<Pid> compositorProcess() override {
    if (!compositor_) compositor_ = wayland::compositorProcess();
    return *compositor_;
  }
  typing::KeyOutput* outputFor(Pid pid) override {
    const sway::CompositorFocus focus = sway::compositorFocus();
    if (focus.known && focus.pid != pid) return nullptr;
    if (virtualKeyboard_.available()) return &virtualKeyboard_;
    if (xwayland_.available() && xwayland_.focusedWindowProcess() == pid) return &xwayland_;
    return nullptr;
  }
  void restore() override {
    xwayland_.restore();
    virtualKeyboard_.restore();
  }

 private:
  std::optional<std::optional<Pid>> compositor_;
  wayland::WaylandKeyboard virtualKeyboard_;
  // XWayland takes its keymap from the compositor and drops keys bound by a client.
  x11::XKeyboard xwayland_{/*bindSpareKeys=*/false};
};

}  // namespace

std::unique_ptr<KeyRoute> keyRouteFor(Session session) {
  if (session == Session::kWayland) return std::make_unique<WaylandKeyRoute>();
  return std::make_unique<X11KeyRoute>();
}

}  // namespace desktop
