#include "desktop/linux/accessibility/focus_record.h"

#include <map>
#include <memory>

#include "desktop/linux/accessibility/object_id.h"

namespace desktop::atspi {
namespace {

// Applications come and go while the process lives: past this many, the record starts afresh.
constexpr std::size_t kMaxApplications = 256;

std::map<std::string, GObjectPtr<AtspiAccessible>>& record() {
  // Never destroyed: the process may end while the GLib thread still runs.
  static auto* controls = new std::map<std::string, GObjectPtr<AtspiAccessible>>();
  return *controls;
}

struct EventFree {
  void operator()(AtspiEvent* event) const { g_boxed_free(ATSPI_TYPE_EVENT, event); }
};

// libatspi hands every listener a copy of the event, which the listener frees.
void onFocusChange(AtspiEvent* event, void*) {
  const std::unique_ptr<AtspiEvent, EventFree> owned(event);
  if (event->source == nullptr) return;
  const ObjectId source = idOf(event->source);
  const std::string& application = source.busName;
  if (application.empty()) return;
  if (event->detail1 != 0) {
    rememberFocus(application, event->source);
    return;
  }
  const auto known = record().find(application);
  if (known != record().end() && idOf(known->second.get()) == source) record().erase(known);
}

}  // namespace

void followFocusEvents() {
  // Kept for the life of the process: the process may end while the GLib thread still runs.
  static AtspiEventListener* listener = nullptr;
  if (listener != nullptr) return;
  listener = atspi_event_listener_new(onFocusChange, nullptr, nullptr);
  GErrorSlot error;
  if (!atspi_event_listener_register(listener, "object:state-changed:focused", error.out())) {
    g_object_unref(listener);
    listener = nullptr;
  }
}

void rememberFocus(const std::string& application, AtspiAccessible* control) {
  if (record().size() >= kMaxApplications && !record().contains(application)) record().clear();
  record()[application] = retained(control);
}

GObjectPtr<AtspiAccessible> lastFocusIn(const std::string& application) {
  const auto known = record().find(application);
  if (known == record().end()) return nullptr;
  return retained(known->second.get());
}

}  // namespace desktop::atspi
