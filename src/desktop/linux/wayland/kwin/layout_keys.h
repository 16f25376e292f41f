// The keys of the user's own layout, for keys sent through a compositor that reads them with its
// keymap and its state (KWin's fake input): each character on the plain or the shifted level of
// a key of the typing part of the keyboard, as the active layout and the locks (Caps Lock,
// Num Lock) make it now. Nothing is bound and no lock is touched: a character without such a key
// is not typed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace desktop::kwin {

// An evdev key code, and whether Shift goes with it.
struct LayoutKey {
  uint32_t code = 0;
  bool shift = false;
};

struct LayoutState {
  uint32_t group = 0;  // the active layout
  bool capsLock = false;
  bool numLock = false;
};

// The characters the keymap (XKB's text format) types in that state, and how; a line break on
// Return. Empty where the keymap cannot be read or has no such group.
std::map<char32_t, LayoutKey> layoutKeys(const std::string& keymap, const LayoutState& state);

// The evdev code of the Shift key the shifted levels are typed with.
constexpr uint32_t kShiftCode = 42;

}  // namespace desktop::kwin
