#include "desktop/linux/accessibility/attributes.h"

#include <cctype>

#include "desktop/linux/accessibility/atspi_tree.h"
#include "text/unicode.h"

namespace desktop::atspi {
namespace {

// "push button" → "AXPushButton": roles the operations do not know keep a recognisable name.
std::u16string axRoleName(AtspiRole role) {
  GCharPtr name(atspi_role_get_name(role));
  std::string out = "AX";
  bool upper = true;
  for (const char* c = name ? name.get() : "unknown"; *c != '\0'; ++c) {
    if (*c == ' ' || *c == '-' || *c == '_') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
    upper = false;
  }
  return text::toUtf16(out);
}

AttributeResult focusedIn(const AtspiElement& application) {
  GObjectPtr<AtspiAccessible> control =
      focusedControlWhenBuilt(application.accessible(), application.toolkit());
  if (!control) return {kSuccess, std::nullopt};
  return {kSuccess, Value(std::make_unique<AtspiElement>(control.release(), application.pid(),
                                                         application.toolkit()))};
}

AttributeResult roleOf(AtspiAccessible* control, const std::string& name) {
  const ControlFacts facts = factsOf(control);
  if (facts.role == ATSPI_ROLE_INVALID) return {kCannotComplete, std::nullopt};
  if (name == "AXSubrole") {
    if (!isSecure(facts)) return {kSuccess, std::nullopt};
    return {kSuccess, Value(std::u16string(u"AXSecureTextField"))};
  }
  switch (textKindOf(facts)) {
    case TextKind::kSingleLine:
      return {kSuccess, Value(std::u16string(u"AXTextField"))};
    case TextKind::kMultiLine:
      return {kSuccess, Value(std::u16string(u"AXTextArea"))};
    case TextKind::kNone:
      break;
  }
  return {kSuccess, Value(axRoleName(facts.role))};
}

AttributeResult textOf(AtspiAccessible* control, Toolkit toolkit, const std::string& name) {
  if (name == "AXValue") {
    GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(control));
    if (!text) return {kFailure, std::nullopt};
  }
  auto state = textState(control, toolkit);
  if (!state) return {kCannotComplete, std::nullopt};
  if (name == "AXValue") return {kSuccess, Value(std::move(state->text))};
  // AT-SPI counts code points; the operations count UTF-16 code units.
  const auto from = text::utf16OffsetOfCodePoint(state->text, state->start);
  const auto to = text::utf16OffsetOfCodePoint(state->text, state->end);
  if (name == "AXSelectedTextRange") {
    return {kSuccess, Value(AccessibilityValue{
                          AccessibilityValue::kRangeType,
                          {static_cast<int64_t>(from), static_cast<int64_t>(to - from)}})};
  }
  return {kSuccess, Value(state->text.substr(from, to - from))};
}

}  // namespace

AttributeResult readAttribute(const AtspiElement& element, const std::string& name) {
  AtspiAccessible* accessible = element.accessible();
  if (accessible == nullptr) return {kCannotComplete, std::nullopt};
  fresh(accessible);
  if (name == "AXFocusedUIElement") return focusedIn(element);
  if (name == "AXRole" || name == "AXSubrole") return roleOf(accessible, name);
  if (name == "AXValue" || name == "AXSelectedText" || name == "AXSelectedTextRange") {
    return textOf(accessible, element.toolkit(), name);
  }
  return {kFailure, std::nullopt};
}

SettableResult isSettable(const AtspiElement& element, const std::string& name) {
  if (element.accessible() == nullptr) return {kCannotComplete, false};
  if (name != "AXSelectedText") return {kSuccess, false};
  const ControlFacts facts = factsOf(fresh(element.accessible()));
  return {kSuccess, facts.hasText && facts.editable};
}

}  // namespace desktop::atspi
