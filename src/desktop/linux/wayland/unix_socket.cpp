#include "desktop/linux/wayland/unix_socket.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

namespace desktop::wayland {

OwnedFd connectUnixSocket(std::string_view path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return OwnedFd(-1);
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return OwnedFd(-1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return OwnedFd(-1);
  }
  return OwnedFd(fd);
}

}  // namespace desktop::wayland
