// Toolkits disagree on what an offset into a text counts. GTK counts code points, as AT-SPI
// asks; Qt and LibreOffice count UTF-16 units; Gecko counts code points of a text it pads with a
// U+FEFF after every character outside the BMP, so that its offsets stay UTF-16 offsets. A
// `TextLayout` says which, found from the control's own character count, and converts between
// the toolkit's raw text and offsets and the text as the user sees it, in code points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace desktop::atspi {

struct TextLayout {
  enum class Unit { kCodePoints, kUtf16 };
  Unit unit = Unit::kCodePoints;
  // A U+FEFF after each character outside the BMP is padding, not text.
  bool padded = false;

  // The layout whose count of `raw` is `count`, or none: offsets that cannot be trusted. Where
  // both units agree (no character outside the BMP), either is right.
  static std::optional<TextLayout> find(std::u32string_view raw, int64_t count, bool padded);

  // The text as the user sees it.
  std::u32string clean(std::u32string_view raw) const;
  // An offset into `raw` as an offset into the clean text, or none where it is past the end or
  // splits a character.
  std::optional<int64_t> toClean(std::u32string_view raw, int64_t offset) const;
  // An offset into the clean text as the toolkit counts it in its raw text.
  int64_t toRaw(std::u32string_view clean, int64_t offset) const;
};

// The selection [start, end) of `raw`, as the toolkit reported it, whose ends meet the caret:
// every toolkit that reports both rightly has the caret at one end. Chromium (156) converts its
// selection's ends from UTF-16 units to code points twice, its caret once: after a character
// outside the BMP its ends come out short, and none at all where the second conversion falls
// inside a pair. With `convertedTwice` the ends are read both as reported and with one
// conversion undone; none where neither reading meets the caret, or two different ones do.
std::optional<std::pair<int64_t, int64_t>> selectionAtCaret(std::u32string_view raw, int64_t start,
                                                            int64_t end, int64_t caret,
                                                            bool convertedTwice);

}  // namespace desktop::atspi
