// The tests' keyboard on KWin, whose seat has none of its own in a headless session: keys sent
// through KWin's fake-input protocol, which KWin handles as a user's own keys (its keymap, its
// focus). KWin offers that protocol only to a program a desktop file names, so the private KDE
// session names this one (tools/desktop_session.py --kde).
//
//   kwin_keys key ctrl+Home     presses the modifiers, then the key, and lets them go in reverse
//   kwin_keys type hunter2      each character as its key on the US layout (ASCII letters,
//                               digits and a few signs)
//   kwin_keys hold shift        presses the keys and holds them until the program is ended
//                               (SIGTERM), as a user holds a hot key
//
// Exits 2 on a key it does not know, 3 when KWin does not offer the protocol to it.
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The requests of KWin's fake-input protocol, in their order on the wire (version 4 adds keys).
const wl_interface* noTypes[] = {nullptr, nullptr};
const wl_message fakeInputRequests[] = {
    {"authenticate", "ss", noTypes}, {"pointer_motion", "ff", noTypes},
    {"button", "uu", noTypes},       {"axis", "uf", noTypes},
    {"touch_down", "2uff", noTypes}, {"touch_motion", "2uff", noTypes},
    {"touch_up", "2u", noTypes},     {"touch_cancel", "2", noTypes},
    {"touch_frame", "2", noTypes},   {"pointer_motion_absolute", "3ff", noTypes},
    {"keyboard_key", "4uu", noTypes}};
const wl_interface fakeInputInterface = {"org_kde_kwin_fake_input", 4, 11,
                                         fakeInputRequests,         0, nullptr};
enum : uint32_t { kAuthenticate = 0, kKeyboardKey = 10 };

struct Key {
  uint32_t code;
  bool shifted;
};

const std::map<std::string, uint32_t>& namedKeys() {
  static const std::map<std::string, uint32_t> keys = {
      {"ctrl", KEY_LEFTCTRL},  {"shift", KEY_LEFTSHIFT},
      {"alt", KEY_LEFTALT},    {"super", KEY_LEFTMETA},
      {"Home", KEY_HOME},      {"End", KEY_END},
      {"Up", KEY_UP},          {"Down", KEY_DOWN},
      {"Left", KEY_LEFT},      {"Right", KEY_RIGHT},
      {"Page_Up", KEY_PAGEUP}, {"Page_Down", KEY_PAGEDOWN},
      {"Return", KEY_ENTER},   {"Escape", KEY_ESC},
      {"Tab", KEY_TAB},        {"BackSpace", KEY_BACKSPACE},
      {"Delete", KEY_DELETE},  {"space", KEY_SPACE}};
  return keys;
}

// A character's key on the US layout.
bool keyOf(char c, Key& key) {
  static const char* const rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const uint32_t rowStarts[] = {KEY_Q, KEY_A, KEY_Z};
  const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (int row = 0; row < 3; ++row) {
    if (const char* at = std::strchr(rows[row], lower); at != nullptr && lower != '\0') {
      key = {rowStarts[row] + static_cast<uint32_t>(at - rows[row]), lower != c};
      return true;
    }
  }
  if (c >= '1' && c <= '9') {
    key = {KEY_1 + static_cast<uint32_t>(c - '1'), false};
    return true;
  }
  static const std::map<char, Key> signs = {{'0', {KEY_0, false}},     {' ', {KEY_SPACE, false}},
                                            {'-', {KEY_MINUS, false}}, {'.', {KEY_DOT, false}},
                                            {',', {KEY_COMMA, false}}, {'/', {KEY_SLASH, false}},
                                            {'!', {KEY_1, true}},      {'?', {KEY_SLASH, true}},
                                            {'_', {KEY_MINUS, true}},  {'\n', {KEY_ENTER, false}}};
  const auto found = signs.find(c);
  if (found == signs.end()) return false;
  key = found->second;
  return true;
}

