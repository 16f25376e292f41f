#include "desktop/linux/wayland/seat_keymap.h"

#include <sys/mman.h>

#include <cstring>

#include "desktop/linux/wayland/owned_fd.h"

namespace desktop::wayland {

std::string readSeatKeymap(wl_display* display, wl_seat* seat) {
  static const wl_keyboard_listener listener = {
      [](void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
        const OwnedFd owned(fd);
        if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || size > (64u << 20)) return;
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, owned.get(), 0);
        if (mapped == MAP_FAILED) return;
        static_cast<std::string*>(data)->assign(static_cast<const char*>(mapped),
                                                strnlen(static_cast<const char*>(mapped), size));
        munmap(mapped, size);
      },
      [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
      [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
      [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {},
      [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
      [](void*, wl_keyboard*, int32_t, int32_t) {}};
  std::string text;
  if (display == nullptr || seat == nullptr) return text;
  wl_keyboard* keyboard = wl_seat_get_keyboard(seat);
  if (keyboard == nullptr) return text;
  wl_keyboard_add_listener(keyboard, &listener, &text);
  if (wl_display_roundtrip(display) < 0) text.clear();
  wl_keyboard_destroy(keyboard);
  return text;
}

}  // namespace desktop::wayland
