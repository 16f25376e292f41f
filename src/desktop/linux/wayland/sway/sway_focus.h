// Which process the Wayland compositor gives the keyboard focus to, where the compositor says:
// sway answers over its IPC socket (SWAYSOCK). Keys from a virtual keyboard go wherever the
// compositor's focus is, whatever the accessibility tree shows, so this is the check that
// matters before they are pressed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace desktop::sway {

struct CompositorFocus {
  bool known = false;          // false: no compositor that answers
  std::optional<int32_t> pid;  // the focused window's process; none when no window has the focus
};

CompositorFocus compositorFocus();

// The process of the focused window in the layout tree sway sends (its GET_TREE reply); none
// when no window in it has the focus, or the tree cannot be read.
std::optional<int32_t> focusedProcessInTree(std::string_view tree);

}  // namespace desktop::sway
