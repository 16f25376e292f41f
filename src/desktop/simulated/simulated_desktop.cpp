/*
 * Simulates a desktop. Its public maps of applications and controls hold the state, and each
 * accessibility or keyboard call logs itself in `asked` and answers from that state. Elements are
 * SimulatedElements naming either an application's pid or a control's id. Posted text is applied
 * to the control at once, or after a set number of AXValue reads through pending_. For a control
 * without editable text, it is typed through runner_ with a SimulatedKeyboard instead. pause
 * advances both clocks and runs the happenings that fall due.
 */
#include "desktop/simulated/simulated_desktop.h"

#include <algorithm>

#include "desktop/simulated/simulated_typing.h"
#include "text/unicode.h"

namespace desktop::simulated {

// Each element counts itself in the owner's liveElements_ while it exists, so the owner must
// outlive every element it hands out.
class SimulatedElement : public Element {
 public:
  SimulatedElement(SimulatedDesktop& owner, bool application, int id)
      : owner_(owner), application_(application), id_(id) {
    ++owner_.liveElements_;
  }
  ~SimulatedElement() override { --owner_.liveElements_; }

  bool application() const { return application_; }
  int id() const { return id_; }
  // The label used in `asked` entries, such as app:42 or control:7.
  std::string describe() const {
    return (application_ ? "app:" : "control:") + std::to_string(id_);
  }

 private:
  SimulatedDesktop& owner_;
  bool application_;
  int id_;
};

namespace {

// static_cast checks nothing, so every Element passed in must be a SimulatedElement.
const SimulatedElement& simulated(const Element& element) {
  return static_cast<const SimulatedElement&>(element);
}

// A range that starts before 0 or past the end, or runs past the end, gives an empty slice rather
// than being clamped. Example: a value of 5 units with range {3, 4} fails 4 > 5 - 3, so the slice
// is empty. The subtraction form avoids overflowing location + length.
std::u16string utf16Slice(const std::u16string& value, Range range) {
  const auto n = static_cast<int64_t>(value.size());
  if (range.location < 0 || range.length < 0 || range.location > n ||
      range.length > n - range.location) {
    return {};
  }
  return value.substr(static_cast<std::size_t>(range.location),
                      static_cast<std::size_t>(range.length));
}

}  // namespace

// Out-of-range selections are clamped, not rejected, and the caret lands after the inserted text.
// Example: a value of 4 units with selection {6, 2} gives at 4 and length 0, so the text is
// appended and the selection becomes {4 + size, 0}.
void replaceSelection(Control& control, std::u16string_view text) {
  const auto n = static_cast<int64_t>(control.value.size());
  const int64_t at = std::clamp<int64_t>(control.selection.location, 0, n);
  const int64_t length = std::clamp<int64_t>(control.selection.length, 0, n - at);
  control.value.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(length), text);
  control.selection = {at + static_cast<int64_t>(text.size()), 0};
}

SimulatedDesktop::SimulatedDesktop() {
  // The loop calls back into happen to apply scheduled changes as simulated time passes.
  loop_.happen = [this](std::chrono::nanoseconds until) { happen(until); };
  loop_.shortestWait = typingStep;
}
SimulatedDesktop::~SimulatedDesktop() = default;

// Applies every happening due by `until` in list order and leaves later ones; each change is moved
// out and erased before it runs.
void SimulatedDesktop::happen(std::chrono::nanoseconds until) {
  for (auto it = happenings.begin(); it != happenings.end();) {
    if (it->at > until) {
      ++it;
      continue;
    }
    const auto change = std::move(it->change);
    it = happenings.erase(it);
    change(*this);
  }
}

void SimulatedDesktop::finishTyping() { runner_.waitUntilIdle(); }

void SimulatedDesktop::ask(std::string call) {
  runner_.afterTyping([&] { asked.push_back(std::move(call)); });
}

// operator[] creates the application or control when absent; the control is returned for the
// caller to fill in.
Control& SimulatedDesktop::focusApplication(Pid pid, std::u16string name, int controlId) {
  Application& application = applications[pid];
  application.name = std::move(name);
  application.focusedControl = controlId;
  frontmost = pid;
  return controls[controlId];
}

bool SimulatedDesktop::isProcessTrusted() {
  ask("isProcessTrusted");
  return trusted;
}

