// The typing scheduler: which characters go in one batch, which texts keys can type at all, and
// the job that types batch after batch only while the control holds the focus and shows what the
// earlier batches should have made of it.
#include "desktop/typing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/simulated/virtual_loop.h"
#include "desktop/typing_runner.h"

namespace {

using desktop::typing::Batch;
using desktop::typing::nextBatch;
using desktop::typing::TypingJob;
using namespace std::chrono_literals;
using End = TypingJob::End;

bool asciiHasKey(char32_t c) { return c < 0x80; }
constexpr desktop::Pid kPid = 42;

struct BatchCase {
  const char* name;
  std::u32string text;
  std::size_t from;
  std::size_t spareKeys;
  std::size_t maxLength;
  std::size_t length;
  std::u32string bound;
};

class NextBatchTest : public ::testing::TestWithParam<BatchCase> {};

TEST_P(NextBatchTest, TakesTheLongestRunTheKeysAllow) {
  const BatchCase& c = GetParam();
  const Batch batch = nextBatch(c.text, c.from, asciiHasKey, c.spareKeys, c.maxLength);
  EXPECT_EQ(batch.length, c.length);
  EXPECT_EQ(std::u32string(batch.bound.begin(), batch.bound.end()), c.bound);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NextBatchTest,
    ::testing::Values(BatchCase{"OwnKeysUpToTheLength", U"abcdefgh", 0, 0, 5, 5, U""},
                      BatchCase{"TheRestOfTheText", U"abcdefgh", 6, 0, 5, 2, U""},
                      BatchCase{"EachUnmappedCharacterBoundOnce", U"\u00e9a\u00e9b\u4e2d\u00e9", 0,
                                2, 32, 6, U"\u00e9\u4e2d"},
                      BatchCase{"StopsBeforeTheFirstCharacterThatDoesNotFit",
                                U"\u00e9\u00e8\u00ea\u00eb", 0, 3, 32, 3, U"\u00e9\u00e8\u00ea"},
                      BatchCase{"ABoundCharacterAgainStillFits", U"\u00e9\u00e8\u00e9x\u00ea", 0, 2,
                                32, 4, U"\u00e9\u00e8"},
                      BatchCase{"NoSpareKeyForTheNextCharacter", U"\u00e9abc", 0, 0, 32, 0, U""},
                      BatchCase{"AtTheEnd", U"abc", 3, 4, 32, 0, U""}),
    [](const auto& info) { return std::string(info.param.name); });

struct TypeableCase {
  const char* name;
  std::u32string text;
  bool multiLine;
  bool typeable;
};

class TypeableTest : public ::testing::TestWithParam<TypeableCase> {};

TEST_P(TypeableTest, RefusesWhatKeysWouldTurnIntoEditing) {
  EXPECT_EQ(desktop::typing::typeable(GetParam().text, GetParam().multiLine), GetParam().typeable);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypeableTest,
    ::testing::Values(TypeableCase{"PlainText", U"Z\u00fcrich \u4e2d \U0001F600", false, true},
                      TypeableCase{"LineBreakInOneLine", U"a\nb", false, false},
                      TypeableCase{"LineBreakInSeveralLines", U"a\nb", true, true},
                      TypeableCase{"CarriageReturn", U"a\rb", true, false},
                      TypeableCase{"Tab", U"a\tb", true, false},
                      TypeableCase{"Backspace", U"a\bb", true, false},
                      TypeableCase{"Escape", U"a\x1b", true, false},
                      TypeableCase{"Delete", U"a\x7f", true, false},
                      TypeableCase{"C1Control", U"a\u0085", true, false},
                      TypeableCase{"LineSeparatorIsText", U"a\u2028b", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A desktop for one job, its keys and its control: the control shows what was pressed while the
// focus holds, unless a row says otherwise; every press and restore is logged.
class FakeHost : public desktop::typing::KeyOutput, public desktop::typing::TypedControl {
 public:
  std::size_t spare = 2;
  std::function<bool(std::size_t step)> holdsFocus = [](std::size_t) { return true; };
  std::function<bool(std::size_t step)> keysDown = [](std::size_t) { return false; };
  bool controlTakesKeys = true;
  // The keys find the focus elsewhere when pressed (a click came first), though the checks
  // before saw it hold.
  bool focusMovesAtPress = false;
  // The server says its focus moved between the check and the keys of this press (counted from
  // 1): they went out, but maybe elsewhere.
  std::size_t focusMovesWithPress = 0;
  // The most one batch may carry through this output (a commit's message size).
  std::size_t mostInABatch = SIZE_MAX;
  std::size_t shown = 0;  // characters the control shows
  std::size_t steps = 0;
  std::vector<std::string> log;
  bool keymapTaken = true;  // whether the application has answered since the keymap changed
  // An input method between the keys and the application that takes a keymap change up this
  // long after it: keys pressed sooner arrive as other keys.
  std::chrono::nanoseconds keymapLateBy{0};
  std::chrono::nanoseconds now{0};

  bool hasOwnKey(char32_t c) const override { return c < 0x80; }
  std::size_t fits(std::u32string_view rest) const override {
    return std::min(rest.size(), mostInABatch);
  }
  std::size_t spareKeys() const override { return spare; }
  bool keysHeld() override { return keysDown(steps); }
  bool reaches(desktop::Pid pid) override { return pid == kPid; }
  bool focusHolds() override { return holdsFocus(steps); }
  bool shows(std::size_t typed) override {
    keymapTaken = true;
    return typed == shown;
  }
  Bound bind(const std::vector<char32_t>& bound) override {
    boundSize = bound.size();
    if (bound == bound_) return Bound::kUnchanged;
    bound_ = bound;
    keymapTaken = false;
    changedAt = now;
    return Bound::kChanged;
  }
  Pressed press(desktop::Pid pid, std::u32string_view characters) override {
    if (!reaches(pid) || focusMovesAtPress) return Pressed::kFocusElsewhere;
    log.push_back("press " + std::to_string(characters.size()) + " bind " +
                  std::to_string(boundSize));
    if (++presses == focusMovesWithPress) return Pressed::kSentFocusMoved;
    if (!controlTakesKeys) return Pressed::kYes;
    if (now - changedAt < keymapLateBy) return Pressed::kYes;  // nothing shows as typed
    // An application that has not answered since the keymap changed still reads the key bound
    // last with the keymap before: its character is lost.
    std::size_t lost = 0;
    for (const char32_t c : characters) {
      if (!keymapTaken && !hasOwnKey(c)) {
        ++lost;
        keymapTaken = true;
      }
    }
    shown += characters.size() - lost;
    return Pressed::kYes;
  }
  void restore() override { log.push_back("restore"); }

 private:
  std::size_t presses = 0;
  std::size_t boundSize = 0;
  std::vector<char32_t> bound_;
  std::chrono::nanoseconds changedAt{-1h};
};

// Runs the job as its backend would, on a clock that moves by the waits it asks for; gives the
// time it took.
std::chrono::nanoseconds run(TypingJob& job, FakeHost& host) {
  std::chrono::nanoseconds now{0};
  for (int i = 0; i < 100000; ++i) {
    host.now = now;
    const auto wait = job.step(now);
    ++host.steps;
    if (!wait) return now;
    now += *wait;
  }
  ADD_FAILURE() << "the job never ended";
  return now;
}

struct JobCase {
  const char* name;
  std::u32string text;
  std::function<void(FakeHost&)> arrange;
  End end;
  std::size_t typed;
  std::vector<std::string> log;
};

class TypingJobTest : public ::testing::TestWithParam<JobCase> {};

TEST_P(TypingJobTest, TypesOnlyWhileTheControlHoldsTheFocus) {
  FakeHost host;
  GetParam().arrange(host);
  TypingJob job(GetParam().text, kPid, host, host);
  run(job, host);
  EXPECT_EQ(job.end(), GetParam().end);
  EXPECT_EQ(job.typed(), GetParam().typed);
  EXPECT_EQ(host.log, GetParam().log);
}

const std::u32string k70(70, U'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, TypingJobTest,
    ::testing::Values(
        JobCase{"SmallBatchesEachTakenBeforeTheNext",
                k70,
                [](FakeHost&) {},
                End::kDone,
                70,
                {"press 32 bind 0", "press 32 bind 0", "press 6 bind 0", "restore"}},
        JobCase{"BindingsLimitABatch",
                U"\u00e9\u00e8\u00ea\u00e9",
                [](FakeHost&) {},
                End::kDone,
                4,
                {"press 2 bind 2", "press 2 bind 2", "restore"}},
        // The second batch binds again a character that the first bound elsewhere.
        JobCase{"KeysWaitForTheApplicationToTakeAChangedKeymap",
                U"\u6587\u5b57 \u4e2d\u6587",
                [](FakeHost&) {},
                End::kDone,
                5,
                {"press 3 bind 2", "press 2 bind 2", "restore"}},
        JobCase{"NoKeyForACharacter",
                U"ab\u00e9",
                [](FakeHost& h) { h.spare = 0; },
                End::kCannotPress,
                2,
                {"press 2 bind 0", "restore"}},
        JobCase{"AnOutputCarriesLessInOneBatch",
                k70,
                [](FakeHost& h) { h.mostInABatch = 30; },
                End::kDone,
                70,
                {"press 30 bind 0", "press 30 bind 0", "press 10 bind 0", "restore"}},
        // Keys that may have gone elsewhere end the job at once: not one more batch.
        JobCase{"TheServerSaysTheFocusMovedWithAFurtherBatch",
                k70,
                [](FakeHost& h) { h.focusMovesWithPress = 2; },
                End::kFocusLost,
                32,
                {"press 32 bind 0", "press 32 bind 0", "restore"}},
        JobCase{"FocusLostBeforeTheFirstBatch",
                k70,
                [](FakeHost& h) { h.holdsFocus = [](std::size_t) { return false; }; },
                End::kFocusLost,
                0,
                {"restore"}},
        JobCase{"FocusLostAfterTheFirstBatch",
                k70,
                [](FakeHost& h) { h.holdsFocus = [](std::size_t step) { return step == 0; }; },
                End::kFocusLost,
                32,
                {"press 32 bind 0", "restore"}},
        JobCase{"ControlDoesNotShowTheBatch",
                k70,
                [](FakeHost& h) { h.controlTakesKeys = false; },
                End::kStalled,
                0,
                {"press 32 bind 0", "restore"}},
        JobCase{"ControlShowsSomethingElseBeforehand",
                k70,
                [](FakeHost& h) { h.shown = 3; },
                End::kFocusLost,
                0,
                {"restore"}},
        JobCase{"KeysHeldBrieflyAreWaitedFor",
                k70,
                [](FakeHost& h) { h.keysDown = [](std::size_t step) { return step < 10; }; },
                End::kDone,
                70,
                {"press 32 bind 0", "press 32 bind 0", "press 6 bind 0", "restore"}},
        JobCase{"KeysHeldForeverAreNotTypedThrough",
                k70,
                [](FakeHost& h) { h.keysDown = [](std::size_t) { return true; }; },
                End::kKeysHeld,
                0,
                {"restore"}},
        JobCase{"KeysPressedMidwayStopTheJob",
                k70,
                [](FakeHost& h) { h.keysDown = [](std::size_t step) { return step >= 1; }; },
                End::kKeysHeld,
                32,
                {"press 32 bind 0", "restore"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TypingJobTimeTest, OneKeyAtATimeEachOnceTheOneBeforeShows) {
  FakeHost host;
  TypingJob job(U"aab", kPid, host, host, {.mostPerBatch = 1});
  run(job, host);
  EXPECT_EQ(job.end(), End::kDone);
  EXPECT_EQ(host.log, (std::vector<std::string>{"press 1 bind 0", "press 1 bind 0",
                                                "press 1 bind 0", "restore"}));
  FakeHost lost;
  lost.controlTakesKeys = false;
  TypingJob stops(U"aab", kPid, lost, lost, {.mostPerBatch = 1});
  run(stops, lost);
  EXPECT_EQ(stops.end(), End::kStalled);
  EXPECT_EQ(lost.log, (std::vector<std::string>{"press 1 bind 0", "restore"}));
}

TEST(TypingJobTimeTest, KeysWaitAfterAKeymapChangeWhereTheInputMethodTakesItLate) {
  const std::u32string text = U"ab\u00e9cd\u00fc";
  FakeHost hurried;
  hurried.keymapLateBy = 150ms;
  TypingJob garbled(text, kPid, hurried, hurried);
  run(garbled, hurried);
  EXPECT_EQ(garbled.end(), End::kStalled);

  FakeHost paced;
  paced.keymapLateBy = 150ms;
  TypingJob job(text, kPid, paced, paced, {.afterKeymapChange = 150ms});
  run(job, paced);
  EXPECT_EQ(job.end(), End::kDone);
  EXPECT_EQ(job.typed(), text.size());
  EXPECT_EQ(paced.log, (std::vector<std::string>{"press 6 bind 2", "restore"}));
}

TEST(TypingJobTimeTest, WaitsAreBounded) {
  FakeHost host;
  host.controlTakesKeys = false;
  TypingJob stalled(k70, kPid, host, host);
  EXPECT_EQ(run(stalled, host), desktop::typing::kStall);
  // A whole text in one batch (a commit) that shows no sooner than an insert is confirmed.
  FakeHost committed;
  committed.controlTakesKeys = false;
  TypingJob whole(k70, kPid, committed, committed, {.mostPerBatch = k70.size(), .stall = 500ms});
  EXPECT_EQ(run(whole, committed), 500ms);
  EXPECT_EQ(committed.log, (std::vector<std::string>{"press 70 bind 0", "restore"}));
  FakeHost held;
  held.keysDown = [](std::size_t) { return true; };
  TypingJob waiting(k70, kPid, held, held);
  EXPECT_EQ(run(waiting, held), desktop::typing::kKeysHeldWait);
}

TEST(TypingJobTimeTest, KeysOnTheirWayAreSeenArriving) {
  FakeHost host;
  host.controlTakesKeys = false;
  TypingJob job(k70, kPid, host, host);
  EXPECT_FALSE(job.batchInFlight());
  ASSERT_TRUE(job.step(0ns));
  EXPECT_TRUE(job.batchInFlight());
  host.shown = 32;  // the application took them
  EXPECT_FALSE(job.batchInFlight());
  EXPECT_EQ(job.typed(), 32u);
}

TEST(TypingJobTimeTest, StopEndsAtOnceAndRestoresOnce) {
  FakeHost host;
  TypingJob job(k70, kPid, host, host);
  ASSERT_TRUE(job.step(0ns));
  job.stop();
  job.stop();
  EXPECT_EQ(job.end(), End::kStopped);
  EXPECT_FALSE(job.step(1s));
  EXPECT_EQ(host.log, (std::vector<std::string>{"press 32 bind 0", "restore"}));
}

// Steps on a clock of its own, which moves only when the caller waits.
// A control the runner hands over and gets back: it reads the fake's state.
class FakeControl : public desktop::typing::TypedControl {
 public:
  explicit FakeControl(FakeHost& host) : host_(host) {}
  bool focusHolds() override { return host_.focusHolds(); }
  bool shows(std::size_t typed) override { return host_.shows(typed); }

 private:
  FakeHost& host_;
};

struct RunnerCase {
  const char* name;
  std::u32string text;
  std::function<void(FakeHost&)> arrange;
  desktop::PostResult started;          // what `type` answers
  std::vector<std::string> logAtStart;  // what was done by then
  std::vector<std::string> logAtEnd;    // and once the typing has ended
};

class TypingRunnerTest : public ::testing::TestWithParam<RunnerCase> {};

// The runner answers once the first batch is out, or refuses where nothing was typed; the rest
// is typed while the caller goes on, and waiting for it runs it to its end.
TEST_P(TypingRunnerTest, AnswersAtTheFirstBatchAndTypesTheRestAfter) {
  FakeHost host;
  GetParam().arrange(host);
  std::chrono::nanoseconds clock{0};
  desktop::simulated::VirtualLoop loop(clock);
  loop.stepped = [&host] { ++host.steps; };
  desktop::typing::TypingRunner runner(loop);
  EXPECT_EQ(runner.type(GetParam().text, kPid, host, std::make_unique<FakeControl>(host)),
            GetParam().started);
  EXPECT_EQ(host.log, GetParam().logAtStart);
  runner.waitUntilIdle();
  EXPECT_EQ(host.log, GetParam().logAtEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypingRunnerTest,
    ::testing::Values(
        RunnerCase{"FirstBatchThenTheRest",
                   k70,
                   [](FakeHost&) {},
                   desktop::PostResult::kPosted,
                   {"press 32 bind 0"},
                   {"press 32 bind 0", "press 32 bind 0", "press 6 bind 0", "restore"}},
        RunnerCase{"FocusLostBeforeAnyKey",
                   k70,
                   [](FakeHost& h) { h.holdsFocus = [](std::size_t) { return false; }; },
                   desktop::PostResult::kTargetChanged,
                   {"restore"},
                   {"restore"}},
        // A click the checks could not see yet: the keys find the focus moving, and the insert
        // is "target changed", not a text that cannot be typed.
        RunnerCase{"FocusMovesAtTheFirstPress",
                   k70,
                   [](FakeHost& h) { h.focusMovesAtPress = true; },
                   desktop::PostResult::kTargetChanged,
                   {"restore"},
                   {"restore"}},
        RunnerCase{"ControlChangedBeforeAnyKey",
                   k70,
                   [](FakeHost& h) { h.shown = 3; },
                   desktop::PostResult::kTargetChanged,
                   {"restore"},
                   {"restore"}},
        RunnerCase{"KeysHeldThroughoutTheWait",
                   k70,
                   [](FakeHost& h) { h.keysDown = [](std::size_t) { return true; }; },
                   desktop::PostResult::kCannotBuild,
                   {"restore"},
                   {"restore"}},
        RunnerCase{"KeysHeldBrieflyThenTyped",
                   k70,
                   [](FakeHost& h) { h.keysDown = [](std::size_t step) { return step < 10; }; },
                   desktop::PostResult::kPosted,
                   {"press 32 bind 0"},
                   {"press 32 bind 0", "press 32 bind 0", "press 6 bind 0", "restore"}},
        RunnerCase{"NoKeyToBindForACharacter",
                   U"ab\u00e9",
                   [](FakeHost& h) { h.spare = 0; },
                   desktop::PostResult::kCannotBuild,
                   {},
                   {}},
        RunnerCase{"KeysPressedMidwayStopTheRest",
                   k70,
                   [](FakeHost& h) { h.keysDown = [](std::size_t step) { return step >= 1; }; },
                   desktop::PostResult::kPosted,
                   {"press 32 bind 0"},
                   {"press 32 bind 0", "restore"}},
        // Sent, so the insert reads the control back and tells the parent they were.
        RunnerCase{"KeysThatMayHaveGoneElsewhereCountAsSent",
                   k70,
                   [](FakeHost& h) { h.focusMovesWithPress = 1; },
                   desktop::PostResult::kPosted,
                   {"press 32 bind 0", "restore"},
                   {"press 32 bind 0", "restore"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TypingRunnerTimeTest, KeysHeldAreWaitedForASecondBeforeTheRefusal) {
  FakeHost host;
  host.keysDown = [](std::size_t) { return true; };
  std::chrono::nanoseconds clock{0};
  desktop::simulated::VirtualLoop loop(clock);
  desktop::typing::TypingRunner runner(loop);
  EXPECT_EQ(runner.type(k70, kPid, host, std::make_unique<FakeControl>(host)),
            desktop::PostResult::kCannotBuild);
  EXPECT_EQ(clock, desktop::typing::kKeysHeldWait);
}

}  // namespace
