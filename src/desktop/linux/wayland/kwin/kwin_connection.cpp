/*
 * Keeps one Wayland connection to KWin, whose State binds the seat, fake input, window management
 * and key state globals from the registry. available() connects or reuses that State, and its
 * listeners turn every announced window into a followed Window. activeProcess() runs round trips
 * until the windows have described themselves, prunes the gone ones and zeroes activeChanges.
 * Window events then count activeChanges up until activeStayedSinceLook() reads it after a round
 * trip. key() only queues fake presses, and flush() sends them and waits, so any window change
 * KWin made first arrives in that same round trip.
 */
#include "desktop/linux/wayland/kwin/kwin_connection.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

#include "desktop/linux/wayland/seat_keymap.h"
#include "fake-input-client-protocol.h"
#include "keystate-client-protocol.h"
#include "plasma-window-management-client-protocol.h"

namespace desktop::kwin {
namespace {

// The window management's "active" state, the first of its flags.
constexpr uint32_t kActive = 1;
// The versions this program speaks: window management's with windows by uuid and pid; fake
// input's with keys; the key state's first.
constexpr uint32_t kWindowManagementVersion = 16;
constexpr uint32_t kFakeInputVersion = 4;
// keystate's keys and states.
constexpr uint32_t kCapsLock = 0, kNumLock = 1, kLocked = 2;
// A first look at the windows may take a round trip for the windows and one for their states.
constexpr int kMostRoundtripsForALook = 4;

}  // namespace

struct KWinConnection::State {
  // A followed window, held by unique_ptr so the address given to its listener survives the vector
  // growing; `state` lets the listener reach activeChanges.
  struct Window {
    State* state = nullptr;
    org_kde_plasma_window* proxy = nullptr;
    uint32_t pid = 0;
    bool active = false;
    bool described = false;  // its first states have come
  };

  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  org_kde_kwin_fake_input* fakeInput = nullptr;
  org_kde_plasma_window_management* management = nullptr;
  uint32_t managementVersion = 0;
  org_kde_kwin_keystate* keystate = nullptr;
  std::vector<std::unique_ptr<Window>> windows;
  // How many times any window's active flag flipped since activeProcess last zeroed it: A losing
  // the keyboard to B counts 2, and any nonzero count means the active window moved.
  int activeChanges = 0;
  Locks lockState;
  // Set by any key state event, so locks() can tell an answer from silence after its round trip.
  bool locksTold = false;

  // Windows go before the management that made them, and the display disconnects last because
  // every proxy lives on it.
  ~State() {
    for (auto& window : windows) destroyWindow(*window);
    if (keystate != nullptr) org_kde_kwin_keystate_destroy(keystate);
    if (management != nullptr) org_kde_plasma_window_management_destroy(management);
    if (fakeInput != nullptr) org_kde_kwin_fake_input_destroy(fakeInput);
    if (seat != nullptr) wl_seat_destroy(seat);
    if (registry != nullptr) wl_registry_destroy(registry);
    if (display != nullptr) wl_display_disconnect(display);
  }

  // A protocol or connection error sticks to the display, so once one is set every later round
  // trip is refused and available() reconnects.
  bool healthy() const { return display != nullptr && wl_display_get_error(display) == 0; }
  bool roundtrip() { return healthy() && wl_display_roundtrip(display) >= 0; }

  void destroyWindow(Window& window) {
    if (window.proxy == nullptr) return;
    // The window interface has a destroy request only from version 4; below that only the
    // client-side proxy is freed.
    if (managementVersion >= 4) {
      org_kde_plasma_window_destroy(window.proxy);
    } else {
      wl_proxy_destroy(reinterpret_cast<wl_proxy*>(window.proxy));
    }
    window.proxy = nullptr;
  }

