// KWin on Wayland as the contract's stage drives it, as a user would: a window is given the focus
// through KWin's scripting interface on the session bus, as a click on it gives it.
#pragma once

#include <sys/types.h>

namespace contract {

// Whether the session is KWin's on Wayland (tools/desktop_session.py --kde).
bool underKWin();

// Gives the window of `pid` the focus.
void kwinFocus(pid_t pid);

}  // namespace contract
