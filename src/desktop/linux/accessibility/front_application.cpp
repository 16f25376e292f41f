#include "desktop/linux/accessibility/front_application.h"

#include "desktop/linux/accessibility/atspi_tree.h"

namespace desktop::atspi {

std::optional<FrontApplication> frontApplication(KeyboardFocus& focus) {
  // Where the X server or the compositor knows the window with the keyboard focus, its process
  // is in front: an application keeps its window's active state for a while after another one
  // was raised, and one without accessibility (a terminal) has none to show.
  const std::optional<Pid> focused = focus.focusedProcess();
  GObjectPtr<AtspiAccessible> application =
      focused ? applicationOf(*focused) : activeApplication(focus.compositorProcess());
  if (!application) {
    if (!focused) return std::nullopt;
    return FrontApplication{*focused, nullptr};
  }
  const auto pid = processOf(application.get());
  if (!pid) return std::nullopt;
  return FrontApplication{*pid, std::move(application)};
}

}  // namespace desktop::atspi
