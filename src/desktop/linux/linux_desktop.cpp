#include "desktop/linux/linux_desktop.h"

#include <algorithm>

#include "desktop/linux/accessibility/atspi_element.h"
#include "desktop/linux/accessibility/atspi_tree.h"
#include "desktop/linux/accessibility/attributes.h"
#include "desktop/linux/accessibility/bus_access.h"
#include "desktop/linux/accessibility/editable_text_writer.h"
#include "desktop/linux/accessibility/typed_control.h"
#include "desktop/linux/glib/glib_thread.h"
#include "desktop/linux/glib/glib_typing_loop.h"
#include "desktop/linux/input_method/ibus_bus.h"
#include "desktop/linux/input_method/ibus_commit.h"
#include "desktop/linux/input_method/input_methods.h"
#include "desktop/linux/key_route.h"
#include "desktop/linux/process_end.h"
#include "desktop/system_desktop.h"
#include "desktop/typing_runner.h"
#include "text/unicode.h"

namespace desktop {
namespace {

using atspi::AtspiElement;
using atspi::atspiElement;

// How long the end of the process waits for keys already pressed to reach the control.
constexpr std::chrono::milliseconds kInFlightWait{500};
// After a keymap change under fcitx: 30 ms still let through one damaged text in ten of a test
// that changes the keymap before every batch, 100 ms none in ten; half as much again for room.
constexpr std::chrono::milliseconds kFcitxKeymapSettle{150};
// As long as an insert's read-back waits for its text.
constexpr std::chrono::milliseconds kCommitShowsWithin{500};

class LinuxDesktop : public SystemClockDesktop, public EndsWithProcess {
 public:
  LinuxDesktop()
      : thread_(glib::GlibThread::instance()),
        route_(keyRouteFor(currentSession())),
        loop_(thread_),
        runner_(loop_) {
    thread_.call([this] { endAtProcessEnd(this); });
  }
  ~LinuxDesktop() override {
    runner_.waitUntilIdle();
    thread_.call([this] {
      route_->restore();
      forgetAtProcessEnd(this);
    });
  }

  bool isProcessTrusted() override {
    return onGlib([this] { return trust(false); });
  }
  bool isProcessTrustedWithPrompt() override {
    return onGlib([this] {
      // Only a capture asks with a prompt, and first: the input context IBus has focused then,
      // with the target's window in front, is the one a commit for that target may go to.
      capturedContext_.reset();
      if (input_method::ibusRunning(bus_.sessionBus())) {
        capturedContext_ = input_method::focusedContext();
      }
      return trust(true);
    });
  }

  std::optional<RunningApplication> frontmostApplication() override {
    return onGlib([this]() -> std::optional<RunningApplication> {
      if (!bus_.reading()) return std::nullopt;
      // Where the X server or the compositor knows the window with the keyboard focus, its
      // process is in front: an application keeps its window's active state for a while after
      // another one was raised, and one without accessibility (a terminal) has none to show.
      const auto focusedProcess = route_->focusedProcess();
      atspi::GObjectPtr<AtspiAccessible> application =
          focusedProcess ? atspi::applicationOf(*focusedProcess)
                         : atspi::frontApplication(route_->compositorProcess());
      if (!application) {
        if (!focusedProcess) return std::nullopt;
        return RunningApplication{*focusedProcess, std::nullopt};
      }
      const auto pid = atspi::processOf(application.get());
      if (!pid) return std::nullopt;
      glib::GErrorSlot error;
      glib::GCharPtr name(atspi_accessible_get_name(application.get(), error.out()));
      RunningApplication found{*pid, std::nullopt};
      if (name && *name != '\0') found.name = text::toUtf16(name.get());
      return found;
    });
  }

  ElementRef applicationElement(Pid pid) override {
    return onGlib([this, pid]() -> ElementRef {
      return std::make_unique<AtspiElement>(
          bus_.reading() ? atspi::applicationOf(pid).release() : nullptr, pid);
    });
  }

  int setMessagingTimeout(const Element&, float) override {
    // libatspi bounds every call with one process-wide timeout, set when it starts.
    return kSuccess;
  }

  AttributeResult copyAttributeValue(const Element& element, const std::string& name) override {
    return onGlib([&] { return atspi::readAttribute(atspiElement(element), name); });
  }

  SettableResult isAttributeSettable(const Element& element, const std::string& name) override {
    return onGlib([&] { return atspi::isSettable(atspiElement(element), name); });
  }

  bool equal(const Element& a, const Element& b) override {
    const AtspiElement& left = atspiElement(a);
    const AtspiElement& right = atspiElement(b);
    if (left.accessible() == nullptr || right.accessible() == nullptr) return false;
    return left.id() == right.id();
  }

  std::optional<KeyboardEvent> createKeyboardEvent(std::u16string text) override {
    return KeyboardEvent{std::move(text)};
  }

