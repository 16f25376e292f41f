#include "desktop/linux/x11/x_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace desktop::x11 {

bool XKeyboard::available() {
  if (!display_.available()) return false;
  if (!reclaimed_) {
    reclaimed_ = true;
    bindings_.reclaimAbandoned();
  }
  return true;
}

void XKeyboard::watchUser(bool watch) {
  Display* display = display_.get();
  // Clicks, from any pointer, are told to this client whatever window they go to; keys too, but
  // only those of real keyboards: the XTEST device's are this process's own.
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  if (watch) {
    XISetMask(bits, XI_RawButtonPress);
    if (display_.xtestKeyboard() != 0) XISetMask(bits, XI_RawKeyPress);
  }
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  // From here on every click the server takes is told to this client; none from before is.
  XSync(display, False);
  userActed();
  acted_ = false;
}

bool XKeyboard::userActed() {
  Display* display = display_.get();
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.xcookie.type != GenericEvent || event.xcookie.extension != display_.xiOpcode()) {
      continue;
    }
    if (event.xcookie.evtype == XI_RawButtonPress) {
      acted_ = true;
    } else if (event.xcookie.evtype == XI_RawKeyPress && XGetEventData(display, &event.xcookie)) {
      const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
      if (raw->sourceid != display_.xtestKeyboard()) acted_ = true;
      XFreeEventData(display, &event.xcookie);
    }
  }
  return acted_;
}

void XKeyboard::beginText() {
  if (available()) watchUser(true);
  bindings_.readKeymap();
}

bool XKeyboard::keysHeld() {
  if (!available()) return true;
  Display* display = display_.get();
  char keys[32];
  XQueryKeymap(display, keys);
  for (const char byte : keys) {
    if (byte != 0) return true;
  }
  XkbStateRec state;
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return true;
  return state.base_mods != 0 || state.latched_mods != 0 || state.latched_group != 0;
}

void XKeyboard::clearLocks() {
  Display* display = display_.get();
  XkbStateRec state;
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return;
  if (state.locked_mods == 0 && state.locked_group == 0) return;
  if (!unlocked_) unlocked_ = Locks{state.locked_mods, state.locked_group};
  XkbLockModifiers(display, XkbUseCoreKbd, state.locked_mods, 0);
  XkbLockGroup(display, XkbUseCoreKbd, 0);
}

typing::KeyOutput::Bound XKeyboard::bind(const std::vector<char32_t>& bound) {
  if (!available()) return Bound::kNo;
  switch (bindings_.bind(bound)) {
    case XBindings::Change::kUnchanged:
      return Bound::kUnchanged;
    case XBindings::Change::kChanged:
      return Bound::kChanged;
    case XBindings::Change::kFailed:
      break;
  }
  return Bound::kNo;
}

typing::KeyOutput::Pressed XKeyboard::press(Pid pid, std::u32string_view characters) {
  if (!available()) return Pressed::kNo;
  clearLocks();
  const std::optional<std::vector<Key>> keys = bindings_.keysOf(characters);
  if (!keys) return Pressed::kNo;
  Display* display = display_.get();
  const uint8_t shift = bindings_.shiftKeycode();
  XGrabServer(display);
  // With the server held, every click it has taken so far has been told to this client. One
  // since the text began means the user is at work: the application may be moving its focus
  // this very moment, before the checks could see it.
  XSync(display, False);
  if (userActed() || xFocus_.focusedWindowProcess() != pid) {
    XUngrabServer(display);
    XSync(display, False);
    return Pressed::kFocusElsewhere;
  }
  for (const Key& key : *keys) {
    if (key.shift) XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, key.keycode, True, CurrentTime);
    XTestFakeKeyEvent(display, key.keycode, False, CurrentTime);
    if (key.shift) XTestFakeKeyEvent(display, shift, False, CurrentTime);
  }
  XSync(display, False);
  XUngrabServer(display);
  XSync(display, False);
  return Pressed::kYes;
}

void XKeyboard::restore() {
  if (!display_.opened()) return;
  bindings_.restore();
  if (unlocked_) {
    XkbLockModifiers(display_.get(), XkbUseCoreKbd, unlocked_->mods, unlocked_->mods);
    XkbLockGroup(display_.get(), XkbUseCoreKbd, static_cast<unsigned>(unlocked_->group));
    unlocked_.reset();
  }
  watchUser(false);
}

}  // namespace desktop::x11
