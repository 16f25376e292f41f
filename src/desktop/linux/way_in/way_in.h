// How a text goes into a control: the one decision of the Linux desktop, made from what the
// control is (read once per insert into a `ControlProfile`) and what the session offers (its
// `SessionFacts`). Pure: nothing here speaks to a server, so every quirk of a toolkit or a session
// is a row of a table in the tests. The ways themselves live with the server each speaks to:
// editable text in accessibility/, IBus's commit in input_method/, the GNOME Shell's commit in
// wayland/gnome/, keys in x11/ and wayland/.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/desktop.h"
#include "desktop/typing.h"

namespace desktop::way_in {

// The toolkit of the control's application, read once: the ways and the readings differ by it.
enum class Toolkit { kOther, kGtk3, kGtk4, kQt, kGecko, kChromium };

// The toolkit an application names itself by ("GTK" with its version, "Qt", "Gecko",
// "Chromium"); anything else is `kOther`.
Toolkit toolkitNamed(std::string_view name, std::string_view version);

// What the control is, as its accessible object says.
struct ControlProfile {
  Toolkit toolkit = Toolkit::kOther;
  bool editable = false;      // its state says editable
  bool hasText = false;       // it offers its text
  bool editableText = false;  // it offers an editable-text interface
  bool typesLines = false;    // a plain multi-line text, where Return makes a line break
};

// The input methods that own their names on the session bus.
struct InputMethods {
  bool ibus = false;  // IBus itself, not fcitx 5 standing in for it
  bool fcitx5 = false;
  bool fcitx4 = false;
};

// The input methods from the owners of their names on the session bus: empty where a name has no
// owner, none where the bus did not answer (which counts as running). fcitx 5 stands in for IBus,
// for applications that speak only to IBus: it takes IBus's name, and is fcitx 5, not IBus.
struct NameOwners {
  std::optional<std::string> ibus;
  std::optional<std::string> fcitx5;
  std::optional<std::string> fcitx4;
};
InputMethods inputMethodsFrom(const NameOwners& owners);

// What a commit into the focused control (IBus's, or the GNOME Shell's) would do now, as the
// input method or the shell says it after checking the focus.
enum class Commit {
  kNone,     // not offered: not this way
  kOffered,  // offered into the target's control
  kSecret,   // the focused control takes a password or a PIN: nothing may be written
};

// Where keys for the target's process would go through, if anywhere.
enum class Keys {
  kNone,        // no key reaches it
  kXServer,     // the X server's synthetic keyboard (X11, or an X11 client through XWayland)
  kCompositor,  // a Wayland compositor's keyboard, read by the application as key events
};

// What the session offers for the target, as asked just before the text goes in.
struct SessionFacts {
  InputMethods inputMethods;
  bool composing = false;  // the input method's engine composes (pinyin, kana, hangul)
  Commit ibusCommit = Commit::kNone;
  Commit shellCommit = Commit::kNone;
  Keys keys = Keys::kNone;
};

// How an editable-text call counts the length of the text it is given.
enum class LengthUnit { kUtf8Bytes, kUtf16Units };

struct Way {
  enum class Kind { kEditableText, kIBusCommit, kShellCommit, kKeys, kRefused };
  Kind kind = Kind::kRefused;
  // For `kEditableText`: how the call counts the text.
  LengthUnit lengthUnit = LengthUnit::kUtf8Bytes;
  // For a commit or keys: how fast and in what pieces the typing job goes.
  typing::Pace pace;
  // Why: what a failed test, or a reader, is told.
  std::string_view reason;
};

// Whether the control takes a text through its editable text, so that no session fact is needed.
bool takesEditableText(const ControlProfile& control);

// The way `text` (code points) goes into `control`, or the refusal, with nothing written.
Way chooseWay(const ControlProfile& control, const SessionFacts& session, std::u32string_view text);

// After a keymap change under fcitx: 30 ms still let through one damaged text in ten of a test
// that changes the keymap before every batch, 100 ms none in ten; half as much again for room.
constexpr std::chrono::milliseconds kFcitxKeymapSettle{150};
// As long as an insert's read-back waits for its text: a commit the control has not shown by
// then will not show.
constexpr std::chrono::milliseconds kCommitShowsWithin{500};

}  // namespace desktop::way_in
