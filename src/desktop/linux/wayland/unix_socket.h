// A stream connection to a local socket by its path: the compositors' and sway's sockets.
#pragma once

#include <string_view>

#include "desktop/linux/wayland/owned_fd.h"

namespace desktop::wayland {

// Connected to the socket at `path`; a descriptor below 0 where it cannot be.
OwnedFd connectUnixSocket(std::string_view path);

}  // namespace desktop::wayland
