// The input methods of the session, as far as typing needs to know them. IBus and fcitx take
// every key on its way to an application and hand back, a moment later, the ones they do not use;
// an application that matches the keys handed back with those it passed on can lose a key that
// comes while another is still away (Firefox lost one of two letters typed in a row). On the GLib
// thread only.
#pragma once

#include <gio/gio.h>

namespace desktop::input_method {

// The input methods that own their names on the session bus, asked once for the questions below.
// A bus that does not answer counts as one where all of them run, which only makes typing slower
// or refused.
struct Running {
  bool ibus = false;
  bool fcitx5 = false;
  bool fcitx4 = false;
};
Running running(GDBusConnection* sessionBus);
// The one question of those a capture needs.
bool ibusRunning(GDBusConnection* sessionBus);

// Whether such an input method runs (IBus, fcitx 5 or fcitx 4).
bool handsKeysBackLater(const Running& running);

// Whether such an input method takes up a change of the X keymap a while after it (fcitx 5; fcitx
// 4 counted with it, untried): keys that come to it meanwhile can reach the application as other
// keys.
bool takesKeymapChangesLate(const Running& running);

// Whether the engine IBus or fcitx 5 uses now may compose (see engines.h): keys typed through it
// would become its preedit, not the characters they are. An input method that does not answer
// counts as one that composes; one that cannot be reached at all is one that no application
// reaches either.
bool composingEngineActive(const Running& running, GDBusConnection* sessionBus);

}  // namespace desktop::input_method
