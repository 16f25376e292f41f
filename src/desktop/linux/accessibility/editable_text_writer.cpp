#include "desktop/linux/accessibility/editable_text_writer.h"

#include "text/unicode.h"

namespace desktop::atspi {

Delivery deliveryFor(AtspiAccessible* control) {
  const ControlFacts facts = factsOf(fresh(control));
  if (!facts.editable) return Delivery::kNone;
  // Gecko's editable text answers true and changes nothing: Firefox's controls are typed into.
  GObjectPtr<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(control));
  if (editable && !toolkitIs(control, "Gecko")) return Delivery::kEdit;
  if (!facts.hasText) return Delivery::kNone;
  return typesLines(facts) ? Delivery::kTypeLines : Delivery::kTypeLine;
}

std::pair<int64_t, int64_t> codePointRange(const PostTarget& into) {
  const auto start = static_cast<int64_t>(text::countCodePoints(
      into.value.substr(0, static_cast<std::size_t>(into.selection.location))));
  const auto end = start + static_cast<int64_t>(text::countCodePoints(
                               into.value.substr(static_cast<std::size_t>(into.selection.location),
                                                 static_cast<std::size_t>(into.selection.length))));
  return {start, end};
}

PostResult writeEditableText(AtspiAccessible* control, const PostTarget& into,
                             const std::u16string& text) {
  // The text travels as a C string: a U+0000 would end it there, and the rest would be lost.
  if (text.find(u'\0') != std::u16string::npos) return PostResult::kCannotBuild;
  const auto [start, end] = codePointRange(into);
  const auto layout = showsExactly(control, into.value, start, end);
  if (!layout) return PostResult::kTargetChanged;
  GObjectPtr<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(control));
  if (!editable) return PostResult::kCannotBuild;
  // The toolkit's own offsets: UTF-16 units for Qt and LibreOffice.
  const std::u32string shown = text::toCodePoints(into.value);
  const auto rawStart = static_cast<gint>(layout->toRaw(shown, start));
  const auto rawEnd = static_cast<gint>(layout->toRaw(shown, end));
  const std::string utf8 = text::toUtf8(text);
  GErrorSlot error;
  // Inserted after the selection first and the selection deleted after: a failure half-way
  // leaves the user's text whole. GTK and LibreOffice read the length as UTF-8 bytes; Qt as
  // UTF-16 units, and it pads a text shorter than that with NULs into the document.
  const auto length = static_cast<gint>(toolkitIs(control, "Qt") ? text.size() : utf8.size());
  const gboolean inserted =
      atspi_editable_text_insert_text(editable.get(), rawEnd, utf8.c_str(), length, error.out());
  if (!error.failed() && inserted && rawEnd > rawStart) {
    atspi_editable_text_delete_text(editable.get(), rawStart, rawEnd, error.out());
  }
  return PostResult::kPosted;
}

}  // namespace desktop::atspi
