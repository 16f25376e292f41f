// Which process sway gives the keyboard focus to, as it answers over its IPC socket (SWAYSOCK).
// Keys from a virtual keyboard go wherever the compositor's focus is, whatever the accessibility
// tree shows, so this is the check that matters before they are pressed. While a text is typed,
// a connection subscribed to sway's window and workspace events also tells whether the focus
// moved between the look before a batch and the batch's keys (see sway_ipc.h for why the order
// of events and replies says so).
#pragma once

#include <memory>

#include "desktop/linux/keyboard_focus.h"
#include "desktop/linux/wayland/sway/sway_ipc.h"

namespace desktop::sway {

class SwayFocus : public CompositorFocusSource {
 public:
  // Asks sway afresh: known wherever SWAYSOCK names a socket (a compositor named but not
  // answering knows of no focus that could be trusted: no process).
  CompositorFocus focus() override;
  void watch(bool on) override;
  bool stayedSinceLastLook() override;

 private:
  // The subscribed connection while a text is typed; none otherwise.
  std::unique_ptr<SwayIpc> watching_;
  bool moved_ = false;
};

// Whether the session names a sway socket.
bool swayNamed();

}  // namespace desktop::sway
