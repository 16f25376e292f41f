// What the operations rely on from any desktop, as one table of cases. Each backend supplies a
// Stage that can arrange the situations; the same rows run against every backend there is.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/desktop.h"

namespace contract {

// Text controls: editable text of one or several lines, a password field, and controls that take
// text only as key presses (their accessible object has no editable-text interface).
enum class Kind { SingleLine, MultiLine, Password, KeysOnly, KeysOnlyMultiLine };

class Stage {
 public:
  virtual ~Stage() = default;
  virtual desktop::Desktop& desktop() = 0;
  // Brings the test application to the front with the focus in a control of this kind holding
  // `value`, with `selection` (UTF-16 code units) selected. Returns the application's pid.
  virtual desktop::Pid show(Kind kind, const std::u16string& value, desktop::Range selection) = 0;
  virtual std::u16string applicationName() = 0;
  // Moves the focus to another text control of the same application: as the application does
  // on its own, and as the user does, with a click.
  virtual void focusAnotherControl() = 0;
  virtual void clickAnotherControl() = 0;
  // Whether the stage has a pointer to click with.
  virtual bool canClick() { return true; }
  // Whether a control that takes text only as keys can be reached here: where the compositor
  // offers its clients no virtual keyboard and no input method takes a text for them, an insert
  // into one must be refused with nothing written.
  virtual bool reachesKeysOnlyControls() { return true; }
  // Whether the keys that reach such a control type only the characters the user's layout has
  // (KWin's fake input): a text with any other is refused, so the rows type ASCII there.
  virtual bool typesOnlyTheLayout() { return false; }
  // Holds Shift down as the user does with the hot key that made the parent insert, and lets it
  // go; false where the stage has no key of the user's to hold.
  virtual bool holdShift() { return false; }
  virtual void releaseKeys() {}
  // Puts another application in front; `startAnotherApplication` starts it ahead (before
  // `show`), so that putting it in front later is quick.
  virtual void startAnotherApplication() {}
  virtual void bringAnotherApplicationToFront() = 0;
  // What the application itself says its controls hold (not what accessibility reads): the
  // control `show` focused, the other control of the same application, and the focused control
  // of the other application.
  virtual std::u16string shownText() = 0;
  virtual std::u16string anotherControlText() = 0;
  virtual std::u16string anotherApplicationText() = 0;
  // A process id that no running application has.
  virtual desktop::Pid absentPid() = 0;
};

using StageFactory = std::function<std::unique_ptr<Stage>()>;

struct Backend {
  std::string name;
  StageFactory make;
};

// The backends of this test binary: the simulated one in the unit tests, the Linux desktop of the
// session the tests run in (a null stage without one) in the Linux tests.
std::vector<Backend>& backends();

}  // namespace contract
