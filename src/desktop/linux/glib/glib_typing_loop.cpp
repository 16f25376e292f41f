#include "desktop/linux/glib/glib_typing_loop.h"

#include <thread>

namespace desktop::glib {

std::chrono::nanoseconds GlibTypingLoop::now() {
  return std::chrono::steady_clock::now().time_since_epoch();
}

void GlibTypingLoop::schedule(std::chrono::nanoseconds wait, std::function<void()> step) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  thread_.postAfter(static_cast<unsigned>(ms), std::move(step));
}

void GlibTypingLoop::waitUntil(const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, done);
}

void GlibTypingLoop::changed() {
  // Taken and let go, so that a waiter between its test and its wait cannot miss the change.
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

void GlibTypingLoop::pause(std::chrono::nanoseconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace desktop::glib
