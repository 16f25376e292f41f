#include "desktop/linux/wayland/kwin/layout_keys.h"

#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace desktop::kwin {
namespace {

struct ContextFree {
  void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapFree {
  void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};
struct StateFree {
  void operator()(xkb_state* s) const { xkb_state_unref(s); }
};

// XKB's keycodes are evdev's plus 8.
constexpr uint32_t kEvdevOffset = 8;
constexpr uint32_t kReturn = 28;
// The typing part of the keyboard, in evdev codes: the digits row, the three letter rows, the
// space bar and the key beside the left Shift (the 102nd key); not the keypad, whose keys
// applications read as keypad keys, nor Escape, Tab or Backspace.
bool typingKey(uint32_t code) {
  return (code >= 2 && code <= 13) || (code >= 16 && code <= 27) || (code >= 30 && code <= 41) ||
         (code >= 43 && code <= 53) || code == 57 || code == 86;
}

}  // namespace

std::map<char32_t, LayoutKey> layoutKeys(const std::string& keymap, const LayoutState& layout) {
  std::map<char32_t, LayoutKey> keys;
  const std::unique_ptr<xkb_context, ContextFree> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  if (!context) return keys;
  const std::unique_ptr<xkb_keymap, KeymapFree> map(xkb_keymap_new_from_string(
      context.get(), keymap.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!map || layout.group >= xkb_keymap_num_layouts(map.get())) return keys;
  const std::unique_ptr<xkb_state, StateFree> state(xkb_state_new(map.get()));
  if (!state) return keys;
  const auto maskOf = [&](const char* name) -> xkb_mod_mask_t {
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(map.get(), name);
    return index == XKB_MOD_INVALID ? 0 : (1u << index);
  };
  const xkb_mod_mask_t shift = maskOf(XKB_MOD_NAME_SHIFT);
  const xkb_mod_mask_t locked = (layout.capsLock ? maskOf(XKB_MOD_NAME_CAPS) : 0) |
                                (layout.numLock ? maskOf(XKB_MOD_NAME_NUM) : 0);
  // The plain level first: a character on both keeps its plain key.
  for (const bool shifted : {false, true}) {
    if (shifted && shift == 0) break;
    xkb_state_update_mask(state.get(), shifted ? shift : 0, 0, locked, 0, 0, layout.group);
    for (uint32_t code = 1; code < 256; ++code) {
      if (!typingKey(code)) continue;
      const uint32_t c = xkb_state_key_get_utf32(state.get(), code + kEvdevOffset);
      if (c < 0x20 || c == 0x7F) continue;
      keys.emplace(static_cast<char32_t>(c), LayoutKey{code, shifted});
    }
  }
  keys.emplace(U'\n', LayoutKey{kReturn, false});
  return keys;
}

}  // namespace desktop::kwin
