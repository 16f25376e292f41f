#include "desktop/linux/way_in/way_in.h"

#include <algorithm>

namespace desktop::way_in {
namespace {

Way refused(std::string_view reason) { return Way{Way::Kind::kRefused, {}, {}, reason}; }

bool outsideBmp(char32_t c) { return c > 0xFFFF; }

// A commit is one batch of a typing job: the whole text, shown within the insert's window.
Way commitWay(Way::Kind kind, std::size_t length, std::string_view reason) {
  typing::Pace pace;
  pace.mostPerBatch = std::max<std::size_t>(length, 1);
  pace.stall = kCommitShowsWithin;
  return Way{kind, {}, pace, reason};
}

bool handsKeysBackLater(const InputMethods& methods) {
  return methods.ibus || methods.fcitx5 || methods.fcitx4;
}

// fcitx 5 takes up a change of the X keymap a while after it (fcitx 4 counted with it, untried).
bool takesKeymapChangesLate(const InputMethods& methods) {
  return methods.fcitx5 || methods.fcitx4;
}

}  // namespace

Toolkit toolkitNamed(std::string_view name, std::string_view version) {
  if (name == "GTK") return version.substr(0, 2) == "4." ? Toolkit::kGtk4 : Toolkit::kGtk3;
  if (name == "Qt") return Toolkit::kQt;
  if (name == "Gecko") return Toolkit::kGecko;
  if (name == "Chromium") return Toolkit::kChromium;
  return Toolkit::kOther;
}

InputMethods inputMethodsFrom(const NameOwners& owners) {
  // A name whose owner is not known counts as taken; IBus's as IBus's own unless fcitx 5 is
  // known to own it.
  const auto owned = [](const std::optional<std::string>& owner) {
    return !owner || !owner->empty();
  };
  const bool ibus =
      !owners.ibus || (!owners.ibus->empty() && (!owners.fcitx5 || *owners.fcitx5 != *owners.ibus));
  return InputMethods{ibus, owned(owners.fcitx5), owned(owners.fcitx4)};
}

bool takesEditableText(const ControlProfile& control) {
  // Gecko's editable text answers true and changes nothing: Firefox's controls take keys.
  return control.editable && control.editableText && control.toolkit != Toolkit::kGecko;
}

Way chooseWay(const ControlProfile& control, const SessionFacts& session,
              std::u32string_view text) {
  if (!control.editable) return refused("not an editable control");
  if (takesEditableText(control)) {
    // The text travels as a C string: a U+0000 would end it there, and the rest would be lost.
    if (std::find(text.begin(), text.end(), U'\0') != text.end()) {
      return refused("U+0000 would cut the text short");
    }
    // Qt reads the length as UTF-16 units, and pads a text shorter than that with NULs into
    // the document; GTK and LibreOffice read it as UTF-8 bytes.
    return Way{Way::Kind::kEditableText,
               control.toolkit == Toolkit::kQt ? LengthUnit::kUtf16Units : LengthUnit::kUtf8Bytes,
               {},
               "the control's own editable text"};
  }
  if (!control.hasText) return refused("no text to read back");
  // A tab would move the focus, a backspace delete the user's text, a line break end a line
  // control's input: what the keys would do rather than type, a commit would do as well.
  if (!typing::typeable(text, control.typesLines)) return refused("a character keys would act on");

  // A commit is one edit, and no key of the user's, layout or engine comes into it.
  if (session.shellCommit == Commit::kSecret || session.ibusCommit == Commit::kSecret) {
    return refused("the focused control takes a password or a PIN");
  }
  if (session.shellCommit == Commit::kOffered) {
    return commitWay(Way::Kind::kShellCommit, text.size(), "committed by the GNOME Shell");
  }
  if (session.ibusCommit == Commit::kOffered) {
    return commitWay(Way::Kind::kIBusCommit, text.size(), "committed through IBus");
  }

  if (session.keys == Keys::kNone) return refused("no key reaches the control");
  // Keys through an engine that composes would become its preedit, and something else, or
  // nothing, would be committed later.
  if (session.composing) return refused("the input method's engine composes");
  // Chromium as a Wayland client keeps the low 16 bits of a key's character: "𝄢" arrives as
  // "턢". Such a text is not typed at all.
  if (session.keys == Keys::kCompositor && control.toolkit == Toolkit::kChromium &&
      std::any_of(text.begin(), text.end(), outsideBmp)) {
    return refused("Chromium keeps 16 bits of a compositor's key");
  }
  Way way{Way::Kind::kKeys, {}, {}, "typed"};
  // Firefox, under an input method that hands keys back later, loses a key that comes while
  // another is still away (one of two letters in a row, under IBus): a key at a time there,
  // each once the control shows the one before.
  if (control.toolkit == Toolkit::kGecko && handsKeysBackLater(session.inputMethods)) {
    way.pace.mostPerBatch = 1;
  }
  // Chromium under fcitx typed keys pressed soon after a keymap change as other keys: a shifted
  // one as its plain one ("(" as "9"), a bound one as the plain key of its character ("+" as
  // "="). Given time first, it typed them all.
  if (control.toolkit == Toolkit::kChromium && takesKeymapChangesLate(session.inputMethods)) {
    way.pace.afterKeymapChange = kFcitxKeymapSettle;
  }
  return way;
}

}  // namespace desktop::way_in
