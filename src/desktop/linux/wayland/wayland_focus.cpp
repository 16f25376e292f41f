#include "desktop/linux/wayland/wayland_focus.h"

#include "desktop/linux/wayland/compositor_process.h"

namespace desktop::wayland {

CompositorFocus WaylandFocus::compositorFocus() {
  return compositor_ ? compositor_->focus() : CompositorFocus{};
}

std::optional<Pid> WaylandFocus::xwaylandFocus() {
  const auto pid = xwayland_.focusedWindowProcess();
  if (!pid || pid == compositorProcess()) return std::nullopt;
  return pid;
}

std::optional<Pid> WaylandFocus::focusedProcess() {
  const CompositorFocus focus = compositorFocus();
  if (focus.known) return focus.pid;
  return xwaylandFocus();
}

bool WaylandFocus::keysReach(Pid pid) {
  // A compositor that does not say leaves the accessibility checks as all there is.
  const CompositorFocus focus = compositorFocus();
  return !focus.known || focus.pid == pid;
}

std::optional<Pid> WaylandFocus::x11FocusedProcess() {
  const auto pid = xwaylandFocus();
  if (!pid) return std::nullopt;
  const CompositorFocus focus = compositorFocus();
  if (focus.known && focus.pid != *pid) return std::nullopt;
  return pid;
}

bool WaylandFocus::windowFocused(Pid pid) {
  const CompositorFocus focus = compositorFocus();
  if (focus.known) return focus.pid == pid;
  return x11FocusedProcess() == pid;
}

std::optional<Pid> WaylandFocus::compositorProcess() {
  if (!compositorProcess_) compositorProcess_ = wayland::compositorProcess();
  return *compositorProcess_;
}

}  // namespace desktop::wayland
