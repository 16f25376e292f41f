// Which process sway gives the keyboard focus to, as it answers over its IPC socket (SWAYSOCK).
// Keys from a virtual keyboard go wherever the compositor's focus is, whatever the accessibility
// tree shows, so this is the check that matters before they are pressed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "desktop/linux/keyboard_focus.h"

namespace desktop::sway {

class SwayFocus : public CompositorFocusSource {
 public:
  // Asks sway afresh: known wherever SWAYSOCK names a socket (a compositor named but not
  // answering knows of no focus that could be trusted: no process).
  CompositorFocus focus() override;
};

// Whether the session names a sway socket.
bool swayNamed();

// The process of the focused window in the layout tree sway sends (its GET_TREE reply); none
// when no window in it has the focus, or the tree cannot be read.
std::optional<int32_t> focusedProcessInTree(std::string_view tree);

}  // namespace desktop::sway