// Answers with the trust held before the prompt; a prompt is counted only when untrusted, and
// promptGrants makes later questions answer yes.
bool SimulatedDesktop::isProcessTrustedWithPrompt() {
  ask("isProcessTrustedWithPrompt");
  const bool answer = trusted;
  if (!answer) {
    ++prompts;
    if (promptGrants) trusted = true;
  }
  return answer;
}

std::optional<RunningApplication> SimulatedDesktop::frontmostApplication() {
  ask("frontmostApplication");
  if (!frontmost) return std::nullopt;
  const auto found = applications.find(*frontmost);
  if (found == applications.end()) return std::nullopt;
  return RunningApplication{*frontmost, found->second.name};
}

ElementRef SimulatedDesktop::applicationElement(Pid pid) {
  ask("applicationElement " + std::to_string(pid));
  return std::make_unique<SimulatedElement>(*this, true, pid);
}

int SimulatedDesktop::setMessagingTimeout(const Element& application, float seconds) {
  ask("setMessagingTimeout " + simulated(application).describe() + " " + std::to_string(seconds));
  return kSuccess;
}

// Fails gives its own error code, Missing succeeds with no value, and a ControlRef becomes a new
// control element.
AttributeResult SimulatedDesktop::read(const Attribute& attribute) {
  struct Reader {
    SimulatedDesktop& desktop;
    AttributeResult operator()(const Fails& fails) { return {fails.code, std::nullopt}; }
    AttributeResult operator()(const Missing&) { return {kSuccess, std::nullopt}; }
    AttributeResult operator()(const ControlRef& ref) {
      return {kSuccess, Value(std::make_unique<SimulatedElement>(desktop, false, ref.control))};
    }
    AttributeResult operator()(const std::u16string& s) { return {kSuccess, Value(s)}; }
    AttributeResult operator()(const AccessibilityValue& v) { return {kSuccess, Value(v)}; }
  };
  return std::visit(Reader{*this}, attribute);
}

// An unknown pid gives kCannotComplete, and any name but AXFocusedUIElement gives kFailure. An
// explicit focusedAttribute takes precedence over focusedControl.
AttributeResult SimulatedDesktop::readApplication(Pid pid, const std::string& name) {
  const auto found = applications.find(pid);
  if (found == applications.end()) return {kCannotComplete, std::nullopt};
  const Application& application = found->second;
  if (name != "AXFocusedUIElement") return {kFailure, std::nullopt};
  if (application.focusedAttribute) return read(*application.focusedAttribute);
  if (!application.focusedControl) return {kSuccess, std::nullopt};
  return read(ControlRef{*application.focusedControl});
}

// Reading AXValue settles the first pending edit of this control. While reads remain, each read
// uses one, failing when readsFail is set. Once none remain, the edit is written into the control
// and read. Example: applyAfterReads 2 means the first two reads see the old value and the third
// sees the edit.
AttributeResult SimulatedDesktop::readControl(int id, const std::string& name) {
  const auto found = controls.find(id);
  if (found == controls.end()) return {kCannotComplete, std::nullopt};
  const Control& control = found->second;
  if (name == "AXValue") {
    for (auto edit = pending_.begin(); edit != pending_.end(); ++edit) {
      if (edit->control != id) continue;
      if (edit->readsLeft > 0) {
        --edit->readsLeft;
        if (edit->readsFail) return {kCannotComplete, std::nullopt};
        break;
      }
      Control& edited = controls[id];
      edited.value = std::move(edit->value);
      edited.selection = edit->selection;
      pending_.erase(edit);
      break;
    }
  }
  // Attributes set explicitly override the built-in ones below, AXValue included.
  const auto set = control.attributes.find(name);
  if (set != control.attributes.end()) return read(set->second);
  if (name == "AXRole") return read(control.role);
  if (name == "AXSubrole") return control.subrole ? read(*control.subrole) : read(Missing{});
  if (name == "AXValue") return read(control.value);
  if (name == "AXSelectedText") return read(utf16Slice(control.value, control.selection));
  if (name == "AXSelectedTextRange") {
    return read(AccessibilityValue{AccessibilityValue::kRangeType, control.selection});
  }
  return {kFailure, std::nullopt};
}

