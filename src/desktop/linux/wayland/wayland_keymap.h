// The keymap a Wayland virtual keyboard types a batch with: exactly the batch's characters, each
// on a one-level key of its own, so that no layout, lock or modifier of the user's can change
// what a key types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace desktop::wayland {

// Applications read a key's code too, not only its symbol: Chromium takes a character on the
// Escape key for Escape and drops it, and a character on Tab, Backspace or Control could move
// the focus or edit. So characters go only on keys that type a character on a US keyboard (47 of
// them), and a line break on Return's own key.
constexpr std::size_t kMostKeymapCharacters = 47;

// The XKB keycode of each character (Wayland's key events count evdev codes: XKB's less 8);
// empty for more characters than the keys hold.
std::vector<uint32_t> keycodesFor(const std::vector<char32_t>& characters);

// The keymap in XKB's text format; empty for more characters than the keys hold.
std::string keymapFor(const std::vector<char32_t>& characters);

}  // namespace desktop::wayland
