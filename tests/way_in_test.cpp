// The way a text goes into a control, decided from what the control is and what the session
// offers: one row for each toolkit's and each session's quirk that the Linux desktop knows of.
#include "desktop/linux/way_in/way_in.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace desktop::way_in;
using namespace std::chrono_literals;

// The decision as one line: the way, and how its typing job goes.
std::string describe(const Way& way) {
  switch (way.kind) {
    case Way::Kind::kRefused:
      return "refused";
    case Way::Kind::kEditableText:
      return way.lengthUnit == LengthUnit::kUtf16Units ? "editable text, length in UTF-16 units"
                                                       : "editable text, length in UTF-8 bytes";
    case Way::Kind::kIBusCommit:
    case Way::Kind::kShellCommit:
    case Way::Kind::kKeys:
      break;
  }
  const char* name = way.kind == Way::Kind::kKeys         ? "keys"
                     : way.kind == Way::Kind::kIBusCommit ? "IBus commit"
                                                          : "shell commit";
  return std::string(name) + ", " + std::to_string(way.pace.mostPerBatch) + " a batch, " +
         std::to_string(way.pace.afterKeymapChange.count()) + " ms after a keymap change, " +
         std::to_string(
             std::chrono::duration_cast<std::chrono::milliseconds>(way.pace.stall).count()) +
         " ms to show";
}

// Controls as their toolkits publish them.
ControlProfile gtkEntry() { return {Toolkit::kGtk3, true, true, true, false}; }
ControlProfile qtLineEdit() { return {Toolkit::kQt, true, true, true, false}; }
ControlProfile libreOfficeParagraph() { return {Toolkit::kOther, true, true, true, false}; }
ControlProfile firefoxTextArea() { return {Toolkit::kGecko, true, true, true, true}; }
ControlProfile chromiumInput() { return {Toolkit::kChromium, true, true, false, false}; }
ControlProfile chromiumTextArea() { return {Toolkit::kChromium, true, true, false, true}; }

SessionFacts xServerKeys() {
  SessionFacts facts;
  facts.keys = Keys::kXServer;
  return facts;
}
SessionFacts compositorKeys() {
  SessionFacts facts;
  facts.keys = Keys::kCompositor;
  return facts;
}
SessionFacts with(SessionFacts facts, InputMethods methods) {
  facts.inputMethods = methods;
  return facts;
}
SessionFacts composing(SessionFacts facts) {
  facts.composing = true;
  return facts;
}
SessionFacts ibusCommit(Commit commit, SessionFacts facts = {}) {
  facts.inputMethods.ibus = true;
  facts.ibusCommit = commit;
  return facts;
}

SessionFacts shellCommit(Commit commit, SessionFacts facts = {}) {
  facts.shellCommit = commit;
  return facts;
}

constexpr InputMethods kIBus{true, false, false};
constexpr InputMethods kFcitx5{false, true, false};

struct WayCase {
  const char* name;
  ControlProfile control;
  SessionFacts session;
  std::u32string text;
  std::string way;
};

class WayInTest : public ::testing::TestWithParam<WayCase> {};

TEST_P(WayInTest, Decides) {
  const WayCase& c = GetParam();
  EXPECT_EQ(describe(chooseWay(c.control, c.session, c.text)), c.way);
}

