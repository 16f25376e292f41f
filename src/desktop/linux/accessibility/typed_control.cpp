#include "desktop/linux/accessibility/typed_control.h"

#include "desktop/linux/accessibility/front_application.h"
#include "text/unicode.h"

namespace desktop::atspi {

AtspiTypedControl::AtspiTypedControl(Pid pid, GObjectPtr<AtspiAccessible> control, Toolkit toolkit,
                                     std::u16string value, int64_t start, int64_t end,
                                     std::u32string text, KeyboardFocus& focus)
    : pid_(pid),
      focus_(focus),
      control_(std::move(control)),
      toolkit_(toolkit),
      id_(idOf(control_.get())),
      value_(std::move(value)),
      start_(start),
      end_(end),
      shown_(text::toCodePoints(value_)),
      text_(std::move(text)) {}

bool AtspiTypedControl::focusHolds() {
  const auto front = frontApplication(focus_);
  if (!front || front->pid != pid_ || !front->accessible) return false;
  const GObjectPtr<AtspiAccessible> focused = focusedControl(front->accessible.get(), toolkit_);
  return focused && idOf(focused.get()) == id_;
}

bool AtspiTypedControl::shows(std::size_t typed) {
  // Before the first key: exactly what the checks read, with the same selection.
  if (typed == 0) {
    const auto layout = showsExactly(control_.get(), toolkit_, value_, start_, end_);
    if (layout) layout_ = *layout;
    return layout.has_value();
  }
  fresh(control_.get());
  // After: the text typed so far in place of the selection and the caret after it. Reading only
  // that stretch keeps a long value from being read whole after every batch.
  GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(control_.get()));
  if (!text) return false;
  const std::u32string_view typedText = std::u32string_view(text_).substr(0, typed);
  std::u32string expected = shown_;
  expected.replace(static_cast<std::size_t>(start_), static_cast<std::size_t>(end_ - start_),
                   typedText);
  const int64_t from = layout_.toRaw(expected, start_);
  const int64_t caretAt = layout_.toRaw(expected, start_ + static_cast<int64_t>(typed));
  GErrorSlot error;
  // The caret first: while keys are still arriving it is the one call made, and a cheap one, so
  // that waiting does not slow the application down.
  const gint caret = atspi_text_get_caret_offset(text.get(), error.out());
  if (error.failed() || caret != caretAt) return false;
  const gint count = atspi_text_get_character_count(text.get(), error.out());
  if (error.failed() || count != layout_.toRaw(expected, static_cast<int64_t>(expected.size()))) {
    return false;
  }
  GCharPtr shown(atspi_text_get_text(text.get(), static_cast<gint>(from),
                                     static_cast<gint>(caretAt), error.out()));
  if (error.failed() || !shown) return false;
  return layout_.clean(text::toCodePoints(text::toUtf16(shown.get()))) == typedText;
}

}  // namespace desktop::atspi
