// Which object of which application an accessible object is: its bus name and object path,
// what stays the same however many references to it there are.
#pragma once

#include <atspi/atspi.h>

#include <string>

namespace desktop::atspi {

// Whether two objects are the same control: the same bus name and object path.
struct ObjectId {
  std::string busName;
  std::string path;
  friend bool operator==(const ObjectId&, const ObjectId&) = default;
};
ObjectId idOf(AtspiAccessible* accessible);

}  // namespace desktop::atspi
