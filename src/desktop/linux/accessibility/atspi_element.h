// A `desktop::Element` that holds one reference to an AT-SPI accessible object, released on the
// GLib thread whichever thread lets it go, with its process and its application's toolkit, read
// once when the element is made.
#pragma once

#include <atspi/atspi.h>

#include "desktop/desktop.h"
#include "desktop/linux/accessibility/object_id.h"
#include "desktop/linux/glib/glib_thread.h"
#include "desktop/linux/way_in/way_in.h"

namespace desktop::atspi {

class AtspiElement : public Element {
 public:
  // Takes over one reference to `accessible`, which may be null: an application that is not
  // there, whose every read fails.
  AtspiElement(AtspiAccessible* accessible, Pid pid, way_in::Toolkit toolkit)
      : accessible_(accessible), pid_(pid), toolkit_(toolkit), id_(idOf(accessible)) {}
  ~AtspiElement() override {
    if (accessible_ == nullptr) return;
    AtspiAccessible* accessible = accessible_;
    glib::GlibThread::instance().call([accessible] { g_object_unref(accessible); });
  }

  AtspiAccessible* accessible() const { return accessible_; }
  Pid pid() const { return pid_; }
  way_in::Toolkit toolkit() const { return toolkit_; }
  const ObjectId& id() const { return id_; }

 private:
  AtspiAccessible* accessible_;
  Pid pid_;
  way_in::Toolkit toolkit_;
  ObjectId id_;
};

inline const AtspiElement& atspiElement(const Element& element) {
  return static_cast<const AtspiElement&>(element);
}

}  // namespace desktop::atspi
