/*
 * Writes text into a control through its AT-SPI editable text interface. The selection that the
 * checks read is turned into code points and then into the toolkit's own offsets. The text is
 * inserted at the selection's end, and only then is the old selection deleted. Nothing is written
 * unless the control still shows exactly the value those checks read.
 */
#include "desktop/linux/accessibility/editable_text_writer.h"

#include "text/unicode.h"

namespace desktop::atspi {

std::pair<int64_t, int64_t> codePointRange(const PostTarget& into) {
  // `selection.location` indexes the UTF-16 value. For example, with u"a😀b" and location 3, the
  // prefix "a😀" counts 2 code points. A length of 1 then covers "b", which gives the range [2, 3).
  const auto start = static_cast<int64_t>(text::countCodePoints(
      into.value.substr(0, static_cast<std::size_t>(into.selection.location))));
  const auto end = start + static_cast<int64_t>(text::countCodePoints(
                               into.value.substr(static_cast<std::size_t>(into.selection.location),
                                                 static_cast<std::size_t>(into.selection.length))));
  return {start, end};
}

PostResult writeEditableText(AtspiAccessible* control, Toolkit toolkit, const PostTarget& into,
                             const std::u16string& text, way_in::LengthUnit unit) {
  const auto [start, end] = codePointRange(into);
  const auto layout = showsExactly(control, toolkit, into.value, start, end);
  // No layout means the control's text, selection or offsets no longer match what was read.
  if (!layout) return PostResult::kTargetChanged;
  GObjectPtr<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(control));
  if (!editable) return PostResult::kCannotBuild;
  // The toolkit's own offsets: UTF-16 units for Qt and LibreOffice.
  const std::u32string shown = text::toCodePoints(into.value);
  // The offsets are converted against the value in code points, so a character outside the BMP in
  // front of the range moves them by two under UTF-16.
  const auto rawStart = static_cast<gint>(layout->toRaw(shown, start));
  const auto rawEnd = static_cast<gint>(layout->toRaw(shown, end));
  const std::string utf8 = text::toUtf8(text);
  // Qt and LibreOffice take the length in UTF-16 units; other toolkits take it in UTF-8 bytes.
  const auto length =
      static_cast<gint>(unit == way_in::LengthUnit::kUtf16Units ? text.size() : utf8.size());
  GErrorSlot error;
  // Inserted after the selection first and the selection deleted after: a failure half-way
  // leaves the user's text whole.
  const gboolean inserted =
      atspi_editable_text_insert_text(editable.get(), rawEnd, utf8.c_str(), length, error.out());
  // Because the insert went in at rawEnd, [rawStart, rawEnd) still holds exactly the old
  // selection. An empty selection has nothing to delete.
  if (!error.failed() && inserted && rawEnd > rawStart) {
    atspi_editable_text_delete_text(editable.get(), rawStart, rawEnd, error.out());
  }
  return PostResult::kPosted;
}

}  // namespace desktop::atspi
