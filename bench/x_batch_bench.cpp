// What holding the X server costs a typed batch: the guarded keyboard's press of 32 characters
// (the server held from the check of the input focus and of the user's clicks to the last key)
// against the same 64 XTEST key events sent bare, each followed by a round trip so that the
// server has handled them. Runs on a private X display (tools/desktop_session.py), typing into a
// window of its own that holds the input focus and takes no key events.
//
//   x_batch_bench [ROUNDS]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/linux/x11/x_display.h"
#include "desktop/linux/x11/x_focus.h"
#include "desktop/linux/x11/x_keyboard.h"

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

struct Spread {
  double median, p95;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 95 / 100]};
}

// Focusing a window the window manager has not shown yet fails; it is asked again.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// A window of this process, holding the input focus, that selects no key events.
Window focusedWindow(Display* display) {
  XSetErrorHandler(ignoreXError);
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
  const long pid = getpid();
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  XMapWindow(display, window);
  XSync(display, False);
  for (int i = 0; i < 100; ++i) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == window) break;
    usleep(10000);
  }
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  Display* own = XOpenDisplay(nullptr);
  if (own == nullptr) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  focusedWindow(own);

  desktop::x11::XDisplay display;
  desktop::x11::XFocus focus(display);
  desktop::x11::XKeyboard keyboard(display, focus, focus, /*bindSpareKeys=*/true);
  if (!keyboard.available() || focus.focusedWindowProcess() != getpid()) {
    std::fprintf(stderr, "the bench's window does not hold the focus\n");
    return 1;
  }
  keyboard.beginText();
  const std::u32string batch = U"abcdefghijklmnopqrstuvwxyz012345";

  std::vector<double> guarded, bare;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    if (keyboard.press(getpid(), batch) != desktop::typing::KeyOutput::Pressed::kYes) {
      std::fprintf(stderr, "the guarded press refused\n");
      return 1;
    }
    guarded.push_back(microseconds(Clock::now() - start));

    Display* x = display.get();
    const auto bareStart = Clock::now();
    for (const char32_t c : batch) {
      const KeyCode code = XKeysymToKeycode(x, static_cast<KeySym>(c));
      XTestFakeKeyEvent(x, code, True, CurrentTime);
      XTestFakeKeyEvent(x, code, False, CurrentTime);
    }
    XSync(x, False);
    bare.push_back(microseconds(Clock::now() - bareStart));
  }
  keyboard.restore();

  const Spread g = spread(guarded), b = spread(bare);
  std::printf("batch of 32 characters, %d rounds (median / 95th percentile):\n", rounds);
  std::printf("  guarded press (server held for the checks and the keys): %.0f / %.0f us\n",
              g.median, g.p95);
  std::printf("  bare XTEST keys and a round trip:                        %.0f / %.0f us\n",
              b.median, b.p95);
  std::printf("  the guard's cost:                                       %.0f us a batch\n",
              g.median - b.median);
  XCloseDisplay(own);
  return 0;
}