  PostResult postKeyboardEvent(Pid pid, const PostTarget& into,
                               const KeyboardEvent& event) override {
    AtspiAccessible* control = atspiElement(into.element).accessible();
    typing::KeyOutput* keys = nullptr;
    std::unique_ptr<typing::TypedControl> typed;
    std::u32string characters;
    typing::Pace pace;
    const std::optional<PostResult> decided = onGlib([&]() -> std::optional<PostResult> {
      if (control == nullptr || !bus_.reading()) return PostResult::kTargetChanged;
      const atspi::Delivery delivery = atspi::deliveryFor(control);
      if (delivery == atspi::Delivery::kEdit) {
        return atspi::writeEditableText(control, into, event.text);
      }
      if (delivery == atspi::Delivery::kNone) return PostResult::kCannotBuild;
      characters = text::toCodePoints(event.text);
      if (!typing::typeable(characters, delivery == atspi::Delivery::kTypeLines)) {
        return PostResult::kCannotBuild;
      }
      const auto [start, end] = atspi::codePointRange(into);
      typed = std::make_unique<atspi::AtspiTypedControl>(pid, atspi::retained(control),
                                                         std::u16string(into.value), start, end,
                                                         characters, route_->compositorProcess());
      const input_method::Running inputMethods = input_method::running(bus_.sessionBus());
      // Where IBus takes a whole text into the focused context, that is one edit, and no key
      // of the user's, layout or engine comes into it. Only for an X11 window with the X input
      // focus (on X11, or through XWayland): each has its input context of its own, focused
      // with its window, where on Wayland every native client shares the compositor's.
      if (inputMethods.ibus && route_->xInputFocusProcess() == pid) {
        auto prepared = input_method::IBusCommit::prepare(
            capturedContext_, [this](Pid p) { return route_->xInputFocusProcess() == p; });
        commit_ = std::move(prepared.commit);
        if (prepared.refuse) return PostResult::kCannotBuild;
        if (commit_) {
          keys = commit_.get();
          // One batch, the whole text; a commit the control has not shown within the time an
          // insert is confirmed in will not show.
          pace.mostPerBatch = characters.size();
          pace.stall = kCommitShowsWithin;
          return std::nullopt;
        }
      }
      keys = route_->outputFor(pid);
      if (keys == nullptr) return PostResult::kCannotBuild;
      // An engine that composes (pinyin, kana, hangul) would take the keys into a preedit of
      // its own and commit something else, or nothing, later.
      if (input_method::composingEngineActive(inputMethods, bus_.sessionBus())) {
        return PostResult::kCannotBuild;
      }
      // Chromium as a Wayland client keeps the low 16 bits of a key's character: "𝄢" arrives
      // as "턢". Such a text is not typed at all.
      if (keys->throughCompositor() && atspi::toolkitIs(control, "Chromium") &&
          std::any_of(characters.begin(), characters.end(),
                      [](char32_t c) { return c > 0xFFFF; })) {
        return PostResult::kCannotBuild;
      }
      // Firefox, under an input method that hands keys back later, loses a key that comes
      // while another is still away (one of two letters in a row, under IBus): there each key
      // goes once the control shows the one before.
      if (atspi::toolkitIs(control, "Gecko") && input_method::handsKeysBackLater(inputMethods)) {
        pace.mostPerBatch = 1;
      }
      // Chromium, under fcitx, typed keys pressed soon after a keymap change as other keys: a
      // shifted one as its plain one ("(" as "9"), a bound one as the plain key of its
      // character ("+" as "="). Given time first, it typed them all.
      if (atspi::toolkitIs(control, "Chromium") &&
          input_method::takesKeymapChangesLate(inputMethods)) {
        pace.afterKeymapChange = kFcitxKeymapSettle;
      }
      return std::nullopt;
    });
    if (decided) return *decided;
    return runner_.type(std::move(characters), pid, *keys, std::move(typed), pace);
  }

  // On the GLib thread.
  void endWithProcess() override {
    runner_.stop(kInFlightWait);
    route_->restore();
  }

 private:
  // Every question runs on the GLib thread, once no text is being typed: it would otherwise
  // read a half-typed control, or have its own keys interleave.
  template <typename F>
  auto onGlib(F&& work) -> std::invoke_result_t<F> {
    runner_.waitUntilIdle();
    return thread_.call(std::forward<F>(work));
  }

  bool trust(bool prompt) {
    return bus_.enabled(prompt) && route_->usable() && bus_.startReading();
  }

  glib::GlibThread& thread_;
  atspi::AccessibilityBus bus_;
  std::unique_ptr<KeyRoute> route_;
  // IBus's focused context when the last capture began.
  std::optional<std::string> capturedContext_;
  // The commit the last insert prepared, for as long as its job runs.
  std::unique_ptr<input_method::IBusCommit> commit_;
  glib::GlibTypingLoop loop_;
  typing::TypingRunner runner_;
};

}  // namespace

std::unique_ptr<Desktop> makeLinuxDesktop() {
  glib::silenceGlibLogging();
  return std::make_unique<LinuxDesktop>();
}

}  // namespace desktop
