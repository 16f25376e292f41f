// The keymap a batch is typed with, compiled as the compositor and the application compile it:
// each key gives exactly its character's symbol, with no modifier (what the virtual keyboard
// sends) and with every modifier but Caps Lock held and a second group locked; no other key
// gives any symbol. Caps Lock is left out: the state itself capitalises a one-level key's
// symbol under it, which is why the keyboard sends its modifiers as none with every keymap.
#include "desktop/linux/wayland/wayland_keymap.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using desktop::wayland::keycodesFor;
using desktop::wayland::keymapFor;
using desktop::wayland::kMostKeymapCharacters;

struct ContextDeleter {
  void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapDeleter {
  void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};
struct StateDeleter {
  void operator()(xkb_state* s) const { xkb_state_unref(s); }
};

struct KeymapCase {
  const char* name;
  std::vector<char32_t> characters;
};

class TypingKeymapTest : public ::testing::TestWithParam<KeymapCase> {};

TEST_P(TypingKeymapTest, EachKeyTypesItsCharacterUnderAnyModifier) {
  const std::vector<char32_t>& characters = GetParam().characters;
  const std::vector<uint32_t> keycodes = keycodesFor(characters);
  ASSERT_EQ(keycodes.size(), characters.size());
  const std::string text = keymapFor(characters);
  ASSERT_FALSE(text.empty());
  std::unique_ptr<xkb_context, ContextDeleter> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  ASSERT_TRUE(context);
  std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(xkb_keymap_new_from_string(
      context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
  ASSERT_TRUE(keymap) << text;
  std::unique_ptr<xkb_state, StateDeleter> state(xkb_state_new(keymap.get()));
  xkb_mod_mask_t all = 0;
  for (xkb_mod_index_t m = 0; m < xkb_keymap_num_mods(keymap.get()); ++m) all |= 1u << m;
  all &= ~(1u << xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_CAPS));
  for (const xkb_mod_mask_t mods : {0u, all}) {
    xkb_state_update_mask(state.get(), mods, 0, mods, 0, 0, mods == 0 ? 0 : 1);
    for (std::size_t i = 0; i < characters.size(); ++i) {
      const char32_t expected = characters[i] == U'\n' ? U'\r' : characters[i];
      const xkb_keysym_t symbol = xkb_state_key_get_one_sym(state.get(), keycodes[i]);
      EXPECT_EQ(xkb_keysym_to_utf32(symbol), static_cast<uint32_t>(expected))
          << "key " << i << " with modifiers " << mods;
    }
    for (uint32_t key = 8; key <= 255; ++key) {
      if (std::find(keycodes.begin(), keycodes.end(), key) != keycodes.end()) continue;
      EXPECT_EQ(xkb_state_key_get_one_sym(state.get(), key), XKB_KEY_NoSymbol)
          << "spare key " << key;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TypingKeymapTest,
    ::testing::Values(KeymapCase{"Ascii", {U'a', U'B', U' ', U'1', U'~'}},
                      KeymapCase{"Latin1AndAccents", {U'\u00e9', U'\u00ef', U'\u00df', U'\u0153'}},
                      KeymapCase{"CjkAndHangul", {U'\u6587', U'\u5b57', U'\ud55c'}},
                      KeymapCase{"OutsideTheBmp", {U'\U0001F44D', U'\U0001F3FD', U'\U0001D122'}},
                      KeymapCase{"LineBreakIsReturn", {U'x', U'\n'}},
                      KeymapCase{"TheMostOneKeymapHolds",
                                 [] {
                                   std::vector<char32_t> many;
                                   for (std::size_t i = 0; i < kMostKeymapCharacters; ++i) {
                                     many.push_back(static_cast<char32_t>(0x4E00 + i));
                                   }
                                   return many;
                                 }()}),
    [](const auto& info) { return std::string(info.param.name); });

// Applications read the key's code as well as its symbol (Chromium drops a character that comes
// on the Escape key): every key used types a printable character on a US keyboard, and a line
// break comes on Return.
TEST(TypingKeymap, CharactersGoOnlyOnKeysThatTypeCharacters) {
  std::unique_ptr<xkb_context, ContextDeleter> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  const xkb_rule_names us = {"evdev", "pc105", "us", "", ""};
  std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(
      xkb_keymap_new_from_names(context.get(), &us, XKB_KEYMAP_COMPILE_NO_FLAGS));
  ASSERT_TRUE(keymap);
  std::unique_ptr<xkb_state, StateDeleter> state(xkb_state_new(keymap.get()));
  std::vector<char32_t> characters(kMostKeymapCharacters, U'x');
  characters.push_back(U'\n');
  const std::vector<uint32_t> keycodes = keycodesFor(characters);
  ASSERT_EQ(keycodes.size(), characters.size());
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const uint32_t typed = xkb_state_key_get_utf32(state.get(), keycodes[i]);
    if (characters[i] == U'\n') {
      EXPECT_EQ(xkb_state_key_get_one_sym(state.get(), keycodes[i]), XKB_KEY_Return);
    } else {
      EXPECT_TRUE(typed > 0x20 && typed < 0x7F) << "key " << keycodes[i] << " types " << typed;
    }
  }
}

TEST(TypingKeymap, MoreThanTheKeycodesHoldIsRefused) {
  EXPECT_EQ(keymapFor(std::vector<char32_t>(kMostKeymapCharacters + 1, U'a')), "");
  EXPECT_TRUE(keycodesFor(std::vector<char32_t>(kMostKeymapCharacters + 1, U'a')).empty());
}

}  // namespace
