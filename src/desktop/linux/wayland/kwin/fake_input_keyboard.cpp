#include "desktop/linux/wayland/kwin/fake_input_keyboard.h"

#include <xkbcommon/xkbcommon.h>

#include "desktop/linux/glib/bus_call.h"

namespace desktop::kwin {

std::optional<uint32_t> FakeInputKeyboard::activeLayout() {
  const glib::GVariantPtr reply = glib::callMethod(
      sessionBus_(), {"org.kde.keyboard", "/Layouts", "org.kde.KeyboardLayouts", "getLayout"},
      nullptr, G_VARIANT_TYPE("(u)"), glib::kBusAnswerWithin, G_DBUS_CALL_FLAGS_NO_AUTO_START);
  if (!reply) return std::nullopt;
  guint32 layout = 0;
  g_variant_get(reply.get(), "(u)", &layout);
  return layout;
}

void FakeInputKeyboard::beginText() {
  keys_.clear();
  if (!kwin_.available()) return;
  const std::string keymap = kwin_.seatKeymap();
  const std::optional<KWinConnection::Locks> locks = kwin_.locks();
  if (keymap.empty() || !locks) return;
  LayoutState state{0, locks->caps, locks->num};
  if (const std::optional<uint32_t> layout = activeLayout()) {
    state.group = *layout;
  } else {
    // Where KWin does not say which layout is active, only a keymap of one layout is known.
    const std::map<char32_t, LayoutKey> second = layoutKeys(keymap, {1, false, false});
    if (!second.empty()) return;
  }
  keys_ = layoutKeys(keymap, state);
}

typing::KeyOutput::Pressed FakeInputKeyboard::press(Pid pid, std::u32string_view characters) {
  if (!kwin_.available()) return Pressed::kNo;
  std::vector<LayoutKey> keys;
  for (const char32_t c : characters) {
    const auto key = keys_.find(c);
    if (key == keys_.end()) return Pressed::kNo;
    keys.push_back(key->second);
  }
  // KWin's look at the active window, as close to the keys as it can be asked.
  if (!reaches(pid)) return Pressed::kFocusElsewhere;
  for (const LayoutKey& key : keys) {
    if (key.shift) kwin_.key(kShiftCode, true);
    kwin_.key(key.code, true);
    kwin_.key(key.code, false);
    if (key.shift) kwin_.key(kShiftCode, false);
  }
  // Once KWin has handled them: whether it made another window active before it did.
  if (!kwin_.flush()) return Pressed::kNo;
  return focus_.stayedSinceLastLook() ? Pressed::kYes : Pressed::kSentFocusMoved;
}

}  // namespace desktop::kwin