  void follow(org_kde_plasma_window* proxy) {
    if (proxy == nullptr) return;
    auto window = std::make_unique<Window>();
    window->state = this;
    window->proxy = proxy;
    // Entries are positional and must follow the interface's event order; a handler with nothing
    // to do still holds its slot.
    static const org_kde_plasma_window_listener listener = {
        [](void*, org_kde_plasma_window*, const char*) {},  // title
        [](void*, org_kde_plasma_window*, const char*) {},  // app id
        [](void* data, org_kde_plasma_window*, uint32_t flags) {
          auto* w = static_cast<Window*>(data);
          const bool active = (flags & kActive) != 0;
          // Only a real flip counts, so a repeated state with the same flag leaves the count
          // alone.
          if (active != w->active) ++w->state->activeChanges;
          w->active = active;
          w->described = true;
        },
        [](void*, org_kde_plasma_window*, int32_t) {},      // virtual desktop
        [](void*, org_kde_plasma_window*, const char*) {},  // themed icon name
        [](void* data, org_kde_plasma_window*) {            // unmapped
          auto* w = static_cast<Window*>(data);
          // An unmapped window that was active counts as a change; pid 0 and inactive mark it for
          // pruning on the next look.
          if (w->active) ++w->state->activeChanges;
          w->active = false;
          w->pid = 0;
          w->described = true;
        },
        [](void* data, org_kde_plasma_window*) {  // initial state: everything told
          static_cast<Window*>(data)->described = true;
        },
        [](void*, org_kde_plasma_window*, org_kde_plasma_window*) {},  // parent
        [](void*, org_kde_plasma_window*, int32_t, int32_t, uint32_t, uint32_t) {},
        [](void*, org_kde_plasma_window*) {},  // icon
        [](void* data, org_kde_plasma_window*, uint32_t pid) {
          static_cast<Window*>(data)->pid = pid;
        },
        [](void*, org_kde_plasma_window*, const char*) {},               // virtual desktop entered
        [](void*, org_kde_plasma_window*, const char*) {},               // virtual desktop left
        [](void*, org_kde_plasma_window*, const char*, const char*) {},  // application menu
        [](void*, org_kde_plasma_window*, const char*) {},               // activity entered
        [](void*, org_kde_plasma_window*, const char*) {},               // activity left
        [](void*, org_kde_plasma_window*, const char*) {},               // resource name
    };
    org_kde_plasma_window_add_listener(proxy, &listener, window.get());
    windows.push_back(std::move(window));
  }

  static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                     uint32_t version) {
    auto* self = static_cast<State*>(data);
    if (self->seat == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
      self->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (self->fakeInput == nullptr && version >= kFakeInputVersion &&
               std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
      // Fake input is bound at exactly kFakeInputVersion, and only where KWin offers at least
      // that.
      self->fakeInput = static_cast<org_kde_kwin_fake_input*>(
          wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, kFakeInputVersion));
    } else if (self->management == nullptr && version >= 13 &&
               std::strcmp(interface, org_kde_plasma_window_management_interface.name) == 0) {
      // Window management needs at least version 13 and is bound at the lower of KWin's version
      // and 16: an offer of 14 binds 14, and an offer of 18 binds 16.
      self->managementVersion = std::min(version, kWindowManagementVersion);
      self->management = static_cast<org_kde_plasma_window_management*>(wl_registry_bind(
          registry, name, &org_kde_plasma_window_management_interface, self->managementVersion));
    } else if (self->keystate == nullptr &&
               std::strcmp(interface, org_kde_kwin_keystate_interface.name) == 0) {
      self->keystate = static_cast<org_kde_kwin_keystate*>(
          wl_registry_bind(registry, name, &org_kde_kwin_keystate_interface, 1));
    }
  }
  static void globalRemove(void*, wl_registry*, uint32_t) {}
};

KWinConnection::KWinConnection() = default;
KWinConnection::~KWinConnection() = default;

