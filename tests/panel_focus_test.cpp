// Whether a text committed through IBus may go into the context IBus says has the focus.
#include "desktop/linux/input_method/panel_focus.h"

#include <gtest/gtest.h>

namespace {

using desktop::input_method::CommitWay;
using desktop::input_method::ContentType;
using desktop::input_method::PanelFocus;

// kDaemons plays, in the TheDaemonsOwnContext row, the context that belongs to no client;
// kAnothers is a context other than the one captured.
constexpr const char* kTargets = "/org/freedesktop/IBus/InputContext_7";
constexpr const char* kAnothers = "/org/freedesktop/IBus/InputContext_9";
constexpr const char* kDaemons = "/org/freedesktop/IBus/InputContext_1";

// One row holds the focus IBus reports, the path recorded at the capture and the expected way; the
// focus is the context path, the content type (nullopt when none was told) and whether the focus
// moved while listening.
struct FocusCase {
  const char* name;
  PanelFocus focus;
  std::optional<std::string> captured;
  CommitWay way;
};

class PanelFocusTest : public ::testing::TestWithParam<FocusCase> {};

TEST_P(PanelFocusTest, CommitsOnlyIntoTheCapturedSettledContextThatTakesNoSecret) {
  EXPECT_EQ(desktop::input_method::commitWay(GetParam().focus, GetParam().captured),
            GetParam().way);
}

// Only a settled focus on the captured context with a content type gives kCommit, or kRefuse when
// that type's first field is 8 (Password) or 9 (Pin); the hints field, 0x80 in the email row, does
// not stop a commit, and every other row gives kNotThisWay, a secret one included.
const FocusCase kCases[] = {
    {"FreeFormText", {kTargets, ContentType{0, 0}, false}, kTargets, CommitWay::kCommit},
    {"EmailWithHints", {kTargets, ContentType{6, 0x80}, false}, kTargets, CommitWay::kCommit},
    {"Password", {kTargets, ContentType{8, 0}, false}, kTargets, CommitWay::kRefuse},
    {"Pin", {kTargets, ContentType{9, 0}, false}, kTargets, CommitWay::kRefuse},
    {"NoContextNamed", {"", ContentType{0, 0}, false}, kTargets, CommitWay::kNotThisWay},
    {"NoContentTypeTold", {kTargets, std::nullopt, false}, kTargets, CommitWay::kNotThisWay},
    // No client's context has the focus: what is committed there reaches nobody.
    {"TheDaemonsOwnContext",
     {kDaemons, ContentType{0, 0}, false},
     kDaemons,
     CommitWay::kNotThisWay},
    {"FocusMovedWhileListening",
     {kTargets, ContentType{0, 0}, true},
     kTargets,
     CommitWay::kNotThisWay},
    {"PasswordWhileFocusMoved",
     {kTargets, ContentType{8, 0}, true},
     kTargets,
     CommitWay::kNotThisWay},
    // The parent's own window, say, whose loss of the focus IBus has not heard of yet.
    {"AnotherContextThanAtTheCapture",
     {kAnothers, ContentType{0, 0}, false},
     kTargets,
     CommitWay::kNotThisWay},
    {"AnotherContextTakingAPassword",
     {kAnothers, ContentType{8, 0}, false},
     kTargets,
     CommitWay::kNotThisWay},
    {"IBusSaidNothingAtTheCapture",
     {kTargets, ContentType{0, 0}, false},
     std::nullopt,
     CommitWay::kNotThisWay},
};

// Each test is named after its row's name, so a failure points at that row.
INSTANTIATE_TEST_SUITE_P(Cases, PanelFocusTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FocusCase>& info) {
                           return info.param.name;
                         });

}  // namespace
