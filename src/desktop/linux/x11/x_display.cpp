#include "desktop/linux/x11/x_display.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace desktop::x11 {
namespace {

// Xlib reports errors through handlers that print and exit the process by default.
int ignoreXError(Display*, XErrorEvent*) { return 0; }
int ignoreXIoError(Display*) { return 0; }

// The X library writes a refusing server's reason (an XWayland that lets only its own user in)
// straight to standard error, which is not ours to write on: for the time it connects, that goes
// nowhere.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) {
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && nowhere >= 0) dup2(nowhere, STDERR_FILENO);
    if (nowhere >= 0) close(nowhere);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_;
};

}  // namespace

XDisplay::~XDisplay() {
  if (display_ != nullptr && !lost_) XCloseDisplay(display_);
}

bool XDisplay::available() {
  if (checked_) return usable_ && connected();
  checked_ = true;
  usable_ = open();
  return usable_;
}

bool XDisplay::open() {
  if (std::getenv("DISPLAY") == nullptr) return false;
  XSetErrorHandler(ignoreXError);
  XSetIOErrorHandler(ignoreXIoError);
  {
    const QuietStandardError quiet;
    display_ = XOpenDisplay(nullptr);
  }
  if (display_ == nullptr) return false;
  // A server that goes away must not end the process (the library exits unless told otherwise):
  // the display is gone from then on, and every question about it is answered "no".
  XSetIOErrorExitHandler(
      display_, [](Display*, void* self) { static_cast<XDisplay*>(self)->lost_ = true; }, this);
  int eventBase, errorBase, major, minor;
  if (!XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor)) return false;
  int opcode, xkbEvent, xkbError;
  major = XkbMajorVersion;
  minor = XkbMinorVersion;
  if (!XkbQueryExtension(display_, &opcode, &xkbEvent, &xkbError, &major, &minor)) return false;
  int xiEvent, xiError, xiMajor = 2, xiMinor = 1;
  if (!XQueryExtension(display_, "XInputExtension", &xiOpcode_, &xiEvent, &xiError) ||
      XIQueryVersion(display_, &xiMajor, &xiMinor) != Success) {
    return false;
  }
  int count = 0;
  if (XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count)) {
    for (int i = 0; i < count; ++i) {
      if (devices[i].use == XISlaveKeyboard && devices[i].name != nullptr &&
          std::strstr(devices[i].name, "XTEST") != nullptr) {
        xtestKeyboard_ = devices[i].deviceid;
      }
    }
    XIFreeDeviceInfo(devices);
  }
  return true;
}

bool XDisplay::connected() {
  if (lost_) return false;
  // A closed connection shows as readable; reading it is what finds out.
  pollfd fd{ConnectionNumber(display_), POLLIN, 0};
  if (poll(&fd, 1, 0) > 0) XPending(display_);
  return !lost_;
}

}  // namespace desktop::x11
