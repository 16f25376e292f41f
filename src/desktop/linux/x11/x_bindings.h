// The X keymap as typing uses it: which characters have keys of their own on the plain or shifted
// level of the first layout group, and spare keycodes (ones without symbols) that other
// characters are bound to, each as a one-level key that neither a modifier nor a layout group
// changes, for the time they are typed. A batch's bindings go in one change of the keymap and are
// given back in one. They are recorded on the root window before the keymap changes, so that
// bindings a killed process left behind are reclaimed by the next one to start. On the GLib
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "desktop/linux/x11/x_display.h"

namespace desktop::x11 {

// One press of a key: its keycode, and whether Shift goes with it.
struct Key {
  uint8_t keycode;
  bool shift;
};

class XBindings {
 public:
  explicit XBindings(XDisplay& display) : display_(display) {}

  // Reads the keymap: the keys of the first group, and the spare keycodes.
  void readKeymap();
  bool hasOwnKey(char32_t character) const;
  std::size_t spareKeycodes() const { return spare_.size(); }
  // The keycode of the Shift key the shifted levels are typed with; 0 where there is none.
  uint8_t shiftKeycode() const { return shiftKeycode_; }

  enum class Change { kUnchanged, kChanged, kFailed };
  // Binds the characters in `bound` that are not bound yet, to keycodes `bound` does not hold.
  Change bind(const std::vector<char32_t>& bound);
  // The keys of `characters`, each with its own key or bound; none where one is neither.
  std::optional<std::vector<Key>> keysOf(std::u32string_view characters) const;
  // Gives every spare keycode this process bound its empty mapping back.
  void restore();
  // Gives back bindings that processes which have ended recorded, where they are still exactly
  // what was recorded.
  void reclaimAbandoned();

 private:
  bool change(const std::vector<std::pair<uint8_t, unsigned long>>& changes);
  void record(const std::map<uint8_t, unsigned long>& bindings);

  XDisplay& display_;
  uint8_t shiftKeycode_ = 0;
  std::map<unsigned long, Key> own_;        // keysyms the keymap has keys for
  std::vector<uint8_t> spare_;              // keycodes without symbols
  std::map<uint8_t, unsigned long> bound_;  // what this process has bound to them
};

}  // namespace desktop::x11
