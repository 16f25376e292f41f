// Typing a text into one control as key presses, for controls that take no text directly. The
// text goes in small batches; before every batch the job makes sure the control still has the
// focus and shows exactly what the earlier batches should have made of it, and it stops for good
// at the first doubt. Each backend supplies the `KeyOutput` that presses its keys and the
// `TypedControl` that reads the control back; the job decides when, and how much.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop.h"

namespace desktop::typing {

// Few enough characters that a focus change the checks cannot see costs little.
constexpr std::size_t kMaxBatchLength = 32;
// A batch the control has not shown by then is given up, and the job with it.
constexpr std::chrono::milliseconds kStall{2000};
// Keys the user still holds (the hot key that triggered the parent): waited for this long, then
// the job stops rather than type through them.
constexpr std::chrono::milliseconds kKeysHeldWait{1000};
// How often a job looks again while it waits.
constexpr std::chrono::milliseconds kPollInterval{2};

// Whether typing can produce every character literally: no control character (a tab would move
// the focus, a backspace delete the user's text), and a line break only where the control has
// several lines.
bool typeable(std::u32string_view text, bool multiLine);

struct Batch {
  std::size_t length = 0;       // characters from the job's position on
  std::vector<char32_t> bound;  // those that need a key bound for them, each once, in first use
};

// The longest run from `from` on of at most `maxLength` characters whose characters without a
// key of their own fit in `spareKeys` bindings. Length 0: the next character cannot be typed.
template <typename HasOwnKey>
Batch nextBatch(std::u32string_view text, std::size_t from, HasOwnKey hasOwnKey,
                std::size_t spareKeys, std::size_t maxLength = kMaxBatchLength) {
  Batch batch;
  for (std::size_t i = from; i < text.size() && batch.length < maxLength; ++i) {
    const char32_t c = text[i];
    if (!hasOwnKey(c)) {
      bool bound = false;
      for (const char32_t b : batch.bound) bound = bound || b == c;
      if (!bound) {
        if (batch.bound.size() == spareKeys) break;
        batch.bound.push_back(c);
      }
    }
    ++batch.length;
  }
  return batch;
}

// Where typed keys go: the X server's synthetic keyboard, a compositor's virtual one, or the
// simulated desktop's. The job decides what to type and when; an output presses the keys.
class KeyOutput {
 public:
  virtual ~KeyOutput() = default;
  // Reads whatever the output needs before a text (the keymap).
  virtual void beginText() {}
  // Whether the character has a key of its own; any other is bound for the time it is typed.
  virtual bool hasOwnKey(char32_t character) const = 0;
  // How many characters without a key of their own one batch may bind (0: none can be typed).
  virtual std::size_t spareKeys() const = 0;
  // Whether the user holds a key or a modifier that would change what the keys type.
  virtual bool keysHeld() = 0;
  // Whether keys pressed now would go to process `pid`, as far as this output can tell.
  virtual bool reaches(Pid pid) = 0;
  // Binds `bound` in one change of the keymap, keeping what is bound already. An application
  // learns of a changed keymap in its own time (Chromium on X11 reads it on a connection of its
  // own, apart from the keys), so a key that needs the change is pressed only once the
  // application has answered a call made after it.
  enum class Bound { kUnchanged, kChanged, kNo };
  virtual Bound bind(const std::vector<char32_t>& bound) = 0;
  // Presses the keys of `characters`, every one of which has its own key or is bound, provided
  // the keys go to process `pid`. Where nothing was pressed, whether the keys would have gone
  // elsewhere (the focus is moving: another window has it, or the user clicked) or could not be
  // made. `kSentFocusMoved`: pressed, but the server says its focus moved between the check and
  // the keys, so they may have gone elsewhere: nothing more may be typed.
  enum class Pressed { kYes, kFocusElsewhere, kNo, kSentFocusMoved };
  virtual Pressed press(Pid pid, std::u32string_view characters) = 0;
  // Gives back every binding and keyboard state that typing changed.
  virtual void restore() = 0;
  // Whether the keys reach the application as a compositor's key events (Wayland), which the
  // application turns into characters itself, rather than through an X server.
  virtual bool throughCompositor() const { return false; }
  // How many of the characters from here one batch may carry at most (a commit of a whole piece
  // of text is bounded by the size of one message).
  virtual std::size_t fits(std::u32string_view rest) const { return rest.size(); }
};

// The control a job types into, as the desktop reads it.
class TypedControl {
 public:
  virtual ~TypedControl() = default;
  // Whether its application is in front and the control focused in it.
  virtual bool focusHolds() = 0;
  // Whether it shows its value with the first `typed` characters of the text in place of the
  // selection, the caret after them, and nothing else changed.
  virtual bool shows(std::size_t typed) = 0;
};

// How fast a job may go for one application under one input method.
struct Pace {
  // 1 types a key at a time, each once the control shows the one before.
  std::size_t mostPerBatch = kMaxBatchLength;
  // How long the keys wait after a keymap change, for an input method between the keys and the
  // application that takes the change up in its own time.
  std::chrono::milliseconds afterKeymapChange{0};
  // A batch the control has not shown by then is given up, and the job with it.
  std::chrono::milliseconds stall = kStall;
};

class TypingJob {
 public:
  enum class End { kRunning, kDone, kFocusLost, kStalled, kKeysHeld, kCannotPress, kStopped };

  TypingJob(std::u32string text, Pid pid, KeyOutput& keys, TypedControl& control, Pace pace = {})
      : text_(std::move(text)), pid_(pid), keys_(keys), control_(control), pace_(pace) {}
  TypingJob(const TypingJob&) = delete;
  TypingJob& operator=(const TypingJob&) = delete;

  // Goes as far as it can at `now`: gives how long to wait before the next call, or none once the
  // job has ended (and restored what it changed).
  std::optional<std::chrono::nanoseconds> step(std::chrono::nanoseconds now);
  // Whether keys pressed are still on their way into the control. A job that ends meanwhile
  // (the process is ending) waits a little for them first: the application would otherwise take
  // them whenever it gets to them, wherever its focus is by then.
  bool batchInFlight();
  // Ends the job at once.
  void stop();

  End end() const { return end_; }
  std::size_t typed() const { return done_; }
  // Whether any key has been pressed.
  bool pressedAny() const { return sent_ > 0; }

 private:
  std::optional<std::chrono::nanoseconds> finish(End end);

  std::u32string text_;
  Pid pid_;
  KeyOutput& keys_;
  TypedControl& control_;
  Pace pace_;
  std::size_t done_ = 0;  // characters the control has shown
  std::size_t sent_ = 0;  // characters pressed
  std::chrono::nanoseconds stallsAt_{0};
  std::optional<std::chrono::nanoseconds> releaseBy_;
  End end_ = End::kRunning;
};

}  // namespace desktop::typing
