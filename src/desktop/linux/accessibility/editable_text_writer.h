// How a text reaches an AT-SPI control, and the writer for controls that take it through their
// editable text: the element itself is written, whatever has the focus, and no keymap or
// keyboard state plays a part. Each toolkit's quirks of that interface are handled here. On the
// GLib thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "desktop/desktop.h"
#include "desktop/linux/accessibility/atspi_tree.h"

namespace desktop::atspi {

enum class Delivery {
  kNone,       // not an editable text control
  kEdit,       // through its editable text
  kTypeLine,   // typed, one line
  kTypeLines,  // typed, line breaks included
};
Delivery deliveryFor(AtspiAccessible* control);

// The range of `into.value` that the text replaces, in code points, as AT-SPI counts offsets.
std::pair<int64_t, int64_t> codePointRange(const PostTarget& into);

// Replaces the range through the control's editable text, provided the control still shows
// exactly what the checks read.
PostResult writeEditableText(AtspiAccessible* control, const PostTarget& into,
                             const std::u16string& text);

}  // namespace desktop::atspi
