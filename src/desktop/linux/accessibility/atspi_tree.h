// Questions to the accessibility tree that both reading and typing ask: which application is in
// front, which control has the focus in it, what a text control shows. On the GLib thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/desktop.h"
#include "desktop/linux/accessibility/control_roles.h"
#include "desktop/linux/accessibility/object_id.h"
#include "desktop/linux/accessibility/text_offsets.h"
#include "desktop/linux/glib/gobject_handles.h"
#include "desktop/linux/way_in/way_in.h"

namespace desktop::atspi {

// The accessibility code speaks GLib's types throughout.
using namespace desktop::glib;

// Drops what libatspi cached of this object and its descendants: the next read asks the
// application.
AtspiAccessible* fresh(AtspiAccessible* accessible);

bool hasState(AtspiAccessible* accessible, AtspiStateType state);

using way_in::Toolkit;

// The toolkit the application of this object names (read once, then passed on as a value).
Toolkit toolkitOf(AtspiAccessible* accessible);

// The application that has an active window, passing over the process `notThis` (the
// compositor's), and the one with this process id.
GObjectPtr<AtspiAccessible> activeApplication(std::optional<Pid> notThis);
GObjectPtr<AtspiAccessible> applicationOf(Pid pid);
std::optional<Pid> processOf(AtspiAccessible* application);

// The control that has the keyboard focus in this application, if any, as the tree shows it now.
GObjectPtr<AtspiAccessible> focusedControl(AtspiAccessible* application, Toolkit toolkit);

// The same, for a client about to read the control: a browser whose tree is not built yet (or not
// at all, as Chromium's until an assistive tool shows itself) is given a moment to build it.
GObjectPtr<AtspiAccessible> focusedControlWhenBuilt(AtspiAccessible* application, Toolkit toolkit);

// A text control's whole text as the user sees it and its first selection (or the caret as an
// empty one), in code points; `layout` says how the toolkit counts its own offsets. None where
// the toolkit's offsets disagree with its text.
struct TextState {
  std::u16string text;
  int64_t start = 0;
  int64_t end = 0;
  TextLayout layout;
};
std::optional<TextState> textState(AtspiAccessible* control, Toolkit toolkit);

// Whether the control shows exactly `value` with [start, end) (code points) selected: nothing
// changed since the checks read it. Answers with how the control counts offsets, for writing.
std::optional<TextLayout> showsExactly(AtspiAccessible* control, Toolkit toolkit,
                                       std::u16string_view value, int64_t start, int64_t end);

// What kind of control this is, from its role and states.
ControlFacts factsOf(AtspiAccessible* control);

}  // namespace desktop::atspi
