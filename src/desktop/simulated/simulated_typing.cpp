/*
 * Plays the keyboard and the typed-to control on the simulated desktop's plain data. Presses land
 * in whatever control has the focus in the frontmost application, through `replaceSelection`. Each
 * keymap change from `bind` bumps the desktop's `keymapChanges`. An application takes a change up
 * when `shows` reads its control, or by dropping the first key that needs it. So a press right
 * after `bind`, with no read-back in between, loses one character.
 */
#include "desktop/simulated/simulated_typing.h"

#include <algorithm>

#include "text/unicode.h"

namespace desktop::simulated {

bool SimulatedKeyboard::hasOwnKey(char32_t c) const {
  return desktop_.ownKeys.find(c) != std::u32string::npos;
}

bool SimulatedKeyboard::keysHeld() {
  // A key counts as held only while the monotonic clock is strictly before `keysHeldUntil`.
  return desktop_.keysHeldUntil && desktop_.monotonic < *desktop_.keysHeldUntil;
}

// `bound_` is replaced, not merged, and the result is never `kNo`. With `bound_` {é, ü}, binding
// {é} is `kUnchanged`. Binding {ß} is `kChanged`, makes `bound_` {ß} and adds one to
// `keymapChanges`.
typing::KeyOutput::Bound SimulatedKeyboard::bind(const std::vector<char32_t>& bound) {
  bool changed = false;
  for (const char32_t c : bound) {
    changed = changed || std::find(bound_.begin(), bound_.end(), c) == bound_.end();
  }
  boundSize_ = bound.size();
  if (!changed) return Bound::kUnchanged;
  bound_ = bound;
  ++desktop_.keymapChanges;
  return Bound::kChanged;
}

// Every path answers `kYes`. Keys with no frontmost application, no focused control or a text that
// never arrives just vanish.
typing::KeyOutput::Pressed SimulatedKeyboard::press(Pid, std::u32string_view characters) {
  desktop_.typing.push_back("press " + std::to_string(characters.size()) + " bind " +
                            std::to_string(boundSize_));
  if (!desktop_.frontmost) return Pressed::kYes;
  const auto application = desktop_.applications.find(*desktop_.frontmost);
  if (application == desktop_.applications.end() || !application->second.focusedControl ||
      application->second.applyAfterReads < 0) {
    return Pressed::kYes;
  }
  std::u32string typed;
  for (const char32_t c : characters) {
    // The first key that needs a change the application has not taken up yet types nothing;
    // the application takes the change up while it handles that key.
    if (application->second.keymapTaken != desktop_.keymapChanges && !hasOwnKey(c)) {
      application->second.keymapTaken = desktop_.keymapChanges;
      continue;
    }
    typed.push_back(c);
  }
  // A focused id without a control entry swallows what was typed.
  const auto control = desktop_.controls.find(*application->second.focusedControl);
  if (control != desktop_.controls.end()) {
    replaceSelection(control->second, text::fromCodePoints(typed));
  }
  return Pressed::kYes;
}

void SimulatedKeyboard::restore() {
  desktop_.typing.push_back("restore");
  bound_.clear();
}

bool SimulatedTypedControl::focusHolds() {
  if (desktop_.frontmost != pid_) return false;
  const auto application = desktop_.applications.find(pid_);
  return application != desktop_.applications.end() &&
         application->second.focusedControl == control_;
}

bool SimulatedTypedControl::shows(std::size_t typed) {
  // Reading the control is a question its application answers.
  if (const auto application = desktop_.applications.find(pid_);
      application != desktop_.applications.end()) {
    // This happens even when the control has gone.
    application->second.keymapTaken = desktop_.keymapChanges;
  }
  const auto found = desktop_.controls.find(control_);
  if (found == desktop_.controls.end()) return false;
  const Control& control = found->second;
  // Before the first key: what was checked. After: the typed part in place of the selection,
  // the caret after it.
  if (typed == 0) return control.value == value_ && control.selection == selection_;
  // With value "ab", selection {1,1}, text "xy" and typed 1, this expects "ax" with caret {2,0`}`.
  // The caret moves by UTF-16 units, so by 2 for a character above U+FFFF.
  const std::u16string inserted = text::fromCodePoints(std::u32string_view(text_).substr(0, typed));
  std::u16string expected = value_;
  expected.replace(static_cast<std::size_t>(selection_.location),
                   static_cast<std::size_t>(selection_.length), inserted);
  const Range caret{selection_.location + static_cast<int64_t>(inserted.size()), 0};
  return control.value == expected && control.selection == caret;
}

}  // namespace desktop::simulated
