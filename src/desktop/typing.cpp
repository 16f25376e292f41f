#include "desktop/typing.h"

#include <algorithm>

namespace desktop::typing {

bool typeable(std::u32string_view text, bool multiLine) {
  for (const char32_t c : text) {
    if (c == U'\n' && multiLine) continue;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;  // half of a pair: no key types it
  }
  return true;
}

std::optional<std::chrono::nanoseconds> TypingJob::step(std::chrono::nanoseconds now) {
  if (end_ != End::kRunning) return std::nullopt;
  bool confirmed = false;
  if (sent_ > done_) {
    // The keymap may change again only once the control has taken the batch bound to it.
    if (!control_.shows(sent_)) {
      if (now >= stallsAt_) return finish(End::kStalled);
      return kPollInterval;
    }
    done_ = sent_;
    confirmed = true;
  }
  if (done_ == text_.size()) return finish(End::kDone);
  if (keys_.keysHeld()) {
    if (!releaseBy_) releaseBy_ = now + kKeysHeldWait;
    if (now >= *releaseBy_) return finish(End::kKeysHeld);
    return kPollInterval;
  }
  releaseBy_.reset();
  const std::u32string_view rest(text_);
  const Batch batch = nextBatch(
      rest, done_, [this](char32_t c) { return keys_.hasOwnKey(c); }, keys_.spareKeys(),
      std::min(pace_.mostPerBatch, keys_.fits(rest.substr(done_))));
  if (batch.length == 0) return finish(End::kCannotPress);
  // Bound before the checks, so that the control's read-back is also the application's answer
  // after the keymap changed.
  const KeyOutput::Bound bound = keys_.bind(batch.bound);
  if (bound == KeyOutput::Bound::kNo) return finish(End::kCannotPress);
  // The next step finds the bindings made (unchanged then) and reads the control back before
  // it types.
  if (bound == KeyOutput::Bound::kChanged && pace_.afterKeymapChange.count() > 0) {
    return pace_.afterKeymapChange;
  }
  const bool readBack = !confirmed || bound == KeyOutput::Bound::kChanged;
  if (!keys_.reaches(pid_) || !control_.focusHolds() || (readBack && !control_.shows(done_)))
    return finish(End::kFocusLost);
  switch (keys_.press(pid_, rest.substr(done_, batch.length))) {
    case KeyOutput::Pressed::kYes:
      break;
    case KeyOutput::Pressed::kFocusElsewhere:
      return finish(End::kFocusLost);
    case KeyOutput::Pressed::kNo:
      return finish(End::kCannotPress);
    case KeyOutput::Pressed::kSentFocusMoved:
      sent_ = done_ + batch.length;
      return finish(End::kFocusLost);
  }
  sent_ = done_ + batch.length;
  stallsAt_ = now + pace_.stall;
  return kPollInterval;
}

bool TypingJob::batchInFlight() {
  if (end_ != End::kRunning || sent_ == done_) return false;
  if (!control_.shows(sent_)) return true;
  done_ = sent_;
  return false;
}

void TypingJob::stop() {
  if (end_ == End::kRunning) finish(End::kStopped);
}

std::optional<std::chrono::nanoseconds> TypingJob::finish(End end) {
  end_ = end;
  keys_.restore();
  return std::nullopt;
}

}  // namespace desktop::typing
