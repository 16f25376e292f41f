// Who has the keyboard on KWin, as KWin itself says it: the process of the active window (its
// window management, which KWin grants to the program its desktop file names), and whether that
// changed since the last look, told on the connection the keys go on.
#pragma once

#include "desktop/linux/keyboard_focus.h"
#include "desktop/linux/wayland/kwin/kwin_connection.h"

namespace desktop::kwin {

class KWinFocus : public CompositorFocusSource {
 public:
  explicit KWinFocus(KWinConnection& kwin) : kwin_(kwin) {}
  CompositorFocus focus() override {
    if (!kwin_.available()) return {};
    return {true, kwin_.activeProcess()};
  }
  bool stayedSinceLastLook() override { return kwin_.activeStayedSinceLook(); }

 private:
  KWinConnection& kwin_;
};

}  // namespace desktop::kwin
