#include "desktop/linux/wayland/sway/sway_focus.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/linux/wayland/unix_socket.h"

namespace desktop::sway {
namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr uint32_t kGetTree = 4;
constexpr std::size_t kHeaderSize = sizeof kMagic + 8;
// A layout tree is a few kilobytes a window; more than this is not a tree worth waiting for.
constexpr uint32_t kMostReply = 16u << 20;
// The compositor answers at once or is hung: keys must not wait on it.
constexpr std::chrono::milliseconds kAnswerWithin{250};

bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool receiveAll(int fd, char* data, std::size_t size,
                std::chrono::steady_clock::time_point deadline) {
  while (size > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t got = recv(fd, data, size, 0);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<std::string> askForTree(const char* path) {
  const wayland::OwnedFd socket = wayland::connectUnixSocket(path);
  if (socket.get() < 0) return std::nullopt;
  // The header: the magic, then the payload's length and the message type in native order.
  char header[kHeaderSize];
  std::memcpy(header, kMagic, sizeof kMagic);
  const uint32_t length = 0, type = kGetTree;
  std::memcpy(header + sizeof kMagic, &length, 4);
  std::memcpy(header + sizeof kMagic + 4, &type, 4);
  if (!sendAll(socket.get(), header, sizeof header)) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWithin;
  if (!receiveAll(socket.get(), header, sizeof header, deadline) ||
      std::memcmp(header, kMagic, sizeof kMagic) != 0) {
    return std::nullopt;
  }
  uint32_t replyLength = 0, replyType = 0;
  std::memcpy(&replyLength, header + sizeof kMagic, 4);
  std::memcpy(&replyType, header + sizeof kMagic + 4, 4);
  if (replyType != kGetTree || replyLength > kMostReply) return std::nullopt;
  std::string reply(replyLength, '\0');
  if (!receiveAll(socket.get(), reply.data(), reply.size(), deadline)) return std::nullopt;
  return reply;
}

// Depth-first over tiled and floating windows alike; the tree is the compositor's, so its depth
// is bounded here too.
const nlohmann::json* focusedNode(const nlohmann::json& node, int depth) {
  if (!node.is_object() || depth > 64) return nullptr;
  if (const auto focused = node.find("focused");
      focused != node.end() && focused->is_boolean() && focused->get<bool>()) {
    return &node;
  }
  for (const char* children : {"nodes", "floating_nodes"}) {
    const auto list = node.find(children);
    if (list == node.end() || !list->is_array()) continue;
    for (const auto& child : *list) {
      if (const nlohmann::json* found = focusedNode(child, depth + 1)) return found;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<int32_t> focusedProcessInTree(std::string_view tree) {
  const nlohmann::json parsed = nlohmann::json::parse(tree, nullptr, false);
  const nlohmann::json* node = focusedNode(parsed, 0);
  if (node == nullptr) return std::nullopt;
  // A focused workspace or output (nothing open on it) has no process.
  const auto pid = node->find("pid");
  if (pid == node->end() || !pid->is_number_integer()) return std::nullopt;
  const auto value = pid->get<int64_t>();
  if (value <= 0 || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

bool swayNamed() {
  const char* path = std::getenv("SWAYSOCK");
  return path != nullptr && *path != '\0';
}

CompositorFocus SwayFocus::focus() {
  if (!swayNamed()) return {};
  const auto tree = askForTree(std::getenv("SWAYSOCK"));
  // A compositor named but not answering knows of no focus we could trust.
  if (!tree) return {true, std::nullopt};
  return {true, focusedProcessInTree(*tree)};
}

}  // namespace desktop::sway
