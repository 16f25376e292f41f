// One connection to sway's IPC socket (SWAYSOCK): requests and their replies, and the events sway
// sends a subscribed client, in the one order sway wrote them. sway writes an event when it makes
// the change, to the same buffer as its replies: an event that comes before a reply happened
// before sway handled that request.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/linux/wayland/owned_fd.h"

namespace desktop::sway {

enum class Message : uint32_t {
  kSubscribe = 2,
  kGetTree = 4,
  kGetVersion = 7,
  kWorkspaceEvent = 0x80000000u,
  kWindowEvent = 0x80000003u,
};

class SwayIpc {
 public:
  // Connected to the socket at `path`; `connected()` says whether it is.
  explicit SwayIpc(const char* path);
  bool connected() const { return socket_.get() >= 0 && !broken_; }

  // Sends a request and reads up to its reply, handing every event that comes first to
  // `onEvent`; none where sway does not answer within the bound (the connection is broken then).
  std::optional<std::string> ask(Message request, std::string_view payload,
                                 const std::function<void(Message, const std::string&)>& onEvent);

 private:
  wayland::OwnedFd socket_;
  bool broken_ = false;
};

// Whether an event sway sent a subscribed client says its keyboard focus moved: to another
// window, or to a workspace. Anything that cannot be read counts as a move.
bool focusMoved(Message event, std::string_view payload);

// The process of the focused window in the layout tree sway sends (its GET_TREE reply); none
// when no window in it has the focus, or the tree cannot be read.
std::optional<int32_t> focusedProcessInTree(std::string_view tree);

}  // namespace desktop::sway
