// Who has the keyboard on GNOME Shell, as the shell itself says through the project's extension:
// the window the compositor acts on. Not known where the extension does not answer.
#pragma once

#include "desktop/linux/keyboard_focus.h"
#include "desktop/linux/wayland/gnome/shell_extension.h"

namespace desktop::gnome {

class ShellFocusSource : public CompositorFocusSource {
 public:
  explicit ShellFocusSource(ShellExtension& shell) : shell_(shell) {}
  CompositorFocus focus() override {
    const std::optional<ShellFocus> focus = shell_.focus();
    if (!focus) return {};
    return {true, focus->pid};
  }

 private:
  ShellExtension& shell_;
};

}  // namespace desktop::gnome
