// Window properties and Xlib's own allocations, read and freed the same way everywhere.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <vector>

namespace desktop::x11 {

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p != nullptr) XFree(p);
  }
};

// A CARDINAL property of 32-bit items; empty when the window has none.
std::vector<unsigned long> cardinals(Display* display, Window window, Atom property, long most);

}  // namespace desktop::x11
