#include "desktop/linux/session.h"

#include <cstdlib>
#include <string_view>

namespace desktop {

Session currentSession() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const bool wayland = (display != nullptr && *display != '\0') ||
                       (type != nullptr && std::string_view(type) == "wayland");
  return wayland ? Session::kWayland : Session::kX11;
}

}  // namespace desktop
