#include "desktop/linux/key_route.h"

#include "desktop/linux/wayland/gnome/shell_commit.h"
#include "desktop/linux/wayland/gnome/shell_focus.h"
#include "desktop/linux/wayland/kwin/fake_input_keyboard.h"
#include "desktop/linux/wayland/kwin/kwin_connection.h"
#include "desktop/linux/wayland/kwin/kwin_focus.h"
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

// The compositor's own answer to "who has the keyboard", chosen at the first question: KWin where
// it grants its window management to this program, else the GNOME Shell's extension (which says
// nothing where it does not run).
class ChosenCompositorFocus : public CompositorFocusSource {
 public:
  ChosenCompositorFocus(kwin::KWinConnection& kwin, gnome::ShellExtension& shell)
      : kwin_(kwin), kwinFocus_(kwin), shellFocus_(shell) {}
  CompositorFocus focus() override { return chosen().focus(); }
  void watch(bool on) override { chosen().watch(on); }
  bool stayedSinceLastLook() override { return chosen().stayedSinceLastLook(); }

 private:
  CompositorFocusSource& chosen() {
    if (!chosen_) {
      chosen_ = kwin_.available() ? static_cast<CompositorFocusSource*>(&kwinFocus_)
                                  : static_cast<CompositorFocusSource*>(&shellFocus_);
    }
    return *chosen_;
  }

  kwin::KWinConnection& kwin_;
  kwin::KWinFocus kwinFocus_;
  gnome::ShellFocusSource shellFocus_;
  CompositorFocusSource* chosen_ = nullptr;
};

class WaylandKeyRoute : public KeyRoute {
 public:
  explicit WaylandKeyRoute(std::function<GDBusConnection*()> sessionBus)
      : sessionBus_(std::move(sessionBus)),
        shell_(sessionBus_, [this] { return focus_.compositorProcess(); }) {}

  // Reading needs no X server on a Wayland session; typing is decided per insert.
  bool usable() override { return true; }
  KeyboardFocus& focus() override { return focus_; }
  typing::KeyOutput* keysFor(Pid pid) override {
    if (!focus_.keysReach(pid)) return nullptr;
    if (virtualKeyboard_.available()) return &virtualKeyboard_;
    if (xwaylandKeys_.available() && focus_.x11FocusedProcess() == pid) return &xwaylandKeys_;
    // A native client on KWin: KWin's fake input, where KWin grants it and says the target's
    // window is active.
    if (kwin_.available()) return &fakeInput_;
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
    return std::make_unique<ChosenCompositorFocus>(kwin_, shell_);
  }

  std::function<GDBusConnection*()> sessionBus_;
  kwin::KWinConnection kwin_;
  gnome::ShellExtension shell_;
  x11::XDisplay xwayland_;
  x11::XFocus xwaylandFocus_{xwayland_};
  wayland::WaylandFocus focus_{compositorFocusSource(), xwaylandFocus_};
  gnome::ShellCommit shellCommit_{shell_, focus_};
  kwin::FakeInputKeyboard fakeInput_{kwin_, focus_, sessionBus_};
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
