// One connection to an X server (the session's on X11, XWayland on a Wayland session), opened on
// first use and kept. Its errors never end the process, as Xlib's default handlers would, and a
// server that goes away leaves a display that answers nothing from then on. On the GLib thread
// only.
#pragma once

struct _XDisplay;

namespace desktop::x11 {

class XDisplay {
 public:
  XDisplay() = default;
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // Whether the display can be opened, is still there, and has XTEST, XKB and XInput 2.1.
  bool available();
  // The same, without opening it: whether an earlier call did and it is still there.
  bool opened() { return checked_ && available(); }
  _XDisplay* get() const { return display_; }
  // The XInput extension's opcode, and the device of XTEST's synthetic keys (this process's own
  // among them); 0 where there is none.
  int xiOpcode() const { return xiOpcode_; }
  int xtestKeyboard() const { return xtestKeyboard_; }

 private:
  bool open();
  // False once the server has gone away.
  bool connected();

  _XDisplay* display_ = nullptr;
  bool checked_ = false;
  bool usable_ = false;
  bool lost_ = false;
  int xiOpcode_ = 0;
  int xtestKeyboard_ = 0;
};

}  // namespace desktop::x11
