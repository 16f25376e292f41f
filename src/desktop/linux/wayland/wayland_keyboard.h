// Typing through a Wayland compositor's virtual keyboard (the virtual-keyboard protocol of
// wlroots compositors): each batch is typed with a keymap that holds exactly its characters, so
// the user's layout, locks and held modifiers (those of another keyboard) change nothing. After a
// text the keyboard is given the keymap the seat had before it, and stays until the process
// ends (see `restore`). Keys go wherever the compositor's focus is: where the compositor says
// which process that is (keyboard_focus.h), no key is pressed unless it is the target's.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "desktop/linux/keyboard_focus.h"
#include "desktop/typing.h"

namespace desktop::wayland {

class WaylandKeyboard : public typing::KeyOutput {
 public:
  explicit WaylandKeyboard(KeyboardFocus& focus);
  ~WaylandKeyboard() override;
  WaylandKeyboard(const WaylandKeyboard&) = delete;
  WaylandKeyboard& operator=(const WaylandKeyboard&) = delete;

  // Whether the compositor (WAYLAND_DISPLAY) can be reached and offers a virtual keyboard.
  bool available();

  // Reads the keymap the seat's keyboard has now, to give it back after the text.
  void beginText() override;
  bool hasOwnKey(char32_t) const override { return false; }
  std::size_t spareKeys() const override;
  // The virtual keyboard's modifiers are its own: what the user holds on another keyboard does
  // not reach the keys typed through it.
  bool keysHeld() override { return false; }
  bool reaches(Pid pid) override;
  Bound bind(const std::vector<char32_t>& bound) override;
  Pressed press(Pid pid, std::u32string_view characters) override;
  void restore() override;
  bool throughCompositor() const override { return true; }

 private:
  struct Connection;
  KeyboardFocus& focus_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace desktop::wayland
