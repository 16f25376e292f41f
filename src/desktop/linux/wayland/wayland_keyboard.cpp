#include "desktop/linux/wayland/wayland_keyboard.h"

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/linux/wayland/owned_fd.h"
#include "desktop/linux/wayland/seat_keymap.h"
#include "desktop/linux/wayland/wayland_keymap.h"
#include "desktop/typing.h"

namespace desktop::wayland {
namespace {

// The two interfaces of the virtual-keyboard protocol, as its requests go on the wire (neither
// has events). Request numbers are their order here.
extern const wl_interface virtualKeyboardInterface;

const wl_interface* createTypes[] = {&wl_seat_interface, &virtualKeyboardInterface};
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr};
const wl_message managerRequests[] = {{"create_virtual_keyboard", "on", createTypes}};
const wl_message keyboardRequests[] = {{"keymap", "uhu", noTypes},
                                       {"key", "uuu", noTypes},
                                       {"modifiers", "uuuu", noTypes},
                                       {"destroy", "", noTypes}};
const wl_interface managerInterface = {
    "zwp_virtual_keyboard_manager_v1", 1, 1, managerRequests, 0, nullptr};
const wl_interface virtualKeyboardInterface = {"zwp_virtual_keyboard_v1", 1, 4,
                                               keyboardRequests,          0, nullptr};

enum : uint32_t { kCreate = 0 };
enum : uint32_t { kKeymap = 0, kKey = 1, kModifiers = 2, kDestroy = 3 };
constexpr uint32_t kKeymapFormatXkbV1 = 1;
constexpr uint32_t kReleased = 0, kPressed = 1;

struct DisplayDeleter {
  void operator()(wl_display* display) const { wl_display_disconnect(display); }
};
struct ProxyDeleter {
  void operator()(wl_proxy* proxy) const { wl_proxy_destroy(proxy); }
};
struct KeyboardDeleter {
  void operator()(wl_proxy* keyboard) const {
    wl_proxy_marshal_flags(keyboard, kDestroy, nullptr, wl_proxy_get_version(keyboard),
                           WL_MARSHAL_FLAG_DESTROY);
  }
};

uint32_t milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

}  // namespace

struct WaylandKeyboard::Connection {
  // Declared in this order so that the objects go before the display they live on.
  std::unique_ptr<wl_display, DisplayDeleter> display;
  std::unique_ptr<wl_proxy, ProxyDeleter> registry;
  std::unique_ptr<wl_proxy, ProxyDeleter> seat;
  std::unique_ptr<wl_proxy, ProxyDeleter> manager;
  std::unique_ptr<wl_proxy, KeyboardDeleter> keyboard;
  std::vector<char32_t> keymap;  // the characters of the keymap the keyboard has now
  // The keymap the seat's keyboard had when the text began: the user's own, as a rule.
  std::string seatKeymap;

  bool upload(const std::string& text) {
    const OwnedFd fd(memfd_create("selection-bridge-keymap", MFD_CLOEXEC));
    if (fd.get() < 0 ||
        write(fd.get(), text.c_str(), text.size() + 1) != static_cast<ssize_t>(text.size() + 1)) {
      return false;
    }
    // The library passes a copy of the descriptor on. The virtual keyboard's modifiers are none,
    // whatever the user holds elsewhere.
    wl_proxy_marshal_flags(keyboard.get(), kKeymap, nullptr, 1, 0, kKeymapFormatXkbV1, fd.get(),
                           static_cast<uint32_t>(text.size() + 1));
    wl_proxy_marshal_flags(keyboard.get(), kModifiers, nullptr, 1, 0, 0u, 0u, 0u, 0u);
    return true;
  }

  static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t) {
    auto* self = static_cast<Connection*>(data);
    const auto bind = [&](const wl_interface* type) {
      return static_cast<wl_proxy*>(wl_registry_bind(registry, name, type, 1));
    };
    if (!self->seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
      self->seat.reset(bind(&wl_seat_interface));
    } else if (!self->manager && std::strcmp(interface, managerInterface.name) == 0) {
      self->manager.reset(bind(&managerInterface));
    }
  }
  static void globalRemove(void*, wl_registry*, uint32_t) {}

  bool healthy() const { return display && wl_display_get_error(display.get()) == 0; }
  // Sends what is queued and waits until the compositor has handled it.
  bool roundtrip() { return healthy() && wl_display_roundtrip(display.get()) >= 0; }
};

