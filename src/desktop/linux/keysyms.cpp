#include "desktop/linux/keysyms.h"

#include <X11/keysym.h>

namespace desktop {

unsigned long keysymFor(char32_t c) {
  if (c == U'\n') return XK_Return;
  // Latin-1 keysyms are the code points themselves; every other character has its Unicode one.
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
  return 0x1000000 + static_cast<unsigned long>(c);
}

}  // namespace desktop