struct Connection {
  wl_display* display = nullptr;
  wl_proxy* registry = nullptr;
  wl_proxy* fakeInput = nullptr;

  ~Connection() {
    for (wl_proxy* proxy : {fakeInput, registry}) {
      if (proxy != nullptr) wl_proxy_destroy(proxy);
    }
    if (display != nullptr) wl_display_disconnect(display);
  }

  static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version) {
    auto* self = static_cast<Connection*>(data);
    if (self->fakeInput == nullptr && version >= 4 &&
        std::strcmp(interface, fakeInputInterface.name) == 0) {
      self->fakeInput =
          static_cast<wl_proxy*>(wl_registry_bind(registry, name, &fakeInputInterface, 4));
    }
  }
  static void globalRemove(void*, wl_registry*, uint32_t) {}

  void press(const std::vector<Key>& keys) {
    for (const Key& key : keys) {
      if (key.shifted) send(KEY_LEFTSHIFT, 1);
      send(key.code, 1);
      send(key.code, 0);
      if (key.shifted) send(KEY_LEFTSHIFT, 0);
    }
  }

  void chord(const std::vector<uint32_t>& codes) {
    hold(codes);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) send(*code, 0);
  }

  void hold(const std::vector<uint32_t>& codes) {
    for (const uint32_t code : codes) send(code, 1);
  }

  // Each key on its own round trip: KWin takes a burst of them as one, and a client then sees
  // a press and its release together.
  void send(uint32_t code, uint32_t state) {
    wl_proxy_marshal_flags(fakeInput, kKeyboardKey, nullptr, 4, 0, code, state);
    wl_display_roundtrip(display);
  }
};

int usage() {
  std::fputs("usage: kwin_keys key COMBO | kwin_keys type TEXT | kwin_keys hold COMBO\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  const std::string command = argv[1];
  const std::string what = argv[2];
  std::vector<uint32_t> chord;
  std::vector<Key> typed;
  if (command == "key" || command == "hold") {
    size_t from = 0;
    while (true) {
      const size_t plus = what.find('+', from);
      const std::string name = what.substr(from, plus == std::string::npos ? plus : plus - from);
      Key key{};
      if (const auto named = namedKeys().find(name); named != namedKeys().end()) {
        chord.push_back(named->second);
      } else if (name.size() == 1 && keyOf(name[0], key) && !key.shifted) {
        chord.push_back(key.code);
      } else {
        std::fprintf(stderr, "kwin_keys: no key %s\n", name.c_str());
        return 2;
      }
      if (plus == std::string::npos) break;
      from = plus + 1;
    }
  } else if (command == "type") {
    for (const char c : what) {
      Key key{};
      if (!keyOf(c, key)) {
        std::fprintf(stderr, "kwin_keys: no key for %c\n", c);
        return 2;
      }
      typed.push_back(key);
    }
  } else {
    return usage();
  }

  Connection c;
  c.display = wl_display_connect(nullptr);
  if (c.display == nullptr) return 3;
  static const wl_registry_listener listener = {Connection::global, Connection::globalRemove};
  c.registry = reinterpret_cast<wl_proxy*>(wl_display_get_registry(c.display));
  wl_registry_add_listener(reinterpret_cast<wl_registry*>(c.registry), &listener, &c);
  wl_display_roundtrip(c.display);
  if (c.fakeInput == nullptr) {
    std::fputs("kwin_keys: KWin offers no fake input to this program\n", stderr);
    return 3;
  }
  wl_proxy_marshal_flags(c.fakeInput, kAuthenticate, nullptr, 4, 0, "selection-bridge tests",
                         "the tests' keyboard");
  if (command == "key") {
    c.chord(chord);
  } else if (command == "hold") {
    // KWin lets go of a fake device's keys when its client goes.
    c.hold(chord);
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    int signal = 0;
    sigwait(&ending, &signal);
  } else {
    c.press(typed);
  }
  return wl_display_get_error(c.display) == 0 ? 0 : 3;
}
