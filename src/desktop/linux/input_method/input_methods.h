// The input methods of the session, as far as typing needs to know them. IBus and fcitx take
// every key on its way to an application and hand back, a moment later, the ones they do not use;
// an application that matches the keys handed back with those it passed on can lose a key that
// comes while another is still away (Firefox lost one of two letters typed in a row). On the GLib
// thread only.
#pragma once

#include <gio/gio.h>

namespace desktop::input_method {

// Whether such an input method runs on this session bus (IBus, fcitx 5 or fcitx 4).
bool handsKeysBackLater(GDBusConnection* sessionBus);

// Whether the engine IBus or fcitx 5 uses now may compose (see engines.h): keys typed through it
// would become its preedit, not the characters they are. An input method that does not answer
// counts as one that composes; one that cannot be reached at all is one that no application
// reaches either.
bool composingEngineActive(GDBusConnection* sessionBus);

}  // namespace desktop::input_method
