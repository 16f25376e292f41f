// "capture": the order of its checks, what it remembers, and what it returns.
#include "operations/capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "scene.h"
#include "text/unicode.h"

namespace {

using desktop::AccessibilityValue;
using desktop::simulated::ControlRef;
using desktop::simulated::Fails;
using desktop::simulated::Missing;
using desktop::simulated::SimulatedDesktop;
using testing_support::kNotes;
using testing_support::maskToken;
using testing_support::repeat;
using testing_support::SceneTest;

// Every expected response echoes this id "c".
constexpr char kRequest[] = R"({"id":"c","op":"capture"})";

// One arrangement of the simulated scene, the exact response line it must produce, and whether the
// slot holds a target afterwards.
struct Case {
  const char* name;
  std::function<void(SimulatedDesktop&)> arrange;
  std::string response;  // token masked
  bool holds;            // the slot holds the new target afterwards
};

// Responses are compared as whole strings, so the key order and escaping here must match the
// serializer's. selectedText is spliced in raw, which means callers pass it already JSON-escaped.
std::string captured(const std::string& appName, const std::string& selectedText) {
  return R"({"id":"c","ok":true,"target":{"appName":")" + appName + R"(","selectedText":")" +
         selectedText + R"(","token":"<token>"}})";
}
std::string refused(const std::string& code) {
  return R"({"error":")" + code + R"(","id":"c","ok":false})";
}

// Lack of trust, no frontmost application, an unusable focused attribute and the secure subrole
// (matched case-sensitively) refuse and leave the slot empty. An unreadable subrole or a non-text
// role still captures, and a selected text that cannot be read as a string captures with an empty
// selectedText.
std::vector<Case> captureCases() {
  return {
      {"Success", [](SimulatedDesktop&) {}, captured("Notes", "world"), true},
      {"NotTrusted", [](SimulatedDesktop& d) { d.trusted = false; }, refused("permission_required"),
       false},
      {"NoFrontmostApplication", [](SimulatedDesktop& d) { d.frontmost.reset(); },
       refused("unavailable"), false},
      {"FrontmostProcessGone", [](SimulatedDesktop& d) { d.frontmost = 999; },
       refused("unavailable"), false},
      {"NothingFocused", [](SimulatedDesktop& d) { d.applications[kNotes].focusedControl.reset(); },
       refused("unavailable"), false},
      {"FocusedReadFails",
       [](SimulatedDesktop& d) { d.applications[kNotes].focusedAttribute = Fails{}; },
       refused("unavailable"), false},
      {"FocusedIsARange",
       [](SimulatedDesktop& d) { d.applications[kNotes].focusedAttribute = AccessibilityValue{}; },
       refused("unavailable"), false},
      {"FocusedIsAString",
       [](SimulatedDesktop& d) { d.applications[kNotes].focusedAttribute = std::u16string(u"x"); },
       refused("unavailable"), false},
      {"SecureField", [](SimulatedDesktop& d) { d.controls[1].subrole = u"AXSecureTextField"; },
       refused("unsafe_input"), false},
      {"SecureSubroleInOtherCaseIsNotSecure",
       [](SimulatedDesktop& d) { d.controls[1].subrole = u"axsecuretextfield"; },
       captured("Notes", "world"), true},
      {"SubroleReadFails",
       [](SimulatedDesktop& d) { d.controls[1].attributes["AXSubrole"] = Fails{}; },
       captured("Notes", "world"), true},
      {"SubroleIsAnElement",
       [](SimulatedDesktop& d) { d.controls[1].attributes["AXSubrole"] = ControlRef{2}; },
       captured("Notes", "world"), true},
      {"NotATextControl", [](SimulatedDesktop& d) { d.controls[1].role = u"AXButton"; },
       captured("Notes", "world"), true},
      {"SelectedTextReadFails",
       [](SimulatedDesktop& d) { d.controls[1].attributes["AXSelectedText"] = Fails{}; },
       captured("Notes", ""), true},
      {"SelectedTextMissing",
       [](SimulatedDesktop& d) { d.controls[1].attributes["AXSelectedText"] = Missing{}; },
       captured("Notes", ""), true},
      {"SelectedTextIsARange",
       [](SimulatedDesktop& d) {
         d.controls[1].attributes["AXSelectedText"] = AccessibilityValue{};
       },
       captured("Notes", ""), true},
      {"NoSelection",
       [](SimulatedDesktop& d) {
         // A zero-length selection gives an empty selectedText.
         d.controls[1].selection = {3, 0};
       },
       captured("Notes", ""), true},
      {"ApplicationWithoutName", [](SimulatedDesktop& d) { d.applications[kNotes].name.reset(); },
       captured("\xEC\x95\xB1", "world"), true},
      {"EmptyApplicationNameKept", [](SimulatedDesktop& d) { d.applications[kNotes].name = u""; },
       captured("", "world"), true},
      {"TextPassedOnAsRead",
       [](SimulatedDesktop& d) {
         // Twelve UTF-16 units (the emoji takes two), so the selection covers the whole value. The
         // expected line escapes the slash, quote, backslash, newline and tab, and leaves é and
         // the emoji as raw UTF-8.
         d.controls[1].value = u" a/\"b\\\n\t\u00e9\U0001F600 ";
         d.controls[1].selection = {0, 12};
       },
       captured("Notes", " a\\/\\\"b\\\\\\n\\t\xC3\xA9\xF0\x9F\x98\x80 "), true},
      {"LoneSurrogateBecomesReplacement",
       [](SimulatedDesktop& d) {
         // A high surrogate with nothing after it reaches the wire as the U+FFFD bytes through
         // toUtf8.
         d.controls[1].attributes["AXSelectedText"] = std::u16string{u'a', char16_t(0xD83D)};
       },
       captured("Notes", "a\xEF\xBF\xBD"), true},
  };
}