WaylandKeyboard::WaylandKeyboard(KeyboardFocus& focus) : focus_(focus) {}
WaylandKeyboard::~WaylandKeyboard() = default;

bool WaylandKeyboard::available() {
  if (connection_ && connection_->healthy()) return connection_->manager && connection_->seat;
  connection_.reset();
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || *name == '\0') return false;
  auto connection = std::make_unique<Connection>();
  connection->display.reset(wl_display_connect(nullptr));
  if (!connection->display) return false;
  static const wl_registry_listener listener = {Connection::global, Connection::globalRemove};
  connection->registry.reset(
      reinterpret_cast<wl_proxy*>(wl_display_get_registry(connection->display.get())));
  if (!connection->registry) return false;
  wl_registry_add_listener(reinterpret_cast<wl_registry*>(connection->registry.get()), &listener,
                           connection.get());
  if (!connection->roundtrip()) return false;
  connection_ = std::move(connection);
  return connection_->manager && connection_->seat;
}

std::size_t WaylandKeyboard::spareKeys() const {
  return std::min(kMostKeymapCharacters, typing::kMaxBatchLength);
}

bool WaylandKeyboard::reaches(Pid pid) { return focus_.keysReach(pid); }

typing::KeyOutput::Bound WaylandKeyboard::bind(const std::vector<char32_t>& bound) {
  if (!available()) return Bound::kNo;
  Connection& c = *connection_;
  if (!c.keyboard) {
    c.keyboard.reset(wl_proxy_marshal_flags(c.manager.get(), kCreate, &virtualKeyboardInterface, 1,
                                            0, c.seat.get(), nullptr));
    if (!c.keyboard) return Bound::kNo;
    c.keymap.clear();
  }
  if (c.keymap == bound && !c.keymap.empty()) return Bound::kUnchanged;
  const std::string keymap = keymapFor(bound);
  if (keymap.empty() || !c.upload(keymap)) return Bound::kNo;
  c.keymap = bound;
  return Bound::kChanged;
}

typing::KeyOutput::Pressed WaylandKeyboard::press(Pid pid, std::u32string_view characters) {
  if (!available() || !connection_->keyboard || connection_->keymap.empty()) return Pressed::kNo;
  if (!reaches(pid)) return Pressed::kFocusElsewhere;
  Connection& c = *connection_;
  const std::vector<uint32_t> keycodes = keycodesFor(c.keymap);
  std::vector<uint32_t> keys;
  for (const char32_t character : characters) {
    std::size_t index = 0;
    while (index < c.keymap.size() && c.keymap[index] != character) ++index;
    if (index == c.keymap.size() || index >= keycodes.size()) return Pressed::kNo;
    keys.push_back(keycodes[index] - 8);  // evdev numbering
  }
  // The focus once more, as close to the keys as it can be asked.
  if (!reaches(pid)) return Pressed::kFocusElsewhere;
  for (const uint32_t key : keys) {
    wl_proxy_marshal_flags(c.keyboard.get(), kKey, nullptr, 1, 0, milliseconds(), key, kPressed);
    wl_proxy_marshal_flags(c.keyboard.get(), kKey, nullptr, 1, 0, milliseconds(), key, kReleased);
  }
  // Once the compositor has handled the keys: whether its focus moved since that look, when it
  // could have taken them elsewhere.
  if (!c.roundtrip()) return Pressed::kNo;
  return focus_.stayedSinceLastLook() ? Pressed::kYes : Pressed::kSentFocusMoved;
}

void WaylandKeyboard::beginText() {
  focus_.watch(true);
  if (available())
    connection_->seatKeymap = readSeatKeymap(connection_->display.get(),
                                             reinterpret_cast<wl_seat*>(connection_->seat.get()));
}

void WaylandKeyboard::restore() {
  focus_.watch(false);
  if (!connection_ || !connection_->keyboard) return;
  Connection& c = *connection_;
  c.keymap.clear();
  // The keyboard that typed last is the seat's keyboard until the user presses a key of theirs,
  // and a keyboard taken off the seat leaves it with none: applications started then get no
  // keymap (Chromium then shows no window). So the keyboard stays, with the keymap the seat had
  // before, until the process ends; only where that keymap is unknown does it go at once.
  if (c.seatKeymap.empty() || !c.upload(c.seatKeymap)) c.keyboard.reset();
  c.roundtrip();
}

}  // namespace desktop::wayland
