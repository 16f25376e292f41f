// The way in through the GNOME Shell's own commit (the project's extension): for a native Wayland
// client's control without working editable text (Firefox, Chromium, Electron), on GNOME. The text
// goes in pieces of at most 4000 bytes, cut between characters, each a batch of a typing job: the
// job checks the focus and the control before every piece and reads the control back after it,
// and the shell checks once more that the window with the keyboard is the target's, in the same
// step as it commits. A piece goes only once the one before shows: the shell hands the client one
// state per turn of its loop, and pieces sent back to back would overwrite each other. On the
// GLib thread only.
#pragma once

#include "desktop/linux/keyboard_focus.h"
#include "desktop/linux/wayland/gnome/shell_extension.h"
#include "desktop/typing.h"

namespace desktop::gnome {

class ShellCommit : public typing::KeyOutput {
 public:
  ShellCommit(ShellExtension& shell, KeyboardFocus& focus) : shell_(shell), focus_(focus) {}

  bool hasOwnKey(char32_t) const override { return true; }
  std::size_t spareKeys() const override { return 0; }
  // Keys the user holds do not change a committed text.
  bool keysHeld() override { return false; }
  bool reaches(Pid pid) override { return focus_.keysReach(pid); }
  Bound bind(const std::vector<char32_t>&) override { return Bound::kUnchanged; }
  std::size_t fits(std::u32string_view rest) const override;
  Pressed press(Pid pid, std::u32string_view characters) override;
  void restore() override {}

 private:
  ShellExtension& shell_;
  KeyboardFocus& focus_;
};

}  // namespace desktop::gnome