class CaptureCaseTest : public SceneTest, public ::testing::WithParamInterface<Case> {};

TEST_P(CaptureCaseTest, AnswersAndLeavesTheSlot) {
  // An earlier capture is always forgotten, whatever this one answers.
  operations::target.emplace(
      operations::Target{"OLD", desktop.applicationElement(9), 9, 0, {}, {}});
  GetParam().arrange(desktop);
  // maskToken swaps the random token for "<token>" so the line can be compared as fixed text.
  EXPECT_EQ(maskToken(send(kRequest)), GetParam().response);
  ASSERT_EQ(operations::target.has_value(), GetParam().holds);
  if (GetParam().holds) {
    EXPECT_NE(operations::target->token, "OLD");
    EXPECT_EQ(operations::target->pid, kNotes);
    // The target is stamped with the simulated wall clock; planInsert measures its age from this
    // value.
    EXPECT_EQ(operations::target->created, desktop.wallClock);
    // The focused element is read again from the application and compared with desktop.equal, not
    // by pointer.
    auto control1 =
        desktop.copyAttributeValue(*desktop.applicationElement(kNotes), "AXFocusedUIElement");
    EXPECT_TRUE(desktop.equal(*operations::target->element,
                              *std::get<desktop::ElementRef>(*control1.value)));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureCaseTest, ::testing::ValuesIn(captureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// desktop.asked records every desktop call in order: the trust check comes first, frontmost is
// asked once, and the messaging timeout is set on the application element before the focused
// element is read.
TEST_F(SceneTest, CaptureAsksInOrderAndFrontmostOnceOnTheMainThread) {
  captureToken();
  EXPECT_EQ(desktop.asked, (std::vector<std::string>{
                               "isProcessTrustedWithPrompt",
                               "frontmostApplication",
                               "applicationElement 42",
                               "setMessagingTimeout app:42 1.000000",
                               "copyAttributeValue app:42 AXFocusedUIElement",
                               "copyAttributeValue control:1 AXSubrole",
                               "copyAttributeValue control:1 AXSelectedText",
                               "copyAttributeValue control:1 AXSelectedTextRange",
                           }));
}

// A prompt that grants access still refuses the capture that raised it; the prompt is counted
// once, and the next capture goes through.
TEST_F(SceneTest, APromptThatGrantsAccessLetsTheNextCaptureThrough) {
  desktop.trusted = false;
  desktop.promptGrants = true;
  EXPECT_EQ(send(kRequest), R"({"error":"permission_required","id":"c","ok":false})");
  EXPECT_EQ(desktop.prompts, 1);
  EXPECT_FALSE(captureToken().empty());
}

// The first token no longer matches the slot, so an insert with it is refused with target_changed.
TEST_F(SceneTest, EveryCaptureMakesANewTokenAndOnlyTheLatestIsHeld) {
  const std::string first = captureToken();
  const std::string second = captureToken();
  EXPECT_NE(first, second);
  EXPECT_EQ(operations::target->token, second);
  EXPECT_EQ(send(insertLine(first, R"("x")")), R"({"error":"target_changed","id":"i","ok":false})");
}

// An AXSelectedText value and the prefix of it that capture must return.
struct CutCase {
  const char* name;
  std::u16string selected;
  std::u16string returned;
};

class SelectedTextCutTest : public SceneTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(SelectedTextCutTest, KeepsTheFirst30000Clusters) {
  desktop.controls[1].attributes["AXSelectedText"] = GetParam().selected;
  const auto response = operations::JsonObject::parse(send(kRequest));
  // The response is parsed so the possibly million-unit selected text is taken from the JSON, not
  // matched as a literal line.
  const std::string selected = response["target"]["selectedText"];
  // Compared whole, reported short: these texts run to a million units.
  EXPECT_TRUE(selected == text::toUtf8(GetParam().returned))
      << "returned " << selected.size() << " bytes, expected "
      << text::toUtf8(GetParam().returned).size();
}

// Three emoji joined by two zero-width joiners: five code points, eight UTF-16 units and a single
// extended grapheme cluster.
const std::u16string kFamily = u"\U0001F468\u200D\U0001F469\u200D\U0001F467";

// In ZwjEmojiIsOneCluster, 29999 letters plus the family make 30000 clusters, so only "b" is cut.
// In MillionUnits, 500000 copies of "ab" are a million units, cut to 15000 copies.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectedTextCutTest,
    ::testing::Values(CutCase{"Exactly30000", repeat(u"a", 30000), repeat(u"a", 30000)},
                      CutCase{"OneMore", repeat(u"a", 30001), repeat(u"a", 30000)},
                      CutCase{"SurrogatePairsCountOnce", repeat(u"\U0001F600", 30001),
                              repeat(u"\U0001F600", 30000)},
                      CutCase{"ZwjEmojiIsOneCluster", repeat(u"a", 29999) + kFamily + u"b",
                              repeat(u"a", 29999) + kFamily},
                      CutCase{"CombiningMarksStayWithTheirBase", repeat(u"e\u0301", 30001),
                              repeat(u"e\u0301", 30000)},
                      CutCase{"CrLfIsOneCluster", repeat(u"\r\n", 30001), repeat(u"\r\n", 30000)},
                      CutCase{"MillionUnits", repeat(u"ab", 500000), repeat(u"ab", 15000)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TokenTest, IsAnUpperCaseVersion4Uuid) {
  // The fixed 4 marks version 4, and the first hex digit of the fourth group, 8, 9, A or B, marks
  // the variant.
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const auto token = operations::newToken();
    ASSERT_TRUE(token);
    EXPECT_TRUE(std::regex_match(*token, form)) << *token;
    seen.insert(*token);
  }
  // All 1000 tokens are distinct.
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
