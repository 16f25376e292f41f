// Typing through KWin's fake input, which KWin grants to the program its desktop file names
// (`X-KDE-Wayland-Interfaces`): for native clients' controls without working editable text on
// KWin, which offers its clients no virtual keyboard. KWin reads the keys with the seat's own
// keymap and state, so only characters the user's active layout has on its plain or shifted
// level are typed, as Caps Lock and Num Lock make them now (layout_keys.h); a text with any other
// is refused before the first key, and no lock is touched. KWin says which window is active on
// the same connection the keys go on: a batch goes only where it says the target has the
// keyboard, and a change it made before handling the keys stops the typing at once. On the GLib
// thread only.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>

#include "desktop/linux/keyboard_focus.h"
#include "desktop/linux/wayland/kwin/kwin_connection.h"
#include "desktop/linux/wayland/kwin/layout_keys.h"
#include "desktop/typing.h"

namespace desktop::kwin {

class FakeInputKeyboard : public typing::KeyOutput {
 public:
  // `sessionBus` gives the session bus, on which KWin says which layout is active.
  FakeInputKeyboard(KWinConnection& kwin, KeyboardFocus& focus,
                    std::function<GDBusConnection*()> sessionBus)
      : kwin_(kwin), focus_(focus), sessionBus_(std::move(sessionBus)) {}

  // Reads the seat's keymap, the active layout and the locks.
  void beginText() override;
  bool hasOwnKey(char32_t character) const override { return keys_.count(character) != 0; }
  std::size_t spareKeys() const override { return 0; }
  // What the user holds cannot be seen here: KWin tells a client the state of its locks only.
  bool keysHeld() override { return false; }
  bool reaches(Pid pid) override { return focus_.keysReach(pid); }
  Bound bind(const std::vector<char32_t>&) override { return Bound::kUnchanged; }
  Pressed press(Pid pid, std::u32string_view characters) override;
  void restore() override {}
  bool throughCompositor() const override { return true; }

 private:
  // The active layout, as KWin says it on the session bus; none where it does not.
  std::optional<uint32_t> activeLayout();

  KWinConnection& kwin_;
  KeyboardFocus& focus_;
  std::function<GDBusConnection*()> sessionBus_;
  std::map<char32_t, LayoutKey> keys_;
};

}  // namespace desktop::kwin
