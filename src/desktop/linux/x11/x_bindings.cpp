/*
 * Keeps the view of the X keymap that typing needs, and lends spare keycodes to characters while a
 * text is typed. readKeymap fills own_ with keysyms on the first group's plain or Shift level,
 * fills spare_ with keycodes from 9 up that have no groups, and finds the Shift key. bind gives
 * characters missing from bound_ spare keycodes, records the planned map on the root window, then
 * applies it through change in one XKB map change. keysOf turns characters into presses from own_
 * first, then bound_, and restore and reclaimAbandoned empty keycodes through change with
 * NoSymbol.
 */
#include "desktop/linux/x11/x_bindings.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "desktop/linux/keysyms.h"
#include "desktop/linux/x11/x_properties.h"

namespace desktop::x11 {
namespace {

// The process id follows this prefix, and reclaimAbandoned parses it back to tell whether the
// property's writer still runs.
constexpr char kRecordPrefix[] = "_SELECTION_BRIDGE_KEYS_";
// Keycode 8 stands for "no key" in the evdev numbering that most clients assume.
constexpr int kLowestSpareKeycode = 9;

// Frees a map from XkbGetMap with all its components, so every early return in the callers
// releases it.
struct KeyboardDeleter {
  void operator()(XkbDescPtr xkb) const {
    if (xkb != nullptr) XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
  }
};
using KeyboardPtr = std::unique_ptr<XkbDescRec, KeyboardDeleter>;

// Asks only for key types and symbols, the parts readKeymap reads and change edits; null when the
// request fails.
KeyboardPtr keyboardMap(Display* display) {
  return KeyboardPtr(XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
}

// Signal 0 sends nothing and only checks that the process exists; EPERM means it exists under
// another user, so it counts as alive. Zero or negative ids count as ended, so a name whose number
// does not parse is reclaimed.
bool processAlive(long pid) {
  return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

// Everything is cleared first, so a failed read leaves no keys or spare keycodes rather than stale
// ones.
void XBindings::readKeymap() {
  own_.clear();
  spare_.clear();
  shiftKeycode_ = 0;
  if (!display_.available()) return;
  const KeyboardPtr xkb = keyboardMap(display_.get());
  if (!xkb) return;
  // Plain level first, then Shift: emplace keeps the first key found for a keysym, so a plain key
  // always wins over a shifted one, and within one level the lowest keycode wins.
  for (const unsigned mods : {0u, static_cast<unsigned>(ShiftMask)}) {
    for (int k = xkb->min_key_code; k <= xkb->max_key_code; ++k) {
      const auto keycode = static_cast<uint8_t>(k);
      if (XkbKeyNumGroups(xkb.get(), k) == 0) {
        // Spare keycodes are gathered in the plain pass only, so each appears once in spare_.
        if (mods == 0 && k >= kLowestSpareKeycode) spare_.push_back(keycode);
        continue;
      }
      // What the first group gives with no modifier, then with Shift: typing clears the locked
      // modifiers and the locked group, so nothing else applies.
      unsigned consumed = 0;
      KeySym keysym = NoSymbol;
      if (XkbTranslateKeyCode(xkb.get(), keycode, mods, &consumed, &keysym) && keysym != NoSymbol) {
        own_.emplace(keysym, Key{keycode, mods != 0});
        // The first keycode whose plain level is Shift_L is the one press holds down for shifted
        // keys.
        if (mods == 0 && keysym == XK_Shift_L && shiftKeycode_ == 0) shiftKeycode_ = keycode;
      }
    }
  }
  if (shiftKeycode_ == 0) {
    // Without a Shift key, shifted symbols go through spare keycodes like any other.
    for (auto it = own_.begin(); it != own_.end();) {
      it = it->second.shift ? own_.erase(it) : std::next(it);
    }
  }
}

bool XBindings::hasOwnKey(char32_t character) const {
  return own_.count(keysymFor(character)) != 0;
}

// Example: spare_ {200, 201, 202}, bound_ {200: a, 201: b}, bound {b, c}. b keeps 201, so kept is
// {201}; c takes 200, the first spare not kept, replacing a, and after is {200: c, 201: b}.
XBindings::Change XBindings::bind(const std::vector<char32_t>& bound) {
  if (!display_.available()) return Change::kFailed;
  // Keep what is bound already; give the other characters keycodes this batch does not need.
  std::vector<uint8_t> kept;
  std::vector<unsigned long> unplaced;
  for (const char32_t c : bound) {
    const unsigned long keysym = keysymFor(c);
    bool placed = false;
    // Every binding is scanned, not just the first match, so a keysym held on several keycodes
    // keeps all of them.
    for (const auto& [keycode, held] : bound_) {
      if (held == keysym) {
        kept.push_back(keycode);
        placed = true;
      }
    }
    if (!placed) unplaced.push_back(keysym);
  }
  // With nothing to bind, an empty batch included, neither the keymap nor the record is touched.
  if (unplaced.empty()) return Change::kUnchanged;
  std::vector<std::pair<uint8_t, unsigned long>> changes;
  std::size_t next = 0;
  for (const unsigned long keysym : unplaced) {
    while (next < spare_.size() &&
           std::find(kept.begin(), kept.end(), spare_[next]) != kept.end()) {
      ++next;
    }
    // More unplaced characters than free spare keycodes fails before anything is recorded or
    // changed.
    if (next == spare_.size()) return Change::kFailed;
    changes.emplace_back(spare_[next], keysym);
    ++next;
  }
  std::map<uint8_t, unsigned long> after = bound_;
  for (const auto& [keycode, keysym] : changes) after[keycode] = keysym;
  // Recorded before the keymap changes, so that no binding of ours ever goes unrecorded.
  record(after);
  if (!change(changes)) return Change::kFailed;
  // bound_ takes the new map only once the server accepted the change.
  bound_ = std::move(after);
  // Waits for the server, so the new map is in place before any key is pressed.
  XSync(display_.get(), False);
  return Change::kChanged;
}

// A bound keycode is pressed without Shift, as its key has a single level. One character with
// neither kind of key makes the whole answer none.
std::optional<std::vector<Key>> XBindings::keysOf(std::u32string_view characters) const {
  std::vector<Key> keys;
  for (const char32_t c : characters) {
    const unsigned long keysym = keysymFor(c);
    if (const auto own = own_.find(keysym); own != own_.end()) {
      keys.push_back(own->second);
      continue;
    }
    const auto spare = std::find_if(bound_.begin(), bound_.end(),
                                    [keysym](const auto& b) { return b.second == keysym; });
    if (spare == bound_.end()) return std::nullopt;
    keys.push_back(Key{spare->first, false});
  }
  return keys;
}

// Edits a fresh copy of the server's map. NoSymbol empties a keycode by giving it no groups; any
// other keysym makes group 1 one-level with that single symbol. All edits go to the server in one
// XkbChangeMap.
bool XBindings::change(const std::vector<std::pair<uint8_t, unsigned long>>& changes) {
  const KeyboardPtr xkb = keyboardMap(display_.get());
  if (!xkb) return false;
  XkbMapChangesRec mapChanges;
  std::memset(&mapChanges, 0, sizeof mapChanges);
  // Starts beyond both ends, so the first edited keycode sets each of them.
  int lowest = 255, highest = 0;
  for (const auto& [keycode, keysym] : changes) {
    if (keysym == NoSymbol) {
      if (XkbChangeTypesOfKey(xkb.get(), keycode, 0, XkbGroup1Mask, nullptr, &mapChanges) !=
          Success) {
        return false;
      }
    } else {
      // Every slot is one-level, though XkbGroup1Mask means only group 1 is changed.
      int types[XkbNumKbdGroups] = {XkbOneLevelIndex, XkbOneLevelIndex, XkbOneLevelIndex,
                                    XkbOneLevelIndex};
      if (XkbChangeTypesOfKey(xkb.get(), keycode, 1, XkbGroup1Mask, types, &mapChanges) !=
          Success) {
        return false;
      }
      KeySym* syms = XkbResizeKeySyms(xkb.get(), keycode, 1);
      if (syms == nullptr) return false;
      syms[0] = keysym;
    }
    lowest = std::min<int>(lowest, keycode);
    highest = std::max<int>(highest, keycode);
  }
  // The sent range covers both the edited keycodes and whatever the XKB calls marked. Example:
  // edits at 200 and 205 with 198..200 marked give 198..205, so num_key_syms is 8.
  if (mapChanges.num_key_syms > 0) {
    lowest = std::min<int>(lowest, mapChanges.first_key_sym);
    highest = std::max<int>(highest, mapChanges.first_key_sym + mapChanges.num_key_syms - 1);
  }
  mapChanges.changed |= XkbKeySymsMask;
  mapChanges.first_key_sym = static_cast<KeyCode>(lowest);
  mapChanges.num_key_syms = static_cast<unsigned char>(highest - lowest + 1);
  return XkbChangeMap(display_.get(), xkb.get(), &mapChanges);
}

// Replaces this process's property with flat keycode, keysym pairs, the layout reclaimAbandoned
// reads back two values at a time; an empty map deletes the property.
void XBindings::record(const std::map<uint8_t, unsigned long>& bindings) {
  Display* display = display_.get();
  const std::string name = kRecordPrefix + std::to_string(getpid());
  const Atom atom = XInternAtom(display, name.c_str(), False);
  const Window root = DefaultRootWindow(display);
  if (bindings.empty()) {
    XDeleteProperty(display, root, atom);
    return;
  }
  std::vector<long> data;  // Xlib passes format-32 data as longs
  for (const auto& [keycode, keysym] : bindings) {
    data.push_back(keycode);
    data.push_back(static_cast<long>(keysym));
  }
  XChangeProperty(display, root, atom, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data()),
                  static_cast<int>(data.size()));
}

// Empties each keycode this process bound, then clears bound_ and deletes the record, whether or
// not the change succeeded.
void XBindings::restore() {
  if (bound_.empty() || !display_.available()) return;
  std::vector<std::pair<uint8_t, unsigned long>> changes;
  for (const auto& binding : bound_) changes.emplace_back(binding.first, NoSymbol);
  change(changes);
  bound_.clear();
  record(bound_);
}

// Walks the root window's properties that carry the record prefix, skipping those of other
// processes that still run. A recorded pair is emptied only where its keycode still has one group
// of width one holding the recorded keysym. All such keycodes go back in one change, and every
// property walked this way is deleted.
void XBindings::reclaimAbandoned() {
  if (!display_.available()) return;
  Display* display = display_.get();
  const Window root = DefaultRootWindow(display);
  int count = 0;
  std::unique_ptr<Atom, XFreeDeleter> atoms(XListProperties(display, root, &count));
  if (!atoms) return;
  const KeyboardPtr xkb = keyboardMap(display);
  std::vector<std::pair<uint8_t, unsigned long>> changes;
  for (int i = 0; i < count; ++i) {
    const Atom atom = atoms.get()[i];
    std::unique_ptr<char, XFreeDeleter> name(XGetAtomName(display, atom));
    if (!name || std::strncmp(name.get(), kRecordPrefix, sizeof kRecordPrefix - 1) != 0) continue;
    const long pid = std::strtol(name.get() + sizeof kRecordPrefix - 1, nullptr, 10);
    if (pid != getpid() && processAlive(pid)) continue;
    // At most 1024 items, 512 pairs; j + 1 < values.size() drops an odd last item.
    const std::vector<unsigned long> values = cardinals(display, root, atom, 1024);
    for (std::size_t j = 0; xkb && j + 1 < values.size(); j += 2) {
      const auto keycode = static_cast<int>(values[j]);
      // Out-of-range keycodes are skipped, which also keeps the XkbKey lookups below within the
      // map.
      if (keycode < xkb->min_key_code || keycode > xkb->max_key_code) continue;
      // Only what is still exactly the recorded binding: anything else is someone else's.
      if (XkbKeyNumGroups(xkb.get(), keycode) == 1 &&
          XkbKeyGroupWidth(xkb.get(), keycode, 0) == 1 &&
          XkbKeySymsPtr(xkb.get(), keycode)[0] == values[j + 1]) {
        changes.emplace_back(static_cast<uint8_t>(keycode), NoSymbol);
      }
    }
    XDeleteProperty(display, root, atom);
  }
  if (!changes.empty()) change(changes);
  XSync(display, False);
}

}  // namespace desktop::x11
