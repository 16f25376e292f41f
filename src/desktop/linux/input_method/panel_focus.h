// What IBus tells the client that holds its panel extension's name about the input context with
// the focus, and whether a text committed there can be taken to reach the control checked before.
// IBus says which context has the focus but not whose it is. So the context must be the one IBus
// had focused when the target was captured, with the target's window in front (an application's
// context keeps its path while it lives; another application's never has it), and the caller
// makes sure that the window with the X input focus, and the control with the accessibility
// focus, are still the target's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace desktop::input_method {

struct ContentType {
  uint32_t purpose = 0;
  uint32_t hints = 0;
};

struct PanelFocus {
  std::string context;  // the object path of the context IBus named first; empty: none
  std::optional<ContentType> contentType;
  bool moved = false;  // the focus went out, or to another context, while the panel listened
};

enum class CommitWay {
  kCommit,      // commit into the focused context
  kNotThisWay,  // nothing committed; another way may write
  kRefuse,      // nothing written, by any way: the focused control takes a password or a PIN
};

// `captured`: the context IBus had focused when the capture began; none where it did not say.
CommitWay commitWay(const PanelFocus& focus, const std::optional<std::string>& captured);

}  // namespace desktop::input_method
