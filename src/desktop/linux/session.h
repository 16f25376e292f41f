// Which kind of session the process runs in, read once from its environment.
#pragma once

namespace desktop {

// On a Wayland session an X server (XWayland), where there is one, serves only some clients.
enum class Session { kX11, kWayland };

// A Wayland session is one with WAYLAND_DISPLAY set or XDG_SESSION_TYPE=wayland.
Session currentSession();

}  // namespace desktop
