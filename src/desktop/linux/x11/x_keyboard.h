// Typing through the X server's XTEST extension, guarded: whatever state the user's keyboard is
// in, and never into a window that is not the target's. Characters go on their own keys or on
// bound spare keycodes (x_bindings.h). Locked modifiers (Caps Lock, Num Lock) and a locked layout
// group are cleared while a text is typed and locked again after. Each batch's keys go with the
// server held from the check of the input focus to the last key, so no other client can move the
// focus in between; a click anywhere, or a key of a real keyboard, since the text began stops
// the typing. On the GLib thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "desktop/linux/keyboard_focus.h"
#include "desktop/linux/x11/x_bindings.h"
#include "desktop/linux/x11/x_display.h"
#include "desktop/linux/x11/x_focus.h"
#include "desktop/typing.h"

namespace desktop::x11 {

class XKeyboard : public typing::KeyOutput {
 public:
  // `focus` is the session's answer to who has the keyboard; `xFocus` the X server's own, asked
  // again with the server held. Without `bindSpareKeys` only characters with keys of their own
  // are typed: XWayland takes its keymap from the compositor and drops keys bound by a client.
  XKeyboard(XDisplay& display, KeyboardFocus& focus, XFocus& xFocus, bool bindSpareKeys)
      : display_(display),
        focus_(focus),
        xFocus_(xFocus),
        bindings_(display),
        bindSpareKeys_(bindSpareKeys) {}

  // Whether the display has what typing needs. The first call that finds it so also reclaims
  // bindings left by processes that have ended.
  bool available();

  // Reads the keymap, and starts watching for the user's clicks and keys.
  void beginText() override;
  bool hasOwnKey(char32_t character) const override { return bindings_.hasOwnKey(character); }
  std::size_t spareKeys() const override { return bindSpareKeys_ ? bindings_.spareKeycodes() : 0; }
  // Whether any key is down or any modifier is held or latched.
  bool keysHeld() override;
  bool reaches(Pid pid) override { return focus_.x11FocusedProcess() == pid; }
  Bound bind(const std::vector<char32_t>& bound) override;
  // Presses the keys of `characters` provided a window of process `pid` holds the input focus
  // and the user has not clicked since the text began, both asked with the server held.
  Pressed press(Pid pid, std::u32string_view characters) override;
  // Gives the bindings back, locks again what typing unlocked, and stops watching the user.
  void restore() override;

 private:
  struct Locks {
    unsigned mods;
    int group;
  };
  void clearLocks();
  void watchUser(bool watch);
  // Whether the user has clicked anywhere, or pressed a key of a real keyboard, since the text
  // began.
  bool userActed();

  XDisplay& display_;
  KeyboardFocus& focus_;
  XFocus& xFocus_;
  XBindings bindings_;
  bool bindSpareKeys_;
  bool reclaimed_ = false;
  bool acted_ = false;
  std::optional<Locks> unlocked_;  // what typing unlocked
};

}  // namespace desktop::x11
