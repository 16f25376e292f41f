// The keys of the user's own layout that KWin's fake input types with: the plain and the shifted
// level, as the active layout and the locks make them, from keymaps as XKB writes them for the
// layouts users have.
#include "desktop/linux/wayland/kwin/layout_keys.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>

namespace {

using desktop::kwin::LayoutKey;
using desktop::kwin::LayoutState;

// A keymap in XKB's text format, as a seat sends it, for these layouts.
std::string keymapOf(const char* layouts) {
  const std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
      xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref);
  const xkb_rule_names names{"evdev", "pc105", layouts, "", ""};
  const std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
      xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS),
      xkb_keymap_unref);
  if (!keymap) return {};
  char* text = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
  std::string owned = text != nullptr ? text : "";
  free(text);
  return owned;
}

// How `c` is typed: "code" or "shift+code"; "none" where no key types it.
std::string keyFor(const std::map<char32_t, LayoutKey>& keys, char32_t c) {
  const auto found = keys.find(c);
  if (found == keys.end()) return "none";
  return (found->second.shift ? "shift+" : "") + std::to_string(found->second.code);
}

struct Case {
  const char* name;
  const char* layouts;
  LayoutState state;
  char32_t character;
  std::string key;
};

class LayoutKeysTest : public ::testing::TestWithParam<Case> {};

TEST_P(LayoutKeysTest, TypesWithTheKeyThatGivesTheCharacterNow) {
  const std::string keymap = keymapOf(GetParam().layouts);
  ASSERT_FALSE(keymap.empty()) << "no XKB data for " << GetParam().layouts;
  EXPECT_EQ(keyFor(desktop::kwin::layoutKeys(keymap, GetParam().state), GetParam().character),
            GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutKeysTest,
    ::testing::Values(
        Case{"PlainLetter", "us", {}, U'a', "30"},
        Case{"ShiftedLetter", "us", {}, U'A', "shift+30"},
        Case{"ShiftedSign", "us", {}, U'(', "shift+10"}, Case{"Space", "us", {}, U' ', "57"},
        Case{"LineBreakOnReturn", "us", {}, U'\n', "28"},
        // Caps Lock swaps the letters' levels, and not the digits'; nothing touches it.
        Case{"CapsLockedCapital", "us", {0, true, false}, U'A', "30"},
        Case{"CapsLockedSmall", "us", {0, true, false}, U'a', "shift+30"},
        Case{"CapsLockedDigit", "us", {0, true, false}, U'1', "2"},
        Case{"NotOnTheLayout", "us", {}, U'\u00fc', "none"},
        Case{"AltGrLevelNotTyped", "de", {}, U'@', "none"},
        Case{"GermanUmlaut", "de", {}, U'\u00fc', "26"},
        Case{"GermanZWhereYIs", "de", {}, U'z', "21"},
        // The active layout decides: the second of two.
        Case{"SecondLayoutActive", "us,ru", {1, false, false}, U'\u0444', "30"},
        Case{"FirstLayoutOfTwo", "us,ru", {0, false, false}, U'\u0444', "none"},
        Case{"NoSuchLayout", "us", {1, false, false}, U'a', "none"},
        // The keypad's keys are read as the keypad's: never used for a digit.
        Case{"NumLockedKeypadNotUsed", "us", {0, false, true}, U'7', "8"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