INSTANTIATE_TEST_SUITE_P(
    Quirks, WayInTest,
    ::testing::Values(
        // Editable text: the control itself is written, whatever the session.
        WayCase{"GtkTakesItsEditableText",
                gtkEntry(),
                {},
                U"Z\u00fcrich",
                "editable text, length in UTF-8 bytes"},
        WayCase{"QtCountsTheLengthInUtf16Units",
                qtLineEdit(),
                {},
                U"\U0001F600",
                "editable text, length in UTF-16 units"},
        WayCase{"LibreOfficeCountsUtf8Bytes",
                libreOfficeParagraph(),
                {},
                U"a",
                "editable text, length in UTF-8 bytes"},
        WayCase{"EditableTextTakesControlCharactersAsTheyAre",
                gtkEntry(),
                {},
                U"a\tb\nc",
                "editable text, length in UTF-8 bytes"},
        WayCase{"UPlus0000WouldCutTheEditableTextShort",
                gtkEntry(),
                {},
                std::u32string(U"a\0b", 3),
                "refused"},
        WayCase{"NotEditable",
                {Toolkit::kGtk3, false, true, true, false},
                xServerKeys(),
                U"a",
                "refused"},
        WayCase{"EditableWithoutTextToReadBack",
                {Toolkit::kChromium, true, false, false, false},
                xServerKeys(),
                U"a",
                "refused"},
        // Gecko's editable text answers true and changes nothing: keys.
        WayCase{"GeckoEditableTextDoesNothingSoKeys", firefoxTextArea(), xServerKeys(), U"ab",
                "keys, 32 a batch, 0 ms after a keymap change, 2000 ms to show"},
        // Keys, and what they would do rather than type.
        WayCase{"ChromiumTypedOnX11", chromiumInput(), xServerKeys(), U"\U0001D122",
                "keys, 32 a batch, 0 ms after a keymap change, 2000 ms to show"},
        WayCase{"LineBreakInOneLineWouldSubmit", chromiumInput(), xServerKeys(), U"a\nb",
                "refused"},
        WayCase{"LineBreakInATextArea", chromiumTextArea(), xServerKeys(), U"a\nb",
                "keys, 32 a batch, 0 ms after a keymap change, 2000 ms to show"},
        WayCase{"TabWouldMoveTheFocusEvenThroughACommit", chromiumTextArea(),
                ibusCommit(Commit::kOffered), U"a\tb", "refused"},
        WayCase{"UPlus0000IsNoKey", chromiumInput(), xServerKeys(), std::u32string(U"a\0b", 3),
                "refused"},
        // Where no key reaches the control: a native client on GNOME Shell or KWin.
        WayCase{"NativeClientWithoutKeysOrCommit", chromiumInput(), with({}, kIBus), U"a",
                "refused"},
        // Chromium as a Wayland client keeps the low 16 bits of a compositor's key.
        WayCase{"ChromiumOnACompositorsKeyboardOutsideTheBmp", chromiumInput(), compositorKeys(),
                U"a\U0001D122", "refused"},
        WayCase{"ChromiumOnACompositorsKeyboardInTheBmp", chromiumInput(), compositorKeys(),
                U"Z\u00fcrich \u4e2d",
                "keys, 32 a batch, 0 ms after a keymap change, 2000 ms to show"},
        WayCase{"FirefoxOnACompositorsKeyboardOutsideTheBmp", firefoxTextArea(), compositorKeys(),
                U"\U0001D122", "keys, 32 a batch, 0 ms after a keymap change, 2000 ms to show"},
        // Input methods between the keys and the application.
        WayCase{"FirefoxUnderIBusAKeyAtATime", firefoxTextArea(), with(xServerKeys(), kIBus), U"ab",
                "keys, 1 a batch, 0 ms after a keymap change, 2000 ms to show"},
        WayCase{"FirefoxUnderFcitxAKeyAtATime", firefoxTextArea(), with(xServerKeys(), kFcitx5),
                U"ab", "keys, 1 a batch, 0 ms after a keymap change, 2000 ms to show"},
        WayCase{"ChromiumUnderFcitxWaitsAfterAKeymapChange", chromiumInput(),
                with(xServerKeys(), kFcitx5), U"ab",
                "keys, 32 a batch, 150 ms after a keymap change, 2000 ms to show"},
        WayCase{"ChromiumUnderIBusDoesNotWait", chromiumInput(), with(xServerKeys(), kIBus), U"ab",
                "keys, 32 a batch, 0 ms after a keymap change, 2000 ms to show"},
        WayCase{"AComposingEngineTakesNoKeys", chromiumInput(),
                composing(with(xServerKeys(), kFcitx5)), U"ab", "refused"},
        // IBus's commit, into an X11 client's context (on X11, or XWayland on GNOME and KWin).
        WayCase{"IBusCommitsTheWholeText", chromiumInput(), ibusCommit(Commit::kOffered),
                U"Z\u00fcrich",
                "IBus commit, 6 a batch, 0 ms after a keymap change, 500 ms to show"},
        WayCase{"IBusCommitGoesPastAComposingEngine", firefoxTextArea(),
                ibusCommit(Commit::kOffered, composing(xServerKeys())), U"ab",
                "IBus commit, 2 a batch, 0 ms after a keymap change, 500 ms to show"},
        WayCase{"IBusCommitBeforeKeys", chromiumInput(),
                ibusCommit(Commit::kOffered, xServerKeys()), U"\U0001D122",
                "IBus commit, 1 a batch, 0 ms after a keymap change, 500 ms to show"},
        WayCase{"APasswordFieldIBusSeesIsWrittenByNoWay", chromiumInput(),
                ibusCommit(Commit::kSecret, xServerKeys()), U"ab", "refused"},
        WayCase{"NoIBusCommitLeavesKeys", chromiumInput(), ibusCommit(Commit::kNone, xServerKeys()),
                U"ab", "keys, 32 a batch, 0 ms after a keymap change, 2000 ms to show"},
        // The GNOME Shell's commit (the project's extension), into a native client's text input:
        // pieces come from the output, the pace allows the whole text.
        WayCase{"TheShellCommitsIntoANativeClient", chromiumInput(), shellCommit(Commit::kOffered),
                U"𝄢 ok", "shell commit, 4 a batch, 0 ms after a keymap change, 500 ms to show"},
        WayCase{"TheShellBeforeIBusWhereBothOffer", firefoxTextArea(),
                shellCommit(Commit::kOffered, ibusCommit(Commit::kOffered)), U"ab",
                "shell commit, 2 a batch, 0 ms after a keymap change, 500 ms to show"},
        WayCase{"TheShellSeesAPasswordField", chromiumInput(), shellCommit(Commit::kSecret), U"ab",
                "refused"},
        WayCase{"TheShellsCommitKeepsTheKeysRules", chromiumInput(), shellCommit(Commit::kOffered),
                U"a\nb", "refused"}),
    [](const auto& info) { return std::string(info.param.name); });

