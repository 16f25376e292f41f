/*
 * Reads up to `most` 32-bit CARDINAL items of a window property; a failed request, another type or
 * format, or no data gives an empty result.
 */
#include "desktop/linux/x11/x_properties.h"

#include <X11/Xatom.h>

namespace desktop::x11 {

std::vector<unsigned long> cardinals(Display* display, Window window, Atom property, long most) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, window, property, 0, most, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) != Success) {
    return items;
  }
  std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
  if (type == XA_CARDINAL && format == 32 && data != nullptr) {
    // Each format-32 item arrives as one unsigned long, so count indexes them directly even where
    // long is 64 bits.
    const auto* values = reinterpret_cast<const unsigned long*>(data);  // Xlib widens to long
    items.assign(values, values + count);
  }
  return items;
}

}  // namespace desktop::x11
