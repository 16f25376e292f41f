// The way in through a control's own editable text (GTK, Qt, LibreOffice): the element itself is
// written, whatever has the focus, and no keymap or keyboard state plays a part. On the GLib
// thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "desktop/desktop.h"
#include "desktop/linux/accessibility/atspi_tree.h"

namespace desktop::atspi {

// The range of `into.value` that the text replaces, in code points, as AT-SPI counts offsets.
std::pair<int64_t, int64_t> codePointRange(const PostTarget& into);

// Replaces the range through the control's editable text, provided the control still shows
// exactly what the checks read; `unit` is how the toolkit counts the text's length.
PostResult writeEditableText(AtspiAccessible* control, Toolkit toolkit, const PostTarget& into,
                             const std::u16string& text, way_in::LengthUnit unit);

}  // namespace desktop::atspi
