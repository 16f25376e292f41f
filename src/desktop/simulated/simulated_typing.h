// How the simulated desktop takes typed text: a keyboard whose keys land in the control that has
// the focus in the application in front, whichever that is, and the control a typing job reads
// back, as the checks read it. Both work on the desktop's plain data.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "desktop/simulated/simulated_desktop.h"
#include "desktop/typing.h"

namespace desktop::simulated {

class SimulatedKeyboard : public typing::KeyOutput {
 public:
  explicit SimulatedKeyboard(SimulatedDesktop& desktop) : desktop_(desktop) {}

  bool hasOwnKey(char32_t c) const override;
  std::size_t spareKeys() const override { return desktop_.spareKeys; }
  bool keysHeld() override;
  bool reaches(Pid pid) override { return desktop_.frontmost == pid; }
  Bound bind(const std::vector<char32_t>& bound) override;
  Pressed press(Pid pid, std::u32string_view characters) override;
  void restore() override;

 private:
  SimulatedDesktop& desktop_;
  std::vector<char32_t> bound_;
  std::size_t boundSize_ = 0;
};

class SimulatedTypedControl : public typing::TypedControl {
 public:
  SimulatedTypedControl(SimulatedDesktop& desktop, Pid pid, int control, const PostTarget& into,
                        std::u32string text)
      : desktop_(desktop),
        pid_(pid),
        control_(control),
        value_(into.value),
        selection_(into.selection),
        text_(std::move(text)) {}

  bool focusHolds() override;
  bool shows(std::size_t typed) override;

 private:
  SimulatedDesktop& desktop_;
  Pid pid_;
  int control_;
  std::u16string value_;
  Range selection_;
  std::u32string text_;
};

}  // namespace desktop::simulated
