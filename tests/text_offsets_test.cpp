// Offsets as each toolkit counts them, taken from what GTK, Qt, LibreOffice and Firefox report for
// the same text: the selection is read back as the same characters, and written at the same
// place, whichever way the toolkit counts.
#include "desktop/linux/accessibility/text_offsets.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
