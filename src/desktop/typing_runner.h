// Runs one typing job at a time for a desktop, the simulated one and the Linux one alike: starts
// it, steps it when it asks to be stepped, and makes every other question to the desktop wait
// until it has ended (`afterTyping`), so that none reads a half-typed control or has its own keys
// interleave. Where its steps run, and on which clock, is the `TypingLoop`'s.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "desktop/desktop.h"
#include "desktop/typing.h"

namespace desktop::typing {

class TypingLoop {
 public:
  virtual ~TypingLoop() = default;
  // The clock the job's waits are measured on.
  virtual std::chrono::nanoseconds now() = 0;
  // Runs `step` once `wait` has passed, on the thread that runs every step.
  virtual void schedule(std::chrono::nanoseconds wait, std::function<void()> step) = 0;
  // Blocks the calling thread until `done` holds; steps go on meanwhile.
  virtual void waitUntil(const std::function<bool()>& done) = 0;
  // Wakes whoever waits: what their `done` reads has changed.
  virtual void changed() = 0;
  // Blocks the thread that runs the steps (the process is ending, and keys are on their way).
  virtual void pause(std::chrono::nanoseconds duration) = 0;
};

class TypingRunner {
 public:
  explicit TypingRunner(TypingLoop& loop) : loop_(loop) {}
  TypingRunner(const TypingRunner&) = delete;
  TypingRunner& operator=(const TypingRunner&) = delete;

  // Types `text` into `control` of process `pid` through `keys`, and answers once the first batch
  // is on its way, or the job has ended without a key pressed: refused (`kCannotBuild`) where the
  // keys cannot type the text or the user held keys throughout the wait, `kTargetChanged` where
  // the control lost the focus or changed first. The rest is typed while the caller goes on.
  // `pace` as the job takes it.
  PostResult type(std::u32string text, Pid pid, KeyOutput& keys,
                  std::unique_ptr<TypedControl> control, Pace pace = {});

  // Blocks until no text is being typed.
  void waitUntilIdle();

  // Every question to a desktop that types goes through here: it is answered once no text is
  // being typed.
  template <typename F>
  auto afterTyping(F&& question) -> std::invoke_result_t<F> {
    waitUntilIdle();
    return std::forward<F>(question)();
  }

  // Ends the typing in progress (the process is ending), once keys already pressed have reached
  // the control or `inFlightWait` has passed. On the thread that runs the steps.
  void stop(std::chrono::nanoseconds inFlightWait);

 private:
  void step();
  void end();

  TypingLoop& loop_;
  std::unique_ptr<TypedControl> control_;
  std::unique_ptr<TypingJob> job_;
  std::atomic<bool> running_{false};
  std::atomic<bool> pressed_{false};
  TypingJob::End lastEnd_ = TypingJob::End::kDone;  // how the last job ended
};

}  // namespace desktop::typing
