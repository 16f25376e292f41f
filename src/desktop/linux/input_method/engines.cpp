#include "desktop/linux/input_method/engines.h"

namespace desktop::input_method {

bool composes(Framework framework, std::string_view engine) {
  // IBus names its layout engines "xkb:<layout>:<variant>:<language>", fcitx 5 "keyboard-<layout>"
  // (with the variant after another dash). Every other engine is taken to compose, even one that
  // may be in a mode of its own that passes letters on: that mode cannot be seen from here.
  const std::string_view layoutPrefix = framework == Framework::kIBus ? "xkb:" : "keyboard-";
  return engine.substr(0, layoutPrefix.size()) != layoutPrefix;
}

}  // namespace desktop::input_method
