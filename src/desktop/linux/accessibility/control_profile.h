// What a control is, read once per insert from its accessible object: what the decision of the
// way in (way_in/way_in.h) needs. On the GLib thread only.
#pragma once

#include <atspi/atspi.h>

#include "desktop/linux/way_in/way_in.h"

namespace desktop::atspi {

way_in::ControlProfile profileOf(AtspiAccessible* control, way_in::Toolkit toolkit);

}  // namespace desktop::atspi
