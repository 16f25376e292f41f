// An AT-SPI text control as a typing job sees it: whether it still holds the focus, and whether
// it shows what the keys typed so far should have made of it. On the GLib thread only.
#pragma once

#include <optional>
#include <string>

#include "desktop/linux/accessibility/atspi_tree.h"
#include "desktop/linux/keyboard_focus.h"
#include "desktop/typing.h"

namespace desktop::atspi {

class AtspiTypedControl : public typing::TypedControl {
 public:
  // `control` is the captured control (one reference, taken over) of an application of
  // `toolkit`; `value` and the code-point range [start, end) what the checks read from it;
  // `focus` the session's answer to who has the keyboard.
  AtspiTypedControl(Pid pid, GObjectPtr<AtspiAccessible> control, Toolkit toolkit,
                    std::u16string value, int64_t start, int64_t end, std::u32string text,
                    KeyboardFocus& focus);

  bool focusHolds() override;
  bool shows(std::size_t typed) override;

 private:
  Pid pid_;
  KeyboardFocus& focus_;
  GObjectPtr<AtspiAccessible> control_;
  Toolkit toolkit_;
  ObjectId id_;
  std::u16string value_;
  int64_t start_;
  int64_t end_;
  std::u32string shown_;  // `value_` in code points
  std::u32string text_;
  TextLayout layout_;  // how the control counts its offsets, read before the first batch
};

}  // namespace desktop::atspi
