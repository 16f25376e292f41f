#include "desktop/linux/linux_desktop.h"

#include "desktop/linux/accessibility/atspi_element.h"
#include "desktop/linux/accessibility/atspi_tree.h"
#include "desktop/linux/accessibility/attributes.h"
#include "desktop/linux/accessibility/bus_access.h"
#include "desktop/linux/accessibility/control_profile.h"
#include "desktop/linux/accessibility/editable_text_writer.h"
#include "desktop/linux/accessibility/front_application.h"
#include "desktop/linux/accessibility/typed_control.h"
#include "desktop/linux/glib/glib_thread.h"
#include "desktop/linux/glib/glib_typing_loop.h"
#include "desktop/linux/input_method/ibus_bus.h"
#include "desktop/linux/input_method/input_methods.h"
#include "desktop/linux/key_route.h"
#include "desktop/linux/process_end.h"
#include "desktop/linux/session_offers.h"
#include "desktop/linux/way_in/way_in.h"
#include "desktop/system_desktop.h"
#include "desktop/typing_runner.h"
#include "text/unicode.h"

namespace desktop {
namespace {

using atspi::AtspiElement;
using atspi::atspiElement;

// How long the end of the process waits for keys already pressed to reach the control.
constexpr std::chrono::milliseconds kInFlightWait{500};

class LinuxDesktop : public SystemClockDesktop, public EndsWithProcess {
 public:
  LinuxDesktop()
      : thread_(glib::GlibThread::instance()),
        route_(keyRouteFor(currentSession(), [this] { return bus_.sessionBus(); })),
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
      const auto front = atspi::frontApplication(route_->focus());
      if (!front) return std::nullopt;
      RunningApplication found{front->pid, std::nullopt};
      if (front->accessible) {
        glib::GErrorSlot error;
        glib::GCharPtr name(atspi_accessible_get_name(front->accessible.get(), error.out()));
        if (name && *name != '\0') found.name = text::toUtf16(name.get());
      }
      return found;
    });
  }

  ElementRef applicationElement(Pid pid) override {
    return onGlib([this, pid]() -> ElementRef {
      glib::GObjectPtr<AtspiAccessible> application;
      if (bus_.reading()) application = atspi::applicationOf(pid);
      const way_in::Toolkit toolkit =
          application ? atspi::toolkitOf(application.get()) : way_in::Toolkit::kOther;
      return std::make_unique<AtspiElement>(application.release(), pid, toolkit);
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
    const AtspiElement& element = atspiElement(into.element);
    std::u32string characters = text::toCodePoints(event.text);
    typing::KeyOutput* keys = nullptr;
    std::unique_ptr<typing::TypedControl> typed;
    typing::Pace pace;
    const std::optional<PostResult> decided = onGlib([&]() -> std::optional<PostResult> {
      AtspiAccessible* control = element.accessible();
      if (control == nullptr || !bus_.reading()) return PostResult::kTargetChanged;
      const way_in::ControlProfile profile = atspi::profileOf(control, element.toolkit());
      SessionOffers offers;
      if (!way_in::takesEditableText(profile)) {
        offers = askSession(bus_.sessionBus(), *route_, pid, capturedContext_);
      }
      const way_in::Way way = way_in::chooseWay(profile, offers.facts, characters);
      switch (way.kind) {
        case way_in::Way::Kind::kRefused:
          return PostResult::kCannotBuild;
        case way_in::Way::Kind::kEditableText:
          return atspi::writeEditableText(control, element.toolkit(), into, event.text,
                                          way.lengthUnit);
        case way_in::Way::Kind::kIBusCommit:
          commit_ = std::move(offers.ibusCommit);
          keys = commit_.get();
          break;
        case way_in::Way::Kind::kShellCommit:
          keys = offers.compositorCommit;
          break;
        case way_in::Way::Kind::kKeys:
          keys = offers.keys;
          break;
      }
      const auto [start, end] = atspi::codePointRange(into);
      typed = std::make_unique<atspi::AtspiTypedControl>(
          pid, atspi::retained(control), element.toolkit(), std::u16string(into.value), start, end,
          characters, route_->focus());
      pace = way.pace;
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
  // Every question runs on the GLib thread, once no text is being typed.
  template <typename F>
  auto onGlib(F&& work) -> std::invoke_result_t<F> {
    return runner_.afterTyping([&] { return thread_.call(std::forward<F>(work)); });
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
