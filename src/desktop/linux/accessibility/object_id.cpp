/*
 * Reads an accessible object's bus name and object path directly from its AT-SPI object. A null
 * object or a missing field leaves that string empty.
 */
#include "desktop/linux/accessibility/object_id.h"

namespace desktop::atspi {

ObjectId idOf(AtspiAccessible* accessible) {
  ObjectId id;
  if (accessible == nullptr) return id;
  const AtspiObject* object = ATSPI_OBJECT(accessible);
  if (object->app != nullptr && object->app->bus_name != nullptr)
    id.busName = object->app->bus_name;
  if (object->path != nullptr) id.path = object->path;
  return id;
}

}  // namespace desktop::atspi
