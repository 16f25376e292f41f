#include "desktop/simulated/virtual_loop.h"

#include <algorithm>

namespace desktop::simulated {

std::chrono::nanoseconds VirtualLoop::now() { return stepAt_ ? *stepAt_ : clock_; }

void VirtualLoop::schedule(std::chrono::nanoseconds wait, std::function<void()> step) {
  // A step asked for at once runs at once; later ones no sooner than the shortest wait on.
  const auto at = wait.count() == 0 ? now() : now() + std::max(wait, shortestWait);
  next_.emplace(at, std::move(step));
}

void VirtualLoop::runUntil(std::chrono::nanoseconds until) {
  if (happen) happen(until);
  while (next_ && next_->first <= until) {
    auto [at, step] = std::move(*next_);
    next_.reset();
    if (happen) happen(at);
    stepAt_ = at;
    step();
    stepAt_.reset();
    if (stepped) stepped();
  }
}

void VirtualLoop::waitUntil(const std::function<bool()>& done) {
  runUntil(clock_);
  while (!done() && next_) {
    clock_ = std::max(clock_, next_->first);
    runUntil(clock_);
  }
}

}  // namespace desktop::simulated
