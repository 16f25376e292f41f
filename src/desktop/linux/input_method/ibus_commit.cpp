#include "desktop/linux/input_method/ibus_commit.h"

#include "text/unicode.h"

namespace desktop::input_method {
namespace {

// IBus names the focused context and its content type as soon as the name is taken (within a
// few milliseconds); one that has not by then is not relied on.
constexpr std::chrono::milliseconds kToldWait{250};
// A change of focus the application has sent and IBus not yet passed on shows within this.
constexpr std::chrono::milliseconds kQuiet{20};

}  // namespace

IBusCommit::Prepared IBusCommit::prepare(const std::optional<std::string>& captured,
                                         KeyboardFocus& focus) {
  if (!captured) return {};
  std::unique_ptr<IBusPanelExtension> panel = IBusPanelExtension::take();
  if (!panel) return {};
  switch (commitWay(panel->focus(kToldWait, kQuiet), captured)) {
    case CommitWay::kNotThisWay:
      return {};
    case CommitWay::kRefuse:
      return {nullptr, true};
    case CommitWay::kCommit:
      break;
  }
  return {std::unique_ptr<IBusCommit>(new IBusCommit(std::move(panel), focus)), false};
}

typing::KeyOutput::Pressed IBusCommit::press(Pid, std::u32string_view characters) {
  if (!panel_) return Pressed::kNo;
  const bool sent = panel_->commit(text::toUtf8(text::fromCodePoints(characters)));
  panel_.reset();
  return sent ? Pressed::kYes : Pressed::kNo;
}

}  // namespace desktop::input_method
