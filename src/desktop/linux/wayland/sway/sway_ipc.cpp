#include "desktop/linux/wayland/sway/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "desktop/linux/wayland/unix_socket.h"

namespace desktop::sway {
namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t kHeaderSize = sizeof kMagic + 8;
// A layout tree is a few kilobytes a window; more than this is not a tree worth waiting for.
constexpr uint32_t kMostReply = 16u << 20;
// The compositor answers at once or is hung: keys must not wait on it.
constexpr std::chrono::milliseconds kAnswerWithin{250};
// Events that come before a reply are few; past this many, sway is not answering.
constexpr int kMostEventsBeforeReply = 10000;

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

SwayIpc::SwayIpc(const char* path) : socket_(wayland::connectUnixSocket(path)) {}

std::optional<std::string> SwayIpc::ask(
    Message request, std::string_view payload,
    const std::function<void(Message, const std::string&)>& onEvent) {
  if (!connected()) return std::nullopt;
  // The header: the magic, then the payload's length and the message type in native order.
  std::string message(kMagic, sizeof kMagic);
  const auto length = static_cast<uint32_t>(payload.size());
  const auto type = static_cast<uint32_t>(request);
  message.append(reinterpret_cast<const char*>(&length), 4);
  message.append(reinterpret_cast<const char*>(&type), 4);
  message.append(payload);
  broken_ = true;  // until the reply is read whole
  if (!sendAll(socket_.get(), message.data(), message.size())) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWithin;
  for (int i = 0; i < kMostEventsBeforeReply; ++i) {
    char header[kHeaderSize];
    if (!receiveAll(socket_.get(), header, sizeof header, deadline) ||
        std::memcmp(header, kMagic, sizeof kMagic) != 0) {
      return std::nullopt;
    }
    uint32_t replyLength = 0, replyType = 0;
    std::memcpy(&replyLength, header + sizeof kMagic, 4);
    std::memcpy(&replyType, header + sizeof kMagic + 4, 4);
    if (replyLength > kMostReply) return std::nullopt;
    std::string reply(replyLength, '\0');
    if (!receiveAll(socket_.get(), reply.data(), reply.size(), deadline)) return std::nullopt;
    if (replyType == type) {
      broken_ = false;
      return reply;
    }
    if ((replyType & 0x80000000u) != 0 && onEvent) onEvent(static_cast<Message>(replyType), reply);
  }
  return std::nullopt;
}

bool focusMoved(Message event, std::string_view payload) {
  if (event != Message::kWindowEvent && event != Message::kWorkspaceEvent) return false;
  const nlohmann::json parsed = nlohmann::json::parse(payload, nullptr, false);
  if (!parsed.is_object()) return true;
  const auto change = parsed.find("change");
  if (change == parsed.end() || !change->is_string()) return true;
  return change->get<std::string>() == "focus";
}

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

}  // namespace desktop::sway