struct OwnersCase {
  const char* name;
  NameOwners owners;
  InputMethods running;
};

class InputMethodsTest : public ::testing::TestWithParam<OwnersCase> {};

TEST_P(InputMethodsTest, FromTheOwnersOfTheirNames) {
  const InputMethods running = inputMethodsFrom(GetParam().owners);
  EXPECT_EQ(running.ibus, GetParam().running.ibus);
  EXPECT_EQ(running.fcitx5, GetParam().running.fcitx5);
  EXPECT_EQ(running.fcitx4, GetParam().running.fcitx4);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, InputMethodsTest,
    ::testing::Values(
        OwnersCase{"None", {"", "", ""}, {false, false, false}},
        OwnersCase{"IBus", {":1.7", "", ""}, {true, false, false}},
        // fcitx 5 takes IBus's name for applications that speak only to IBus.
        OwnersCase{"Fcitx5StandingInForIBus", {":1.9", ":1.9", ""}, {false, true, false}},
        OwnersCase{"IBusBesideFcitx5", {":1.7", ":1.9", ""}, {true, true, false}},
        OwnersCase{"Fcitx4", {"", "", ":1.4"}, {false, false, true}},
        // A bus that does not answer: everything counts as running.
        OwnersCase{"BusSilent", {std::nullopt, std::nullopt, std::nullopt}, {true, true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ToolkitCase {
  const char* name;
  const char* toolkit;
  const char* version;
  Toolkit expected;
};

class ToolkitTest : public ::testing::TestWithParam<ToolkitCase> {};

TEST_P(ToolkitTest, FromTheNameTheApplicationGives) {
  EXPECT_EQ(toolkitNamed(GetParam().toolkit, GetParam().version), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Names, ToolkitTest,
                         ::testing::Values(ToolkitCase{"Gtk3", "GTK", "3.24.38", Toolkit::kGtk3},
                                           ToolkitCase{"Gtk4", "GTK", "4.8.3", Toolkit::kGtk4},
                                           ToolkitCase{"Qt", "Qt", "5.15.8", Toolkit::kQt},
                                           ToolkitCase{"Gecko", "Gecko", "115", Toolkit::kGecko},
                                           ToolkitCase{"Chromium", "Chromium", "",
                                                       Toolkit::kChromium},
                                           ToolkitCase{"LibreOffice", "VCL", "", Toolkit::kOther},
                                           ToolkitCase{"None", "", "", Toolkit::kOther}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
