// What the Linux desktop gives back however the process ends: at end of input (exit), and by
// SIGTERM or SIGINT where those would end it (a disposition the parent chose is left alone). On
// the GLib thread only.
#pragma once

namespace desktop {

class EndsWithProcess {
 public:
  virtual ~EndsWithProcess() = default;
  // Stops the typing in progress and gives back the keymap and keyboard state it changed.
  virtual void endWithProcess() = 0;
};

// From now until `forgetAtProcessEnd`, `ending` is ended when the process ends.
void endAtProcessEnd(EndsWithProcess* ending);
void forgetAtProcessEnd(EndsWithProcess* ending);

}  // namespace desktop
