/*
 * Converts between a toolkit's raw text offsets and code-point offsets, and checks reported
 * selections against the caret. `find` picks the layout from the control's character count.
 * `clean`, `toClean` and `toRaw` then work with that layout. `selectionAtCaret` works on its own,
 * using a plain UTF-16 layout.
 */
#include "desktop/linux/accessibility/text_offsets.h"

namespace desktop::atspi {
namespace {

// The pad that Gecko puts after each character outside the BMP.
constexpr char32_t kPad = U'\uFEFF';

bool outsideBmp(char32_t c) { return c > 0xFFFF; }

// How many raw units one clean character takes.
int64_t width(const TextLayout& layout, char32_t c) {
  if (!outsideBmp(c)) return 1;
  // A character outside the BMP takes two raw units in UTF-16, or one plus its pad.
  return (layout.unit == TextLayout::Unit::kUtf16 || layout.padded) ? 2 : 1;
}

}  // namespace

std::optional<TextLayout> TextLayout::find(std::u32string_view raw, int64_t count, bool padded) {
  if (padded) {
    // Every character outside the BMP carries its pad, or the offsets are not what they seem.
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (outsideBmp(raw[i]) && (i + 1 == raw.size() || raw[i + 1] != kPad)) return std::nullopt;
    }
  }
  const auto codePoints = static_cast<int64_t>(raw.size());
  // The raw text here includes any pads, so a padded text whose count equals its length counts in
  // code points.
  if (count == codePoints) return TextLayout{Unit::kCodePoints, padded};
  // A padded text already counts every character outside the BMP twice.
  if (padded) return std::nullopt;
  int64_t units = 0;
  for (const char32_t c : raw) units += outsideBmp(c) ? 2 : 1;
  // For example, raw "a😀" with count 3 is read as UTF-16: 1 + 2 units.
  if (count == units) return TextLayout{Unit::kUtf16, false};
  return std::nullopt;
}

std::u32string TextLayout::clean(std::u32string_view raw) const {
  if (!padded) return std::u32string(raw);
  std::u32string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    out += raw[i];
    // The pad is skipped, so it never reaches the clean text.
    if (outsideBmp(raw[i]) && i + 1 < raw.size() && raw[i + 1] == kPad) ++i;
  }
  return out;
}

std::optional<int64_t> TextLayout::toClean(std::u32string_view raw, int64_t offset) const {
  if (offset < 0) return std::nullopt;
  int64_t units = 0;
  int64_t characters = 0;
  std::size_t i = 0;
  // The loop walks whole characters until the offset is reached. An offset that lands partway
  // through one overshoots. For example, in UTF-16 "a😀b", offset 2 reaches 3 units.
  while (units < offset && i < raw.size()) {
    const char32_t c = raw[i++];
    const bool padFollows = padded && outsideBmp(c) && i < raw.size() && raw[i] == kPad;
    if (padFollows) ++i;
    units += (unit == Unit::kUtf16 && outsideBmp(c)) || padFollows ? 2 : 1;
    ++characters;
  }
  // An overshoot, or an offset past the end, gives none.
  if (units != offset) return std::nullopt;
  return characters;
}

int64_t TextLayout::toRaw(std::u32string_view clean, int64_t offset) const {
  int64_t units = 0;
  // Offsets beyond the clean text are clamped to its end.
  for (int64_t i = 0; i < offset && i < static_cast<int64_t>(clean.size()); ++i) {
    units += width(*this, clean[static_cast<std::size_t>(i)]);
  }
  return units;
}

std::optional<std::pair<int64_t, int64_t>> selectionAtCaret(std::u32string_view raw, int64_t start,
                                                            int64_t end, int64_t caret,
                                                            bool convertedTwice) {
  // The ends are ordered first, so a selection reported backwards still meets the caret.
  if (end < start) std::swap(start, end);
  const auto meets = [caret](int64_t from, int64_t to) { return caret == from || caret == to; };
  std::optional<std::pair<int64_t, int64_t>> asReported;
  if (meets(start, end)) asReported.emplace(start, end);
  if (!convertedTwice) return asReported;
  // A code-point offset taken for UTF-16 units and converted again: the units of that many code
  // points are the offset it came from.
  const TextLayout utf16{TextLayout::Unit::kUtf16, false};
  const auto size = static_cast<int64_t>(raw.size());
  // This treats a code-point offset as a UTF-16 offset, which undoes the second conversion. For
  // example, in "😀ab" a true [2, 3) is reported as [1, 2); undone, it becomes [2, 3), which meets
  // the caret at 3.
  const auto undone = [&](int64_t offset) -> int64_t {
    if (offset < 0 || offset > size) return -1;
    const int64_t units = utf16.toRaw(raw, offset);
    return units <= size ? units : -1;
  };
  const int64_t from = undone(start);
  const int64_t to = undone(end);
  std::optional<std::pair<int64_t, int64_t>> corrected;
  if (from >= 0 && to >= 0 && meets(from, to)) corrected.emplace(from, to);
  // When both readings meet the caret but differ, the result is ambiguous and neither is taken.
  if (asReported && corrected && *asReported != *corrected) return std::nullopt;
  return asReported ? asReported : corrected;
}

}  // namespace desktop::atspi
