// The desktop contract: each row runs against every backend in `contract::backends()`, which
// each test binary supplies (the simulated desktop in one, the Linux desktop in the other).
#include "desktop_contract.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "desktop/accessibility.h"
#include "harness.h"
#include "text/unicode.h"

namespace contract {
namespace {

// One contract case. run receives a freshly made stage, and name forms the second half of the
// test's name.
struct Row {
  const char* name;
  std::function<void(Stage&)> run;
};

std::u16string stringOf(Stage& stage, const desktop::Element& element, const char* name) {
  return desktop::stringAttribute(stage.desktop(), element, name).value_or(u"<none>");
}

std::u16string valueAfterTyping(Stage& stage, const desktop::Element& element,
                                const std::u16string& expected) {
  // Applications take typed text in their own time: read back for up to five seconds.
  std::u16string value;
  // 100 reads with a 50 ms pause after each mismatch make up the five seconds. The loop stops at
  // the first canonically equal value. The last value read is returned, so the caller's check
  // shows what was actually there.
  for (int i = 0; i < 100; ++i) {
    value = stringOf(stage, element, "AXValue");
    if (text::canonicallyEqual(value, expected)) break;
    stage.desktop().pause(std::chrono::milliseconds(50));
  }
  return value;
}

// Posts `text` as the insert does: one key press carrying it.
desktop::PostResult post(Stage& stage, desktop::Pid pid, const desktop::Element& element,
                         std::pair<std::u16string, desktop::Range> checked,
                         const std::u16string& text) {
  auto keyPress = stage.desktop().createKeyboardEvent(text);
  // Reports kCannotBuild when no key press can be made, the same answer the insert gives.
  if (!keyPress) return desktop::PostResult::kCannotBuild;
  // The target carries the value and selection the checks saw. This lets the backend refuse a
  // control that no longer shows them.
  const desktop::PostTarget into{element, checked.first, checked.second};
  return stage.desktop().postKeyboardEvent(pid, into, *keyPress);
}

// What an insert into a keys-only control answers where it is otherwise fine: refused before
// anything is written where no key reaches such a control.
desktop::PostResult typedOrRefused(Stage& stage) {
  // Used only for rows that are otherwise expected to succeed.
  return stage.reachesKeysOnlyControls() ? desktop::PostResult::kPosted
                                         : desktop::PostResult::kCannotBuild;
}

// `shown` is `before`, a beginning of `typed`, and `after`: typing stopped, nothing else changed.
void expectTypedPart(const std::u16string& shown, const std::u16string& before,
                     const std::u16string& typed, const std::u16string& after) {
  // Guards the substr calls below, which would underflow or throw if shown were shorter than
  // before plus after.
  ASSERT_GE(shown.size(), before.size() + after.size()) << text::toUtf8(shown);
  EXPECT_EQ(shown.substr(0, before.size()), before);
  EXPECT_EQ(shown.substr(shown.size() - after.size()), after);
  // The middle part must be a prefix of typed. Typing may stop at any point, but it may not skip,
  // reorder or add units.
  const std::u16string part =
      shown.substr(before.size(), shown.size() - before.size() - after.size());
  EXPECT_EQ(typed.substr(0, part.size()), part) << text::toUtf8(shown);
  // A log line only, reporting how far typing got. It asserts nothing.
  std::printf("typing stopped after %zu of %zu units\n", part.size(), typed.size());
}

// `text`, or, where the keys type only the user's layout's characters, `ascii`.
std::u16string typedText(Stage& stage, const std::u16string& text, const std::u16string& ascii) {
  return stage.typesOnlyTheLayout() ? ascii : text;
}

// Types a long text into a keys-only control and moves the focus meanwhile: typing stops, and
// nothing lands anywhere else. Long enough for several pieces of a commit (4000 bytes each).
void typeThenMoveTheFocus(Stage& stage, void (Stage::*move)()) {
  // "typing é " is ten bytes in UTF-8, so 3000 repeats come to about 30000 bytes, seven or eight
  // pieces of 4000.
  const std::u16string typed =
      testing_support::repeat(typedText(stage, u"typing \u00e9 ", u"typing e "), 3000);
  stage.startAnotherApplication();
  const desktop::Pid pid = stage.show(Kind::KeysOnly, u"[]", {1, 0});
  const auto element = desktop::focused(stage.desktop(), pid);
  ASSERT_TRUE(element);
  // Snapshots of the other controls, compared after the move to show that nothing landed there.
  const std::u16string other = stage.anotherControlText();
  const std::u16string otherApplication = stage.anotherApplicationText();
  // The selection {1, 0} puts the caret between the brackets, so the typed text lands between "["
  // and "]". The focus move runs right after posting, while typing may still be going on.
  EXPECT_EQ(post(stage, pid, *element, {u"[]", {1, 0}}, typed), typedOrRefused(stage));
  (stage.*move)();
  // Any question to the desktop waits until the typing has stopped.
  desktop::frontmostApplication(stage.desktop());
  // Compared as UTF-8 so that failure messages print readably.
  EXPECT_EQ(text::toUtf8(stage.anotherControlText()), text::toUtf8(other));
  EXPECT_EQ(text::toUtf8(stage.anotherApplicationText()), text::toUtf8(otherApplication));
  expectTypedPart(stage.shownText(), u"[", typed, u"]");
}

const std::vector<Row>& rows() {
  // Built once and shared. The instantiation below sizes its range from this same list.
  static const std::vector<Row> all = {
      {"TrustedWithAndWithoutPrompt",
       [](Stage& stage) {
         EXPECT_TRUE(stage.desktop().isProcessTrusted());
         EXPECT_TRUE(stage.desktop().isProcessTrustedWithPrompt());
       }},
      {"FrontmostIsTheShownApplication",
       [](Stage& stage) {
         const desktop::Pid pid = stage.show(Kind::SingleLine, u"x", {0, 0});
         const auto application = desktop::frontmostApplication(stage.desktop());
         ASSERT_TRUE(application);
         EXPECT_EQ(application->pid, pid);
         // The name is compared through the stage, since each backend names its test application
         // its own way.
         EXPECT_EQ(text::toUtf8(application->name.value_or(u"<none>")),
                   text::toUtf8(stage.applicationName()));
       }},
      {"RolesOfTextControls",
       [](Stage& stage) {
         struct Expect {
           Kind kind;
           std::u16string role;
           bool secure;
         };
         // The password entry expects no role: for it only the AXSecureTextField subrole is
         // checked, and the role comparison is skipped.
         for (const Expect& e :
              {Expect{Kind::SingleLine, u"AXTextField", false},
               Expect{Kind::MultiLine, u"AXTextArea", false}, Expect{Kind::Password, u"", true}}) {
           const desktop::Pid pid = stage.show(e.kind, u"secret", {0, 0});
           const auto element = desktop::focused(stage.desktop(), pid);
           ASSERT_TRUE(element);
           const auto subrole = desktop::stringAttribute(stage.desktop(), *element, "AXSubrole");
           EXPECT_EQ(subrole && *subrole == u"AXSecureTextField", e.secure);
           if (!e.secure) {
             EXPECT_TRUE(stringOf(stage, *element, "AXRole") == e.role);
           }
         }
       }},
      {"ValueAndSelectionInCodeUnits",
       [](Stage& stage) {
         // Units: a at 0, the emoji at 1 and 2, é at 3, 中 at 4, b at 5. The selection {3, 2}
         // therefore covers "é中", and only because the emoji counts as two units.
         const std::u16string value = u"a\U0001F600\u00e9\u4e2db";
         const desktop::Pid pid = stage.show(Kind::SingleLine, value, {3, 2});
         const auto element = desktop::focused(stage.desktop(), pid);
         ASSERT_TRUE(element);
         EXPECT_EQ(text::toUtf8(stringOf(stage, *element, "AXValue")), text::toUtf8(value));
         EXPECT_EQ(text::toUtf8(stringOf(stage, *element, "AXSelectedText")), "\u00e9\u4e2d");
         const auto range = desktop::attribute(stage.desktop(), *element, "AXSelectedTextRange");
         ASSERT_TRUE(range);
         const auto* v = std::get_if<desktop::AccessibilityValue>(&*range);
         ASSERT_NE(v, nullptr);
         EXPECT_EQ(v->type, desktop::AccessibilityValue::kRangeType);
         EXPECT_EQ(v->range.location, 3);
         EXPECT_EQ(v->range.length, 2);
       }},
      {"CaretIsAnEmptyRange",
       [](Stage& stage) {
         // Offset 4 is the start of the second line. An empty range must read as empty selected
         // text with length 0.
         const desktop::Pid pid = stage.show(Kind::MultiLine, u"one\ntwo", {4, 0});
         const auto element = desktop::focused(stage.desktop(), pid);
         ASSERT_TRUE(element);
         EXPECT_TRUE(stringOf(stage, *element, "AXSelectedText").empty());
         const auto range = desktop::attribute(stage.desktop(), *element, "AXSelectedTextRange");
         ASSERT_TRUE(range);
         const auto* v = std::get_if<desktop::AccessibilityValue>(&*range);
         ASSERT_NE(v, nullptr);
         EXPECT_EQ(v->range.location, 4);
         EXPECT_EQ(v->range.length, 0);
       }},
      {"SelectedTextIsSettableInEditableText",
       [](Stage& stage) {
         const desktop::Pid pid = stage.show(Kind::SingleLine, u"abc", {0, 1});
         const auto element = desktop::focused(stage.desktop(), pid);
         ASSERT_TRUE(element);
         const auto settable = stage.desktop().isAttributeSettable(*element, "AXSelectedText");
         EXPECT_EQ(settable.code, desktop::kSuccess);
         EXPECT_TRUE(settable.settable);
       }},
      {"OneControlIsEqualToItselfAndNoOther",
       [](Stage& stage) {
         const desktop::Pid pid = stage.show(Kind::SingleLine, u"abc", {0, 1});
         const auto first = desktop::focused(stage.desktop(), pid);
         // Two lookups of the same focus must compare equal through desktop().equal, whatever
         // objects the backend returns.
         const auto second = desktop::focused(stage.desktop(), pid);
         ASSERT_TRUE(first && second);
         EXPECT_TRUE(stage.desktop().equal(*first, *second));
         stage.focusAnotherControl();
         const auto other = desktop::focused(stage.desktop(), pid);
         ASSERT_TRUE(other);
         EXPECT_FALSE(stage.desktop().equal(*first, *other));
       }},
      {"AnotherApplicationInFront",
       [](Stage& stage) {
         const desktop::Pid pid = stage.show(Kind::SingleLine, u"abc", {0, 1});
         stage.bringAnotherApplicationToFront();
         const auto application = desktop::frontmostApplication(stage.desktop());
         // Either no application is in front at all, or one with a different pid.
         EXPECT_TRUE(!application || application->pid != pid);
       }},
      {"UnknownAttributeIsNone",
       [](Stage& stage) {
         const desktop::Pid pid = stage.show(Kind::SingleLine, u"abc", {0, 1});
         const auto element = desktop::focused(stage.desktop(), pid);
         ASSERT_TRUE(element);
         EXPECT_FALSE(desktop::attribute(stage.desktop(), *element, "AXNoSuchAttribute"));
       }},
      {"NoProcessHasNoFocus",
       [](Stage& stage) {
         stage.show(Kind::SingleLine, u"abc", {0, 1});
         // show runs first, so a focused application does exist, yet the absent pid must still
         // yield no focus.
         EXPECT_FALSE(desktop::focused(stage.desktop(), stage.absentPid()));
       }},
      {"AKeyPressTypesItsWholeTextOverTheSelection",
       [](Stage& stage) {
         // The text mixes Latin, CJK, an astral emoji and a combining sequence. It replaces the
         // selection {6, 5}, "world", and the read-back compares canonically.
         const std::u16string typed = u"Z\u00fcrich \u4e2d \U0001F600 e\u0301!";
         const desktop::Pid pid = stage.show(Kind::SingleLine, u"Hello world", {6, 5});
         const auto element = desktop::focused(stage.desktop(), pid);
         ASSERT_TRUE(element);
         EXPECT_EQ(post(stage, pid, *element, {u"Hello world", {6, 5}}, typed),
                   desktop::PostResult::kPosted);
         const std::u16string expected = u"Hello " + typed;
         EXPECT_EQ(text::toUtf8(valueAfterTyping(stage, *element, expected)),
                   text::toUtf8(expected));
       }},
      {"AKeysOnlyControlTakesTheTextAsTypedKeys",
       [](Stage& stage) {
         for (const Kind kind : {Kind::KeysOnly, Kind::KeysOnlyMultiLine}) {
           const std::u16string typed =
               kind == Kind::KeysOnly ? typedText(stage, u"Z\u00fcrich \u4e2d \U0001F600 \u00e9!",
                                                  u"Zurich (z) it's OK!")
                                      : typedText(stage, u"one\ntwo \u00e9\n", u"one\ntwo e\n");
           const desktop::Pid pid = stage.show(kind, u"Hello world", {6, 5});
           const auto element = desktop::focused(stage.desktop(), pid);
           ASSERT_TRUE(element);
           const auto settable = stage.desktop().isAttributeSettable(*element, "AXSelectedText");
           // Keys-only controls are still expected to report AXSelectedText as settable.
           EXPECT_TRUE(settable.code == desktop::kSuccess && settable.settable);
           EXPECT_EQ(post(stage, pid, *element, {u"Hello world", {6, 5}}, typed),
                     typedOrRefused(stage));
           // When the insert is refused, the control must keep "Hello world" untouched.
           const std::u16string expected =
               stage.reachesKeysOnlyControls() ? u"Hello " + typed : u"Hello world";
           EXPECT_EQ(text::toUtf8(valueAfterTyping(stage, *element, expected)),
                     text::toUtf8(expected));
           // The application's own account of the control must agree with what accessibility
           // reads.
           EXPECT_EQ(text::toUtf8(stage.shownText()), text::toUtf8(expected));
         }
       }},
      {"KeysThatWouldEditOrMoveTheFocusAreRefusedBeforeAnyIsTyped",
       [](Stage& stage) {
         struct Refused {
           Kind kind;
           std::u16string text;
         };
         // Tab, newline and backspace in a single-line control, and tab and CR LF in a multi-line
         // one, are all refused. A bare newline in a multi-line control is typed (see the row
         // above).
         for (const Refused& r :
              {Refused{Kind::KeysOnly, u"a\tb"}, Refused{Kind::KeysOnly, u"a\nb"},
               Refused{Kind::KeysOnly, u"a\bb"}, Refused{Kind::KeysOnlyMultiLine, u"a\tb"},
               Refused{Kind::KeysOnlyMultiLine, u"a\r\nb"}}) {
           const desktop::Pid pid = stage.show(r.kind, u"keep", {4, 0});
           const auto element = desktop::focused(stage.desktop(), pid);
           ASSERT_TRUE(element);
           const std::u16string other = stage.anotherControlText();
           EXPECT_EQ(post(stage, pid, *element, {u"keep", {4, 0}}, r.text),
                     desktop::PostResult::kCannotBuild);
           EXPECT_EQ(text::toUtf8(stage.shownText()), "keep");
           EXPECT_EQ(text::toUtf8(stage.anotherControlText()), text::toUtf8(other));
         }
       }},
      {"ATextHoldingUPlus0000IsRefusedBeforeAnythingIsWritten",
       [](Stage& stage) {
         for (const Kind kind : {Kind::SingleLine, Kind::MultiLine, Kind::KeysOnly}) {
           const desktop::Pid pid = stage.show(kind, u"keep", {4, 0});
           const auto element = desktop::focused(stage.desktop(), pid);
           ASSERT_TRUE(element);
           // The length 3 is given explicitly because a plain literal would stop at the NUL.
           // U+0000 is refused in every kind.
           EXPECT_EQ(post(stage, pid, *element, {u"keep", {4, 0}}, std::u16string(u"a\0b", 3)),
                     desktop::PostResult::kCannotBuild);
           EXPECT_EQ(text::toUtf8(stage.shownText()), "keep");
         }
       }},
      {"NothingIsWrittenIntoAControlThatNoLongerShowsWhatWasChecked",
       [](Stage& stage) {
         for (const Kind kind : {Kind::SingleLine, Kind::KeysOnly}) {
           const desktop::Pid pid = stage.show(kind, u"Hello world", {0, 5});
           const auto element = desktop::focused(stage.desktop(), pid);
           ASSERT_TRUE(element);
           // The user selected another word since the checks read the control. Where no key
           // reaches a keys-only control, it is refused before it is looked at.
           const desktop::PostResult refused =
               kind == Kind::KeysOnly && !stage.reachesKeysOnlyControls()
                   ? desktop::PostResult::kCannotBuild
                   : desktop::PostResult::kTargetChanged;
           // Two stale checks: a different selection, then a value that differs only in the case
           // of "World". Each must be refused and leave the control as it was.
           EXPECT_EQ(post(stage, pid, *element, {u"Hello world", {6, 5}}, u"there"), refused);
           EXPECT_EQ(post(stage, pid, *element, {u"Hello World", {0, 5}}, u"there"), refused);
           EXPECT_EQ(text::toUtf8(stage.shownText()), "Hello world");
         }
       }},
      {"KeysTheUserHoldsAreNeverTypedThrough",
       [](Stage& stage) {
         const desktop::Pid pid = stage.show(Kind::KeysOnly, u"keep", {4, 0});
         const auto element = desktop::focused(stage.desktop(), pid);
         ASSERT_TRUE(element);
         if (!stage.holdShift()) GTEST_SKIP() << "no key of the user's to hold here";
         const desktop::PostResult result = post(stage, pid, *element, {u"keep", {4, 0}}, u"abc");
         // Either refused with nothing written, or typed as it stands where the keyboard that
         // types has modifiers of its own: never in capitals.
         const std::u16string shown = stage.shownText();
         stage.releaseKeys();
         if (result == desktop::PostResult::kPosted) {
           // A posted insert must yield lowercase "keepabc", never capitals.
           EXPECT_EQ(text::toUtf8(valueAfterTyping(stage, *element, u"keepabc")), "keepabc");
         } else {
           EXPECT_EQ(result, desktop::PostResult::kCannotBuild);
           EXPECT_EQ(text::toUtf8(shown), "keep");
         }
       }},
      {"ClickIntoAnotherControlWhileTypingLandsNothingThere",
       [](Stage& stage) {
         if (!stage.canClick()) GTEST_SKIP() << "no pointer to click with here";
         typeThenMoveTheFocus(stage, &Stage::clickAnotherControl);
       }},
      {"AnotherApplicationRaisedWhileTypingGetsNothing",
       [](Stage& stage) { typeThenMoveTheFocus(stage, &Stage::bringAnotherApplicationToFront); }},
  };
  return all;
}

using Param = std::tuple<std::size_t, std::size_t>;  // backend, row

class DesktopContractTest : public ::testing::TestWithParam<Param> {};

TEST_P(DesktopContractTest, Holds) {
  const auto [backend, row] = GetParam();
  // Each test makes its own stage, so rows share no state. A null stage means the backend is
  // absent here, and the test is skipped.
  std::unique_ptr<Stage> stage = backends()[backend].make();
  if (!stage) GTEST_SKIP() << backends()[backend].name << " desktop is not available here";
  rows()[row].run(*stage);
}

// Every backend is paired with every row, and each test is named backend_row.
INSTANTIATE_TEST_SUITE_P(Rows, DesktopContractTest,
                         ::testing::Combine(::testing::Range<std::size_t>(0, backends().size()),
                                            ::testing::Range<std::size_t>(0, rows().size())),
                         [](const auto& info) {
                           return backends()[std::get<0>(info.param)].name + "_" +
                                  rows()[std::get<1>(info.param)].name;
                         });

}  // namespace
}  // namespace contract
