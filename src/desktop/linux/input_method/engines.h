// Which input method engines take typed letters into text of their own. An engine that composes
// (pinyin, kana, hangul, a table) shows typed keys as a preedit and commits something else, or
// nothing, later: keys typed through it would not arrive as the characters they are.
#pragma once

#include <string_view>

namespace desktop::input_method {

enum class Framework { kIBus, kFcitx5 };

// Whether the engine named `engine` (as the framework names it: "xkb:us::eng", "libpinyin";
// "keyboard-us", "pinyin") may compose. Only keyboard layouts pass keys on as they are.
bool composes(Framework framework, std::string_view engine);

}  // namespace desktop::input_method
