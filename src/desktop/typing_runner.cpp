#include "desktop/typing_runner.h"

namespace desktop::typing {

PostResult TypingRunner::type(std::u32string text, Pid pid, KeyOutput& keys,
                              std::unique_ptr<TypedControl> control, Pace pace) {
  waitUntilIdle();
  std::atomic<bool> started{false};
  bool unbindable = false;
  // Everything that touches the keyboard or the control runs where the steps run.
  loop_.schedule(std::chrono::nanoseconds(0), [&] {
    // Let go here too when refused: the control belongs to this thread.
    std::unique_ptr<TypedControl> owned = std::move(control);
    keys.beginText();
    // An output that can bind no key types only what has keys of its own: anything else is
    // refused before the first key, not half-way through.
    if (keys.spareKeys() == 0) {
      for (const char32_t c : text) unbindable = unbindable || !keys.hasOwnKey(c);
    }
    if (!unbindable) {
      control_ = std::move(owned);
      job_ = std::make_unique<TypingJob>(std::move(text), pid, keys, *control_, pace);
      pressed_ = false;
      running_ = true;
      step();
    }
    started = true;
    loop_.changed();
  });
  loop_.waitUntil([&] { return started && (!running_ || pressed_); });
  if (unbindable) return PostResult::kCannotBuild;
  if (pressed_) return PostResult::kPosted;
  // Ended before its first key: nothing was written.
  if (lastEnd_ == TypingJob::End::kFocusLost || lastEnd_ == TypingJob::End::kStopped) {
    return PostResult::kTargetChanged;
  }
  return PostResult::kCannotBuild;
}

void TypingRunner::step() {
  if (!job_) return;
  const auto wait = job_->step(loop_.now());
  if (job_->pressedAny()) pressed_ = true;
  if (!wait) {
    end();
    return;
  }
  loop_.schedule(*wait, [this] { step(); });
  loop_.changed();
}

void TypingRunner::end() {
  lastEnd_ = job_->end();
  job_.reset();
  control_.reset();
  running_ = false;
  loop_.changed();
}

void TypingRunner::waitUntilIdle() {
  loop_.waitUntil([this] { return !running_; });
}

void TypingRunner::stop(std::chrono::nanoseconds inFlightWait) {
  if (!job_) return;
  const auto giveUpAt = loop_.now() + inFlightWait;
  while (job_->batchInFlight() && loop_.now() < giveUpAt) {
    loop_.pause(kPollInterval);
  }
  job_->stop();
  end();
}

}  // namespace desktop::typing