bool KWinConnection::available() {
  // KWin decides what it grants when a program connects: a connection that was not granted is
  // kept, and asked nothing more.
  if (state_ && state_->healthy()) return state_->fakeInput != nullptr && state_->management;
  state_.reset();
  // wl_display_connect(nullptr) reads WAYLAND_DISPLAY itself; an unset or empty one ends here with
  // no connection tried.
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || *name == '\0') return false;
  auto state = std::make_unique<State>();
  state->display = wl_display_connect(nullptr);
  if (state->display == nullptr) return false;
  static const wl_registry_listener registryListener = {State::global, State::globalRemove};
  state->registry = wl_display_get_registry(state->display);
  wl_registry_add_listener(state->registry, &registryListener, state.get());
  // The round trip delivers the registry's globals to global(), so the bindings checked below are
  // known once it returns.
  if (!state->roundtrip()) return false;
  if (state->fakeInput == nullptr || state->management == nullptr) {
    state_ = std::move(state);
    return false;
  }
  org_kde_kwin_fake_input_authenticate(state->fakeInput, "selection-bridge",
                                       "types the text the user asked for into the control");
  // Handlers are positional; only the window-by-uuid event, the fifth, creates a window proxy and
  // follows it, and the earlier events are ignored.
  static const org_kde_plasma_window_management_listener managementListener = {
      [](void*, org_kde_plasma_window_management*, uint32_t) {},  // show desktop
      [](void*, org_kde_plasma_window_management*, uint32_t) {},  // window, by its old id
      [](void*, org_kde_plasma_window_management*, wl_array*) {},
      [](void*, org_kde_plasma_window_management*, const char*) {},
      [](void* data, org_kde_plasma_window_management* management, uint32_t, const char* uuid) {
        static_cast<State*>(data)->follow(
            org_kde_plasma_window_management_get_window_by_uuid(management, uuid));
      },
  };
  // No round trip follows here: the windows and their states arrive during the round trips of
  // activeProcess().
  org_kde_plasma_window_management_add_listener(state->management, &managementListener,
                                                state.get());
  // Key state is optional: without it locks() answers none, while keys and windows still work.
  if (state->keystate != nullptr) {
    static const org_kde_kwin_keystate_listener keystateListener = {
        [](void* data, org_kde_kwin_keystate*, uint32_t key, uint32_t keyState) {
          auto* self = static_cast<State*>(data);
          if (key == kCapsLock) self->lockState.caps = keyState == kLocked;
          if (key == kNumLock) self->lockState.num = keyState == kLocked;
          self->locksTold = true;
        }};
    org_kde_kwin_keystate_add_listener(state->keystate, &keystateListener, state.get());
  }
  state_ = std::move(state);
  return true;
}

std::optional<Pid> KWinConnection::activeProcess() {
  if (!available()) return std::nullopt;
  State& s = *state_;
  // Windows told in one round trip describe themselves in the next.
  for (int i = 0; i < kMostRoundtripsForALook; ++i) {
    if (!s.roundtrip()) return std::nullopt;
    bool described = true;
    for (const auto& window : s.windows) described = described && window->described;
    // After kMostRoundtripsForALook round trips, the look goes on with whatever has been described
    // so far.
    if (described) break;
  }
  // Windows that went are forgotten.
  for (auto it = s.windows.begin(); it != s.windows.end();) {
    // Matches an unmapped window (pid 0, inactive) and also a described window that never sent a
    // pid; both are destroyed and erased.
    if ((*it)->described && (*it)->pid == 0 && !(*it)->active) {
      s.destroyWindow(**it);
      it = s.windows.erase(it);
    } else {
      ++it;
    }
  }
  // Zeroed after the round trips, so only changes told from here on make activeStayedSinceLook()
  // false.
  s.activeChanges = 0;
  for (const auto& window : s.windows) {
    // The answer is the first active window with a known pid, in the order KWin announced the
    // windows.
    if (window->active && window->pid > 0) return static_cast<Pid>(window->pid);
  }
  return std::nullopt;
}

bool KWinConnection::activeStayedSinceLook() {
  // The round trip first dispatches every queued window event, so changes KWin made before
  // handling earlier keys are counted; no State or a broken connection gives false.
  return state_ && state_->roundtrip() && state_->activeChanges == 0;
}

std::string KWinConnection::seatKeymap() {
  if (!available()) return {};
  return wayland::readSeatKeymap(state_->display, state_->seat);
}

std::optional<KWinConnection::Locks> KWinConnection::locks() {
  if (!available() || state_->keystate == nullptr) return std::nullopt;
  // Cleared before asking, so only an event delivered by this round trip counts as the answer.
  state_->locksTold = false;
  org_kde_kwin_keystate_fetchStates(state_->keystate);
  if (!state_->roundtrip() || !state_->locksTold) return std::nullopt;
  return state_->lockState;
}

void KWinConnection::key(uint32_t code, bool pressed) {
  // Unlike the other calls, this one does not reconnect: with no State or no fake input, the key
  // is dropped.
  if (!state_ || state_->fakeInput == nullptr) return;
  // Only queued on the display; nothing reaches KWin until flush()'s round trip sends it.
  org_kde_kwin_fake_input_keyboard_key(
      state_->fakeInput, code,
      pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

// wl_display_roundtrip flushes the queue and waits for KWin's reply, so the keys have been handled
// and the window events sent before that reply have been dispatched.
bool KWinConnection::flush() { return state_ && state_->roundtrip(); }

}  // namespace desktop::kwin
