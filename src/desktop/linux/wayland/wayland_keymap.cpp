#include "desktop/linux/wayland/wayland_keymap.h"

#include <xkbcommon/xkbcommon.h>

#include <array>

#include "desktop/linux/keysyms.h"

namespace desktop::wayland {
namespace {

// evdev codes of the keys 1 to =, q to ], a to `, \ to /, as XKB keycodes.
constexpr std::array<uint32_t, kMostKeymapCharacters> kCharacterKeys = {
    10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,  // 1 2 3 4 5 6 7 8 9 0 - =
    24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,  // q w e r t y u i o p [ ]
    38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49,  // a s d f g h j k l ; ' `
    51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61};     // \ z x c v b n m , . /
constexpr uint32_t kReturnKey = 36;

}  // namespace

std::vector<uint32_t> keycodesFor(const std::vector<char32_t>& characters) {
  std::vector<uint32_t> keycodes;
  std::size_t next = 0;
  for (const char32_t c : characters) {
    if (c == U'\n') {
      keycodes.push_back(kReturnKey);
      continue;
    }
    if (next == kCharacterKeys.size()) return {};
    keycodes.push_back(kCharacterKeys[next++]);
  }
  return keycodes;
}

std::string keymapFor(const std::vector<char32_t>& characters) {
  const std::vector<uint32_t> codes = keycodesFor(characters);
  if (codes.size() != characters.size()) return {};
  std::string keycodes, symbols;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const std::string code = std::to_string(codes[i]);
    keycodes += "  <K" + code + "> = " + code + ";\n";
    char name[64];
    if (xkb_keysym_get_name(static_cast<xkb_keysym_t>(keysymFor(characters[i])), name,
                            sizeof name) <= 0) {
      return {};
    }
    symbols += "  key <K" + code + "> { [ " + name + " ] };\n";
  }
  // The compositor fills the types and the compatibility from its own complete set: a key with
  // one level takes the type with one level, which no modifier touches.
  return "xkb_keymap {\n"
         "xkb_keycodes \"selection-bridge\" {\n  minimum = 8;\n  maximum = 255;\n" +
         keycodes +
         "};\n"
         "xkb_types \"selection-bridge\" { include \"complete\" };\n"
         "xkb_compatibility \"selection-bridge\" { include \"complete\" };\n"
         "xkb_symbols \"selection-bridge\" {\n" +
         symbols + "};\n};\n";
}

}  // namespace desktop::wayland
