// Which process has the compositor's keyboard focus, read from layout trees shaped as sway sends
// them: tiled and floating windows, XWayland ones, and a focused empty workspace; and which of
// sway's events say that the focus moved while a batch's keys were on their way.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "desktop/linux/wayland/sway/sway_ipc.h"

namespace {

// Holds a layout tree as JSON and the pid that focusedProcessInTree should name, or nullopt where
// it should name none.
struct TreeCase {
  const char* name;
  std::string tree;
  std::optional<int32_t> pid;
};

// A root with one output and one workspace holding `windows`.
std::string treeWith(const std::string& windows, bool workspaceFocused = false) {
  // The `windows` text is spliced in after the workspace's "focused" value and a comma. It must
  // therefore be bare object members such as "nodes" and "floating_nodes", without braces.
  return R"({"id":1,"type":"root","focused":false,"nodes":[{"id":3,"type":"output",
    "focused":false,"nodes":[{"id":4,"type":"workspace","focused":)" +
         std::string(workspaceFocused ? "true" : "false") + "," + windows + "}]}]}";
}

class CompositorFocusTest : public ::testing::TestWithParam<TreeCase> {};

// Compares the optionals whole, so a wrong pid, a pid where none is expected and a missing pid all
// fail.
TEST_P(CompositorFocusTest, NamesTheFocusedWindowsProcess) {
  EXPECT_EQ(desktop::sway::focusedProcessInTree(GetParam().tree), GetParam().pid);
}

// Only the node marked focused counts, whether it is tiled, floating or nested inside a container,
// and its "shell" does not change the answer. Five trees give nullopt: a focused workspace with no
// windows, no focused node, a focused node with pid 0, text that is not JSON, and a pid of
// 9999999999, which is larger than int32_t's 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Trees, CompositorFocusTest,
    ::testing::Values(
        TreeCase{"TiledWindow",
                 treeWith(R"("nodes":[{"id":5,"type":"con","focused":false,"pid":100},
                   {"id":6,"type":"con","focused":true,"pid":200,"shell":"xdg_shell"}],
                   "floating_nodes":[])"),
                 200},
        TreeCase{"FloatingWindow",
                 treeWith(R"("nodes":[{"id":5,"type":"con","focused":false,"pid":100}],
                   "floating_nodes":[{"id":7,"type":"floating_con","focused":true,"pid":300}])"),
                 300},
        TreeCase{"XwaylandWindow",
                 treeWith(R"("nodes":[{"id":8,"type":"con","focused":true,"pid":400,
                   "shell":"xwayland"}])"),
                 400},
        TreeCase{"NestedContainer",
                 treeWith(R"("nodes":[{"id":9,"type":"con","focused":false,"nodes":[
                   {"id":10,"type":"con","focused":true,"pid":500}]}])"),
                 500},
        TreeCase{"EmptyWorkspaceFocused", treeWith(R"("nodes":[])", true), std::nullopt},
        TreeCase{"NothingFocused",
                 treeWith(R"("nodes":[{"id":5,"type":"con","focused":false,"pid":100}])"),
                 std::nullopt},
        TreeCase{"FocusedWithoutAProcess",
                 treeWith(R"("nodes":[{"id":5,"type":"con","focused":true,"pid":0}])"),
                 std::nullopt},
        TreeCase{"NotATree", "not json", std::nullopt},
        TreeCase{"ProcessOutOfRange",
                 treeWith(R"("nodes":[{"id":5,"type":"con","focused":true,"pid":9999999999}])"),
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Pairs a sway event type and its JSON payload with whether focusMoved should report a move.
struct EventCase {
  const char* name;
  desktop::sway::Message event;
  std::string payload;
  bool moved;
};

class FocusEventTest : public ::testing::TestWithParam<EventCase> {};

// The answer is read from the event type together with the payload's "change" and its contents, as
// the rows vary them.
TEST_P(FocusEventTest, SaysWhetherTheFocusMoved) {
  EXPECT_EQ(desktop::sway::focusMoved(GetParam().event, GetParam().payload), GetParam().moved);
}

using desktop::sway::Message;

// For both window and workspace events, a "focus" change counts as a move, while "title", "new"
// and "init" do not. A payload that cannot be parsed, or that names no change, also counts as a
// move, so doubt is answered as a move.
INSTANTIATE_TEST_SUITE_P(
    Events, FocusEventTest,
    ::testing::Values(
        EventCase{"AnotherWindowFocused", Message::kWindowEvent,
                  R"({"change":"focus","container":{"id":7,"pid":200,"focused":true}})", true},
        EventCase{"AWorkspaceFocused", Message::kWorkspaceEvent,
                  R"({"change":"focus","current":{"id":9},"old":{"id":4}})", true},
        EventCase{"ATitleChanged", Message::kWindowEvent,
                  R"({"change":"title","container":{"id":5,"pid":100}})", false},
        EventCase{"AWindowOpenedWithoutTheFocus", Message::kWindowEvent,
                  R"({"change":"new","container":{"id":8,"pid":300}})", false},
        EventCase{"AWorkspaceMade", Message::kWorkspaceEvent, R"({"change":"init"})", false},
        // What cannot be read may have been a move.
        EventCase{"Unreadable", Message::kWindowEvent, "{\"change\":", true},
        EventCase{"NoChangeNamed", Message::kWindowEvent, R"({"container":{}})", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
