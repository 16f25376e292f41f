// The attributes the operations read ("AXFocusedUIElement", "AXRole", "AXSubrole", "AXValue",
// "AXSelectedText", "AXSelectedTextRange"), answered from AT-SPI: roles and states told apart
// by the toolkits' own conventions, offsets converted to UTF-16 code units. On the GLib thread
// only.
#pragma once

#include <string>

#include "desktop/desktop.h"
#include "desktop/linux/accessibility/atspi_element.h"

namespace desktop::atspi {

AttributeResult readAttribute(const AtspiElement& element, const std::string& name);

// Whether the element's selected text may be replaced: it is an editable text control (which
// takes the text through its editable text, or typed where it has none).
SettableResult isSettable(const AtspiElement& element, const std::string& name);

}  // namespace desktop::atspi
