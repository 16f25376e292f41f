#include "desktop/linux/key_route.h"

#include "desktop/linux/wayland/gnome/shell_commit.h"
#include "desktop/linux/wayland/gnome/shell_focus.h"
#include "desktop/linux/wayland/sway/sway_focus.h"
#include "desktop/linux/wayland/wayland_focus.h"
#include "desktop/linux/wayland/wayland_keyboard.h"
#include "desktop/linux/x11/x_display.h"
#include "desktop/linux/x11/x_focus.h"
#include "desktop/linux/x11/x_keyboard.h"

namespace desktop {
namespace {

class X11KeyRoute : public KeyRoute {
 public:
  bool usable() override { return keyboard_.available(); }
  KeyboardFocus& focus() override { return focus_; }
  typing::KeyOutput* keysFor(Pid) override { return keyboard_.available() ? &keyboard_ : nullptr; }
  void restore() override { keyboard_.restore(); }

 private:
  x11::XDisplay display_;
  x11::XFocus focus_{display_};
  x11::XKeyboard keyboard_{display_, focus_, focus_, /*bindSpareKeys=*/true};
};

class WaylandKeyRoute : public KeyRoute {
 public:
  explicit WaylandKeyRoute(std::function<GDBusConnection*()> sessionBus)
      : shell_(std::move(sessionBus), [this] { return focus_.compositorProcess(); }) {}

  // Reading needs no X server on a Wayland session; typing is decided per insert.
  bool usable() override { return true; }
  KeyboardFocus& focus() override { return focus_; }
  typing::KeyOutput* keysFor(Pid pid) override {
    if (!focus_.keysReach(pid)) return nullptr;
    if (virtualKeyboard_.available()) return &virtualKeyboard_;
    if (xwaylandKeys_.available() && focus_.x11FocusedProcess() == pid) return &xwaylandKeys_;
    return nullptr;
  }
  CompositorCommit compositorCommitFor(Pid pid) override {
    const std::optional<gnome::ShellFocus> focus = shell_.focus();
    if (!focus || focus->pid != pid || !focus->textInput) return {};
    if (focus->secret) return {way_in::Commit::kSecret, nullptr};
    return {way_in::Commit::kOffered, &shellCommit_};
  }
  void restore() override {
    xwaylandKeys_.restore();
    virtualKeyboard_.restore();
  }

 private:
  std::unique_ptr<CompositorFocusSource> compositorFocusSource() {
    if (sway::swayNamed()) return std::make_unique<sway::SwayFocus>();
    return std::make_unique<gnome::ShellFocusSource>(shell_);
  }

  gnome::ShellExtension shell_;
  x11::XDisplay xwayland_;
  x11::XFocus xwaylandFocus_{xwayland_};
  wayland::WaylandFocus focus_{compositorFocusSource(), xwaylandFocus_};
  gnome::ShellCommit shellCommit_{shell_, focus_};
  wayland::WaylandKeyboard virtualKeyboard_{focus_};
  // XWayland takes its keymap from the compositor and drops keys bound by a client.
  x11::XKeyboard xwaylandKeys_{xwayland_, focus_, xwaylandFocus_, /*bindSpareKeys=*/false};
};

}  // namespace

std::unique_ptr<KeyRoute> keyRouteFor(Session session,
                                      std::function<GDBusConnection*()> sessionBus) {
  if (session == Session::kWayland) return std::make_unique<WaylandKeyRoute>(std::move(sessionBus));
  return std::make_unique<X11KeyRoute>();
}

}  // namespace desktop
