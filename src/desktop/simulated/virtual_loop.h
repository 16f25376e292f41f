// Typing steps on a virtual clock, for the simulated desktop and the typing tests: no thread and
// no real time. A step runs when the clock passes its moment (`runUntil`, as a pause moves the
// clock on), or when someone waits, which is time passing: the clock moves on to each step in
// turn until what is waited for holds.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "desktop/typing_runner.h"

namespace desktop::simulated {

class VirtualLoop : public typing::TypingLoop {
 public:
  // The loop keeps the time in `clock`, which its owner may move on too.
  explicit VirtualLoop(std::chrono::nanoseconds& clock) : clock_(clock) {}

  // What happens in the world up to a moment (the user moves the focus), before the steps due
  // by then run.
  std::function<void(std::chrono::nanoseconds)> happen;
  // Told after each step.
  std::function<void()> stepped;
  // No step asked for later runs sooner than this after the one that asks.
  std::chrono::nanoseconds shortestWait{0};

  std::chrono::nanoseconds now() override;
  void schedule(std::chrono::nanoseconds wait, std::function<void()> step) override;
  void waitUntil(const std::function<bool()>& done) override;
  void changed() override {}
  void pause(std::chrono::nanoseconds duration) override { clock_ += duration; }

  // Runs the steps due by `until`.
  void runUntil(std::chrono::nanoseconds until);

 private:
  std::chrono::nanoseconds& clock_;
  std::optional<std::chrono::nanoseconds> stepAt_;  // while a step runs, its time
  std::optional<std::pair<std::chrono::nanoseconds, std::function<void()>>> next_;
};

}  // namespace desktop::simulated
