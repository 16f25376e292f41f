// Typing steps on the GLib thread, on the steady clock; the thread that waits for them blocks on
// a condition variable.
#pragma once

#include <condition_variable>
#include <mutex>

#include "desktop/linux/glib/glib_thread.h"
#include "desktop/typing_runner.h"

namespace desktop::glib {

class GlibTypingLoop : public typing::TypingLoop {
 public:
  explicit GlibTypingLoop(GlibThread& thread) : thread_(thread) {}

  std::chrono::nanoseconds now() override;
  void schedule(std::chrono::nanoseconds wait, std::function<void()> step) override;
  void waitUntil(const std::function<bool()>& done) override;
  void changed() override;
  void pause(std::chrono::nanoseconds duration) override;

 private:
  GlibThread& thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace desktop::glib
