// The X keysym of a character, as the X server's keymap and XKB keymaps name it.
#pragma once

namespace desktop {

// The keysym that types this character: a line break is Return.
unsigned long keysymFor(char32_t character);

}  // namespace desktop
