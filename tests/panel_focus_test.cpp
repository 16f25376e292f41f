// Whether a text committed through IBus may go into the context IBus says has the focus.
#include "desktop/linux/input_method/panel_focus.h"

#include <gtest/gtest.h>

namespace {

using desktop::input_method::CommitWay;
using desktop::input_method::ContentType;
using desktop::input_method::PanelFocus;

constexpr const char* kClients = "/org/freedesktop/IBus/InputContext_7";

struct FocusCase {
  const char* name;
  PanelFocus focus;
  CommitWay way;
};

class PanelFocusTest : public ::testing::TestWithParam<FocusCase> {};

TEST_P(PanelFocusTest, CommitsOnlyIntoAClientsSettledContextThatTakesNoSecret) {
  EXPECT_EQ(desktop::input_method::commitWay(GetParam().focus), GetParam().way);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanelFocusTest,
    ::testing::Values(
        FocusCase{"FreeFormText", {kClients, ContentType{0, 0}, false}, CommitWay::kCommit},
        FocusCase{"EmailWithHints", {kClients, ContentType{6, 0x80}, false}, CommitWay::kCommit},
        FocusCase{"Password", {kClients, ContentType{8, 0}, false}, CommitWay::kRefuse},
        FocusCase{"Pin", {kClients, ContentType{9, 0}, false}, CommitWay::kRefuse},
        FocusCase{"NoContextNamed", {"", ContentType{0, 0}, false}, CommitWay::kNotThisWay},
        FocusCase{"NoContentTypeTold", {kClients, std::nullopt, false}, CommitWay::kNotThisWay},
        // No client's context has the focus: what is committed there reaches nobody.
        FocusCase{"TheDaemonsOwnContext",
                  {"/org/freedesktop/IBus/InputContext_1", ContentType{0, 0}, false},
                  CommitWay::kNotThisWay},
        FocusCase{"FocusMovedWhileListening",
                  {kClients, ContentType{0, 0}, true},
                  CommitWay::kNotThisWay},
        FocusCase{"PasswordWhileFocusMoved",
                  {kClients, ContentType{8, 0}, true},
                  CommitWay::kNotThisWay}),
    [](const ::testing::TestParamInfo<FocusCase>& info) { return info.param.name; });

}  // namespace