AttributeResult SimulatedDesktop::copyAttributeValue(const Element& element,
                                                     const std::string& name) {
  const SimulatedElement& e = simulated(element);
  ask("copyAttributeValue " + e.describe() + " " + name);
  return e.application() ? readApplication(e.id(), name) : readControl(e.id(), name);
}

// Applications and unknown controls give kCannotComplete; only AXSelectedText can be settable, and
// then as the control's selectedTextSettable says.
SettableResult SimulatedDesktop::isAttributeSettable(const Element& element,
                                                     const std::string& name) {
  const SimulatedElement& e = simulated(element);
  ask("isAttributeSettable " + e.describe() + " " + name);
  const auto found = controls.find(e.id());
  if (e.application() || found == controls.end()) return {kCannotComplete, false};
  if (name != "AXSelectedText") return {kSuccess, false};
  return found->second.selectedTextSettable;
}

bool SimulatedDesktop::equal(const Element& a, const Element& b) {
  const SimulatedElement& left = simulated(a);
  const SimulatedElement& right = simulated(b);
  ask("equal " + left.describe() + " " + right.describe());
  // Two elements are equal when kind and id match, whichever objects they are.
  return left.application() == right.application() && left.id() == right.id();
}

std::optional<KeyboardEvent> SimulatedDesktop::createKeyboardEvent(std::u16string text) {
  ask("createKeyboardEvent");
  return KeyboardEvent{std::move(text)};
}

// Every post is logged and appended to posted before any check. An unknown pid or control is
// reported as posted with no effect.
PostResult SimulatedDesktop::postKeyboardEvent(Pid pid, const PostTarget& into,
                                               const KeyboardEvent& event) {
  const SimulatedElement& element = simulated(into.element);
  ask("postKeyboardEvent " + std::to_string(pid) + " " + element.describe());
  posted.push_back({pid, event, element.id()});
  const auto found = applications.find(pid);
  const auto control = controls.find(element.id());
  if (found == applications.end() || control == controls.end()) return PostResult::kPosted;
  // Written only while the control shows what the checks read from it.
  if (control->second.value != into.value || control->second.selection != into.selection) {
    return PostResult::kTargetChanged;
  }
  const Application& application = found->second;

  // Without editable text, the characters are typed key by key. The role tells typeable whether
  // the control is a text area, and text it rejects gives kCannotBuild.
  if (!control->second.editableText) {
    std::u32string characters = text::toCodePoints(event.text);
    if (!typing::typeable(characters, control->second.role == u"AXTextArea")) {
      return PostResult::kCannotBuild;
    }
    // The keyboard is made once and kept for later posts.
    if (!keyboard_) keyboard_ = std::make_unique<SimulatedKeyboard>(*this);
    auto typed =
        std::make_unique<SimulatedTypedControl>(*this, pid, control->first, into, characters);
    return runner_.type(std::move(characters), pid, *keyboard_, std::move(typed));
  }

  // As on the real desktops, a control's editable text takes no U+0000 (the call carries a C
  // string).
  if (event.text.find(u'\0') != std::u16string::npos) return PostResult::kCannotBuild;
  // A negative applyAfterReads makes the application accept a post but never apply it.
  if (application.applyAfterReads < 0) return PostResult::kPosted;
  std::u16string typed = event.text;
  // applyUnits cuts what the application applies to that many UTF-16 units.
  if (application.applyUnits) typed.resize(std::min(typed.size(), *application.applyUnits));
  // A copy is edited so that a delayed edit leaves the control as it was until its reads run out.
  Control edited = control->second;
  replaceSelection(edited, typed);
  if (application.applyAfterReads == 0) {
    control->second = std::move(edited);
    return PostResult::kPosted;
  }
  pending_.push_back({control->first, std::move(edited.value), edited.selection,
                      application.applyAfterReads, application.readsFailUntilApplied});
  return PostResult::kPosted;
}

double SimulatedDesktop::now() { return wallClock; }

std::chrono::nanoseconds SimulatedDesktop::monotonicNow() { return monotonic; }

// Logs the pause, advances monotonic time and runs the loop up to it, and only then adds the same
// duration, in seconds, to the wall clock.
void SimulatedDesktop::pause(std::chrono::nanoseconds duration) {
  asked.push_back("pause " + std::to_string(duration.count()));
  monotonic += duration;
  loop_.runUntil(monotonic);
  wallClock += std::chrono::duration<double>(duration).count();
}

}  // namespace desktop::simulated
