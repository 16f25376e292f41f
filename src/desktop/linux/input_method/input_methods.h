// The input methods of the session, as the way in needs to know them: which run (way_in.h's
// `InputMethods`, from the owners of their names on the session bus), and whether the engine one
// uses now composes. On the GLib thread only.
#pragma once

#include <gio/gio.h>

#include "desktop/linux/way_in/way_in.h"

namespace desktop::input_method {

// Asked once for the questions of an insert. A bus that does not answer counts as one where all
// of them run, which only makes typing slower or refused.
way_in::InputMethods running(GDBusConnection* sessionBus);
// The one question of those a capture needs: whether IBus itself runs.
bool ibusRunning(GDBusConnection* sessionBus);

// Whether the engine IBus or fcitx 5 uses now may compose (see engines.h): keys typed through it
// would become its preedit, not the characters they are. An input method that does not answer
// counts as one that composes; one that cannot be reached at all is one that no application
// reaches either.
bool composingEngineActive(const way_in::InputMethods& running, GDBusConnection* sessionBus);

}  // namespace desktop::input_method
