// Offsets as each toolkit counts them, taken from what GTK, Qt, LibreOffice and Firefox report for
// the same text: the selection is read back as the same characters, and written at the same
// place, whichever way the toolkit counts.
#include "desktop/linux/accessibility/text_offsets.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

using desktop::atspi::TextLayout;
using Unit = TextLayout::Unit;

struct LayoutCase {
  const char* name;
  std::u32string raw;  // the text as the toolkit gives it
  int64_t count;       // its character count
  bool padded;         // Gecko
  int64_t rawStart, rawEnd;
  // expected: found or not, the clean text and the selection in it
  bool trusted;
  std::u32string clean;
  int64_t start, end;
};

class TextLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TextLayoutTest, ReadsTheSelectionTheUserSees) {
  const LayoutCase& c = GetParam();
  const auto layout = TextLayout::find(c.raw, c.count, c.padded);
  ASSERT_EQ(layout.has_value(), c.trusted);
  if (!layout) return;
  const std::u32string clean = layout->clean(c.raw);
  EXPECT_EQ(clean, c.clean);
  const auto start = layout->toClean(c.raw, c.rawStart);
  const auto end = layout->toClean(c.raw, c.rawEnd);
  ASSERT_TRUE(start && end);
  EXPECT_EQ(*start, c.start);
  EXPECT_EQ(*end, c.end);
  // And back: an edit at these characters goes to the toolkit's own offsets.
  EXPECT_EQ(layout->toRaw(clean, c.start), c.rawStart);
  EXPECT_EQ(layout->toRaw(clean, c.end), c.rawEnd);
}

// "Hello 😀 brave" with "brave" selected, as each toolkit reports it.
INSTANTIATE_TEST_SUITE_P(
    Toolkits, TextLayoutTest,
    ::testing::Values(
        LayoutCase{"gtk_code_points", U"Hello 😀 brave", 13, false, 8, 13, true, U"Hello 😀 brave", 8,
                   13},
        LayoutCase{"qt_utf16_units", U"Hello 😀 brave", 14, false, 9, 14, true, U"Hello 😀 brave", 8,
                   13},
        LayoutCase{"gecko_padded", U"Hello 😀\uFEFF brave", 14, true, 9, 14, true, U"Hello 😀 brave",
                   8, 13},
        LayoutCase{"gecko_two_astral_in_a_row", U"😀\uFEFF👍\uFEFFok", 6, true, 4, 6, true, U"😀👍ok",
                   2, 4},
        LayoutCase{"gecko_user_pad_kept", U"😀\uFEFF\uFEFFx", 4, true, 3, 4, true, U"😀\uFEFFx", 2,
                   3},
        LayoutCase{"no_astral_either_unit", U"plain text", 10, false, 0, 5, true, U"plain text", 0,
                   5},
        LayoutCase{"count_matches_neither", U"Hello 😀 brave", 17, false, 0, 0, false, U"", 0, 0},
        LayoutCase{"gecko_pad_missing", U"Hello 😀 brave", 14, true, 0, 0, false, U"", 0, 0},
        LayoutCase{"gecko_count_unpadded", U"😀\uFEFFx", 4, true, 0, 0, false, U"", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextLayoutOffsets, RefusesOffsetsThatSplitACharacterOrPassTheEnd) {
  const std::u32string raw = U"a😀b";
  const TextLayout utf16{Unit::kUtf16, false};
  EXPECT_EQ(utf16.toClean(raw, 2), std::nullopt);  // inside the surrogate pair
  EXPECT_EQ(utf16.toClean(raw, 5), std::nullopt);
  EXPECT_EQ(utf16.toClean(raw, -1), std::nullopt);
  EXPECT_EQ(utf16.toClean(raw, 4), 3);
  const std::u32string padded = U"a😀\uFEFFb";
  const TextLayout gecko{Unit::kCodePoints, true};
  EXPECT_EQ(gecko.toClean(padded, 2), std::nullopt);  // between the character and its pad
  EXPECT_EQ(gecko.toClean(padded, 3), 2);
}

// Chromium's selection ends as its AT-SPI answers them: converted from UTF-16 units to code
// points twice, so short by the characters outside the BMP before them; its caret right.
struct CaretCase {
  const char* name;
  std::u32string raw;
  int64_t start, end, caret;
  bool convertedTwice;
  std::optional<std::pair<int64_t, int64_t>> selection;
};

class SelectionAtCaretTest : public ::testing::TestWithParam<CaretCase> {};

TEST_P(SelectionAtCaretTest, TakesOnlyASelectionThatMeetsTheCaret) {
  const CaretCase& c = GetParam();
  EXPECT_EQ(desktop::atspi::selectionAtCaret(c.raw, c.start, c.end, c.caret, c.convertedTwice),
            c.selection);
}

using Selection = std::optional<std::pair<int64_t, int64_t>>;

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionAtCaretTest,
    ::testing::Values(
        CaretCase{"CaretAtTheEnd", U"hello world", 6, 11, 11, false, Selection({6, 11})},
        CaretCase{"CaretAtTheStart", U"hello world", 11, 6, 6, false, Selection({6, 11})},
        CaretCase{"CaretElsewhere", U"hello world", 6, 11, 3, false, std::nullopt},
        // "\U0001D11E\U0001D11E some note", "note" selected (code points 8 to 12): Chromium says
        // 6 to 10, caret 12.
        CaretCase{"TwoAstralBefore", U"\U0001D11E\U0001D11E some note", 6, 10, 12, true,
                  Selection({8, 12})},
        // "\U0001D11E note here", "note" (2 to 6): Chromium says 1 to 5, caret 6.
        CaretCase{"OneAstralBefore", U"\U0001D11E note here", 1, 5, 6, true, Selection({2, 6})},
        CaretCase{"OtherToolkitsAreNotCorrected", U"\U0001D11E note here", 1, 5, 6, false,
                  std::nullopt},
        CaretCase{"NothingBeforeNothingToUndo", U"note here", 0, 4, 4, true, Selection({0, 4})},
        // A Chromium that reports its ends rightly: taken as they are.
        CaretCase{"ReportedRightly", U"\U0001D11E note here", 2, 6, 6, true, Selection({2, 6})},
        // Both readings meet the caret (1 to 2, or 2 to 3) and differ: neither is trusted.
        CaretCase{"BothReadingsMeetTheCaret", U"\U0001D11Eabc", 1, 2, 2, true, std::nullopt},
        // Where a second conversion falls inside a pair Chromium reports no selection at all
        // ("\U0001F44D\U0001F3FD ok fine" with "ok" selected): nothing to read it from.
        CaretCase{"NoneReported", U"\U0001D11E\U0001D11E ab", 0, 0, 5, true, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
