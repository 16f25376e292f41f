#include "desktop/linux/input_method/ibus_commit.h"

#include "desktop/linux/input_method/ibus_panel.h"
#include "text/unicode.h"

namespace desktop::input_method {
namespace {

// IBus names the focused context and its content type as soon as the name is taken (within a
// few milliseconds); one that has not by then is not relied on.
constexpr std::chrono::milliseconds kToldWait{250};
// A change of focus the application has sent and IBus not yet passed on shows within this.
constexpr std::chrono::milliseconds kQuiet{20};

}  // namespace

Committed commitThroughIBus(std::u16string_view text, const std::optional<std::string>& captured,
                            const std::function<bool()>& targetHolds) {
  if (!captured) return Committed::kNotThisWay;
  const std::unique_ptr<IBusPanelExtension> panel = IBusPanelExtension::take();
  if (!panel) return Committed::kNotThisWay;
  switch (commitWay(panel->focus(kToldWait, kQuiet), captured)) {
    case CommitWay::kNotThisWay:
      return Committed::kNotThisWay;
    case CommitWay::kRefuse:
      return Committed::kRefused;
    case CommitWay::kCommit:
      break;
  }
  if (!targetHolds()) return Committed::kTargetChanged;
  return panel->commit(text::toUtf8(text)) ? Committed::kSent : Committed::kNotThisWay;
}

}  // namespace desktop::input_method
