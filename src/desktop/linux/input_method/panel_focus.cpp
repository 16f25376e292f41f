#include "desktop/linux/input_method/panel_focus.h"

namespace desktop::input_method {
namespace {

// The context IBus itself focuses while no client's has the focus (a window without a text
// control, or an application that does not speak to IBus). The daemon makes it before any client
// can connect, and numbers contexts from one. A text committed there reaches nobody.
constexpr const char* kDaemonsOwnContext = "/org/freedesktop/IBus/InputContext_1";

// IBus's input purposes for secrets.
constexpr uint32_t kPurposePassword = 8;
constexpr uint32_t kPurposePin = 9;

}  // namespace

CommitWay commitWay(const PanelFocus& focus, const std::optional<std::string>& captured) {
  // A context IBus did not finish describing, or one whose focus was moving, is not relied on.
  if (focus.context.empty() || focus.context == kDaemonsOwnContext || !focus.contentType ||
      focus.moved) {
    return CommitWay::kNotThisWay;
  }
  // Another context than at the capture: another application's (one whose window lost the focus
  // and has not said so to IBus yet, the parent's own, say), or the target's focus moved within
  // it to another control with a context of its own.
  if (focus.context != captured) return CommitWay::kNotThisWay;
  const uint32_t purpose = focus.contentType->purpose;
  if (purpose == kPurposePassword || purpose == kPurposePin) return CommitWay::kRefuse;
  return CommitWay::kCommit;
}

}  // namespace desktop::input_method
