// A GLib main context of the caller's own, run only while the caller waits on it: GDBus delivers
// an object's calls and an operation's end in the context that was the thread's default when they
// were asked for, so they can be waited for without running whatever else the thread's loop holds.
#pragma once

#include <glib.h>

#include <chrono>

namespace desktop::glib {

// Makes `context` the thread's default for as long as it lives.
class ThreadDefault {
 public:
  explicit ThreadDefault(GMainContext* context) : context_(context) {
    g_main_context_push_thread_default(context_);
  }
  ~ThreadDefault() { g_main_context_pop_thread_default(context_); }
  ThreadDefault(const ThreadDefault&) = delete;
  ThreadDefault& operator=(const ThreadDefault&) = delete;

 private:
  GMainContext* context_;
};

// Runs `context` until `done()` holds or `end` has passed, idling briefly when nothing is ready.
template <typename Done>
void iterateUntil(GMainContext* context, std::chrono::steady_clock::time_point end, Done done) {
  while (!done() && std::chrono::steady_clock::now() < end) {
    if (!g_main_context_iteration(context, FALSE)) g_usleep(500);
  }
}

}  // namespace desktop::glib
