// The keymap a Wayland seat's keyboard has now, in XKB's text format: what a compositor reads
// keys with (the user's own, as a rule).
#pragma once

#include <wayland-client.h>

#include <string>

namespace desktop::wayland {

// Asks the seat for its keyboard just long enough to be sent its keymap (one round trip); empty
// where it cannot be read.
std::string readSeatKeymap(wl_display* display, wl_seat* seat);

}  // namespace desktop::wayland
