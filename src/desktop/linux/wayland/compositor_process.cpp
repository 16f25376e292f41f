/*
 * Finds the compositor's process by connecting to its Wayland socket and asking the kernel who is
 * at the other end.
 */
#include "desktop/linux/wayland/compositor_process.h"

#include <sys/socket.h>

#include <cstdlib>
#include <string>

#include "desktop/linux/wayland/unix_socket.h"

namespace desktop::wayland {

std::optional<Pid> compositorProcess() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  // Unset or empty falls back to wayland-0; a relative name sits in XDG_RUNTIME_DIR, so wayland-1
  // becomes $XDG_RUNTIME_DIR/wayland-1.
  if (name == nullptr || *name == '\0') name = "wayland-0";
  std::string path = name;
  if (path.front() != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return std::nullopt;
    path = std::string(runtime) + "/" + path;
  }
  // Connected and closed without a word: the compositor drops such a client at once.
  const OwnedFd socket = connectUnixSocket(path);
  if (socket.get() < 0) return std::nullopt;
  ucred peer{};
  socklen_t length = sizeof(peer);
  // A failed query or a pid of zero or less gives none.
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0) {
    return std::nullopt;
  }
  return static_cast<Pid>(peer.pid);
}

}  // namespace desktop::wayland
