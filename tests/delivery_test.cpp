// "insert", its delivery: one key press carrying the whole text, the re-checks before it is
// posted, and the read-back that confirms it on the monotonic clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "scene.h"
#include "text/unicode.h"

namespace {

using desktop::simulated::SimulatedDesktop;
using testing_support::kChanged;
using testing_support::kInserted;
using testing_support::kNotes;
using testing_support::kOther;
using testing_support::kSent;
using testing_support::kUnsafe;
using testing_support::SceneTest;

// Counts exact matches in the simulated desktop's log of calls. Entries look like "pause
// 50000000", a pause written in nanoseconds.
int countAsked(const SimulatedDesktop& d, const std::string& entry) {
  return static_cast<int>(std::count(d.asked.begin(), d.asked.end(), entry));
}

// How the application takes the text, and what the insert answers.
struct Case {
  const char* name;
  // Sets up how the notes application behaves before the insert is sent.
  std::function<void(SimulatedDesktop&)> behave;
  std::string response;
  int valueReads;  // reads of the value after posting
  // Expected number of 50 ms pauses during the read-back.
  int pauses;
};

// The numbers follow a read-back that reads once right after posting, then pauses 50 ms before
// each further read, giving up after ten reads and ten pauses. A value applied after 3 reads is
// seen on the 4th read, after 3 pauses, so the answer is inserted. Applied after 9, it is seen on
// the 10th. Applied after 10, it misses the window: 10 reads, then a 10th pause, and the answer is
// sent. A partial apply (applyUnits) never matches, so it runs the full window.
std::vector<Case> confirmationCases() {
  return {
      {"AppliedAtOnce", [](SimulatedDesktop&) {}, kInserted, 1, 0},
      {"AppliedAfterThreeReads",
       [](SimulatedDesktop& d) { d.applications[kNotes].applyAfterReads = 3; }, kInserted, 4, 3},
      {"AppliedOnTheTenthRead",
       [](SimulatedDesktop& d) { d.applications[kNotes].applyAfterReads = 9; }, kInserted, 10, 9},
      {"TooLateForTenReads",
       [](SimulatedDesktop& d) { d.applications[kNotes].applyAfterReads = 10; }, kSent, 10, 10},
      {"NeverApplied", [](SimulatedDesktop& d) { d.applications[kNotes].applyAfterReads = -1; },
       kSent, 10, 10},
      {"AppliedInPart", [](SimulatedDesktop& d) { d.applications[kNotes].applyUnits = 3; }, kSent,
       10, 10},
      {"ReadsFailUntilApplied",
       [](SimulatedDesktop& d) {
         // Reads that fail count like reads that do not match, so confirmation still arrives on
         // read 5.
         d.applications[kNotes].applyAfterReads = 4;
         d.applications[kNotes].readsFailUntilApplied = true;
       },
       kInserted, 5, 4},
      {"ReadsFailForTheWholeWindow",
       [](SimulatedDesktop& d) {
         // 20 reads lies beyond the window, so every read fails and the insert ends as sent.
         d.applications[kNotes].applyAfterReads = 20;
         d.applications[kNotes].readsFailUntilApplied = true;
       },
       kSent, 10, 10},
  };
}

class ConfirmationTest : public SceneTest, public ::testing::WithParamInterface<Case> {};

// The capture runs before behave and before asked is cleared, so both the log and the start time
// cover only the insert.
TEST_P(ConfirmationTest, ReadsBackForHalfASecond) {
  const std::string token = captureToken();
  GetParam().behave(desktop);
  desktop.asked.clear();
  const auto started = desktop.monotonic;
  EXPECT_EQ(send(insertLine(token, R"("there")")), GetParam().response);

  // The post marks the boundary. Reads of the value made by the checks before it are excluded from
  // the count.
  const auto posted =
      std::find(desktop.asked.begin(), desktop.asked.end(), "postKeyboardEvent 42 control:1");
  ASSERT_NE(posted, desktop.asked.end());
  const auto readsAfter =
      std::count(posted, desktop.asked.end(), std::string("copyAttributeValue control:1 AXValue"));
  EXPECT_EQ(readsAfter, GetParam().valueReads);
  EXPECT_EQ(countAsked(desktop, "pause 50000000"), GetParam().pauses);
  // Ten pauses of 50 ms on the simulated monotonic clock give exactly 500 ms.
  if (GetParam().response == kSent) {
    // No sooner than half a second after posting, and no later than one pause past it.
    EXPECT_EQ(desktop.monotonic - started, std::chrono::milliseconds(500));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfirmationTest, ::testing::ValuesIn(confirmationCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The three texts are a leading space with a newline, one astral character (two UTF-16 units), and
// a decomposed e followed by a precomposed é. Each must arrive as one key press whose text is the
// UTF-16 of the decoded JSON string. Each insert gets a fresh capture, because a token serves one
// insert.
TEST_F(SceneTest, TheKeyPressCarriesTheWholeTextAsCodeUnits) {
  for (const std::string& textJson : {std::string(R"(" a\n")"), std::string("\"\U0001F600\""),
                                      std::string("\"e\u0301\u00e9\"")}) {
    SCOPED_TRACE(textJson);
    desktop.posted.clear();
    const std::string token = captureToken();
    EXPECT_EQ(send(insertLine(token, textJson)), kInserted);
    ASSERT_EQ(desktop.posted.size(), 1u);
    const auto& keyPress = desktop.posted[0];
    EXPECT_EQ(keyPress.pid, kNotes);
    EXPECT_EQ(keyPress.control, 1);
    EXPECT_TRUE(keyPress.event.text ==
                text::toUtf16(operations::JsonObject::parse(textJson).get<std::string>()));
  }
  // After the loop, posted holds only the last text's press: "e", U+0301 and U+00E9 are three
  // units, with nothing normalised.
  EXPECT_EQ(desktop.posted[0].event.text.size(), 3u);  // e, U+0301, U+00E9
}

// 15000 emoji at two surrogate units each come to 30000 units, and all of them must still go in a
// single press.
TEST_F(SceneTest, ThirtyThousandAstralUnitsTravelInOneKeyPress) {
  const std::string token = captureToken();
  std::string emoji;
  for (int i = 0; i < 15000; ++i) emoji += "\U0001F600";
  EXPECT_EQ(send(insertLine(token, "\"" + emoji + "\"")), kInserted);
  ASSERT_EQ(desktop.posted.size(), 1u);
  EXPECT_EQ(desktop.posted[0].event.text.size(), 30000u);
}

struct NothingPostedCase {
  const char* name;
  std::function<void(SimulatedDesktop&)> arrange;
  std::string textJson;
};

class AlreadyThereTest : public SceneTest,
                         public ::testing::WithParamInterface<NothingPostedCase> {};

// asked is not cleared here, so the three asks are the capture's own plus one from the insert's
// checks and one from its re-checks.
TEST_P(AlreadyThereTest, ConfirmsWithoutPosting) {
  GetParam().arrange(desktop);
  const std::string token = captureToken();
  EXPECT_EQ(send(insertLine(token, GetParam().textJson)), kInserted);
  EXPECT_TRUE(desktop.posted.empty());
  // The re-checks still ran.
  EXPECT_EQ(countAsked(desktop, "frontmostApplication"), 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, AlreadyThereTest,
                         ::testing::Values(NothingPostedCase{"SelectionHoldsTheText",
                                                             [](SimulatedDesktop&) {},
                                                             R"("world")"},
                                           NothingPostedCase{"CanonicallyEquivalent",
                                                             [](SimulatedDesktop& d) {
                                                               d.controls[1].value = u"caf\u00e9";
                                                               d.controls[1].selection = {3, 1};
                                                             },
                                                             R"("e\u0301")"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Faults of single calls, from wrappers around the simulated desktop.

class NoKeyboardEvent : public desktop::DesktopWrapper {
 public:
  using DesktopWrapper::DesktopWrapper;
  // An empty result stands for a key press that cannot be built.
  std::optional<desktop::KeyboardEvent> createKeyboardEvent(std::u16string) override {
    return std::nullopt;
  }
};

// After the clear, a single frontmostApplication ask means only the checks ran before the failure.
// The answer is unsafe, and operations::target holds no value afterwards.
TEST_F(SceneTest, AKeyboardEventThatCannotBeCreatedIsUnsafe) {
  NoKeyboardEvent faulty(desktop);
  const std::string token = captureToken();
  desktop.asked.clear();
  EXPECT_EQ(send(faulty, insertLine(token, R"("there")")), kUnsafe);
  EXPECT_TRUE(desktop.posted.empty());
  EXPECT_EQ(countAsked(desktop, "frontmostApplication"), 1) << "no re-check after the failure";
  EXPECT_FALSE(operations::target.has_value());
}

// Changes the desktop while the key press is being built: after the checks, before the re-checks.
class ChangesWhileBuilding : public desktop::DesktopWrapper {
 public:
  // Keeps its own reference to the same simulated desktop, so change_ can alter the state the
  // wrapper forwards to.
  ChangesWhileBuilding(SimulatedDesktop& target, std::function<void(SimulatedDesktop&)> change)
      : DesktopWrapper(target), sim_(target), change_(std::move(change)) {}
  std::optional<desktop::KeyboardEvent> createKeyboardEvent(std::u16string text) override {
    change_(sim_);
    return DesktopWrapper::createKeyboardEvent(std::move(text));
  }

 private:
  SimulatedDesktop& sim_;
  std::function<void(SimulatedDesktop&)> change_;
};

struct RecheckCase {
  const char* name;
  std::function<void(SimulatedDesktop&)> change;
};

class RecheckTest : public SceneTest, public ::testing::WithParamInterface<RecheckCase> {};

// Each change must make the re-check answer changed, with nothing posted and the control still
// holding "Hello world".
TEST_P(RecheckTest, NothingIsPostedWhenTheTargetMovedAway) {
  ChangesWhileBuilding changing(desktop, GetParam().change);
  const std::string token = captureToken();
  EXPECT_EQ(send(changing, insertLine(token, R"("there")")), kChanged);
  EXPECT_TRUE(desktop.posted.empty());
  EXPECT_TRUE(desktop.controls[1].value == u"Hello world");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecheckTest,
    ::testing::Values(
        RecheckCase{"FocusMoved",
                    [](SimulatedDesktop& d) { d.applications[kNotes].focusedControl = 2; }},
        RecheckCase{"FocusGone",
                    [](SimulatedDesktop& d) { d.applications[kNotes].focusedControl.reset(); }},
        RecheckCase{"OtherApplicationInFront", [](SimulatedDesktop& d) { d.frontmost = kOther; }},
        RecheckCase{"NoApplicationInFront", [](SimulatedDesktop& d) { d.frontmost.reset(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Sets the wall clock back an hour at every pause.
class ClockGoesBack : public desktop::DesktopWrapper {
 public:
  explicit ClockGoesBack(SimulatedDesktop& target) : DesktopWrapper(target), sim_(target) {}
  void pause(std::chrono::nanoseconds duration) override {
    DesktopWrapper::pause(duration);
    // The wall clock is set back one hour for each pause. If the window were measured on it, the
    // window would never run out.
    sim_.wallClock -= 3600;
  }

 private:
  SimulatedDesktop& sim_;
};

// Because the text is never applied, the read-back runs its whole window. Ten pauses show that the
// window is timed on the monotonic clock.
TEST_F(SceneTest, AWallClockSetBackDoesNotStretchTheWindow) {
  ClockGoesBack clock(desktop);
  desktop.applications[kNotes].applyAfterReads = -1;
  const std::string token = captureToken();
  EXPECT_EQ(send(clock, insertLine(token, R"("there")")), kSent);
  EXPECT_EQ(countAsked(desktop, "pause 50000000"), 10);
}

// Records the thread that asks for the frontmost application.
class FrontmostThread : public desktop::DesktopWrapper {
 public:
  using DesktopWrapper::DesktopWrapper;
  std::optional<desktop::RunningApplication> frontmostApplication() override {
    threads.push_back(std::this_thread::get_id());
    return DesktopWrapper::frontmostApplication();
  }
  std::vector<std::thread::id> threads;
};

// The capture is sent through the wrapper, not through captureToken, so that its ask is recorded
// too. maskToken pulls the token from the reply. Three asks are recorded: one from the capture and
// two from the insert. Every one comes from a thread other than the one running the test.
TEST_F(SceneTest, TheFrontmostApplicationIsAskedOnTheMainThread) {
  FrontmostThread recording(desktop);
  std::string token;
  testing_support::maskToken(send(recording, R"({"id":"c","op":"capture"})"), &token);
  EXPECT_EQ(send(recording, insertLine(token, R"("there")")), kInserted);
  ASSERT_EQ(recording.threads.size(), 3u);
  for (const auto& id : recording.threads) EXPECT_NE(id, std::this_thread::get_id());
}

// An application that writes the text in its composed form.
class ComposingApplication : public desktop::DesktopWrapper {
 public:
  using DesktopWrapper::DesktopWrapper;
  desktop::PostResult postKeyboardEvent(desktop::Pid pid, const desktop::PostTarget& into,
                                        const desktop::KeyboardEvent& event) override {
    desktop::KeyboardEvent composed = event;
    // Stores the decomposed e with combining acute as a precomposed é. The value read back then
    // differs in code units but is canonically equal.
    if (composed.text == u"e\u0301") composed.text = u"\u00e9";
    return DesktopWrapper::postKeyboardEvent(pid, into, composed);
  }
};

TEST_F(SceneTest, AValueCanonicallyEqualToTheExpectedOneConfirms) {
  ComposingApplication composing(desktop);
  const std::string token = captureToken();
  EXPECT_EQ(send(composing, insertLine(token, R"("e\u0301")")), kInserted);
  EXPECT_TRUE(desktop.controls[1].value == u"Hello \u00e9");
}

// The first insert is confirmed when applyAfterReads is 0 and only sent when it is -1. In both
// cases, a second insert with the same token answers changed.
TEST_F(SceneTest, EveryOutcomeUsesTheCaptureUp) {
  for (const int applyAfterReads : {0, -1}) {
    desktop.applications[kNotes].applyAfterReads = applyAfterReads;
    const std::string token = captureToken();
    send(insertLine(token, R"("x")"));
    EXPECT_EQ(send(insertLine(token, R"("x")")), kChanged);
  }
}

}  // namespace
