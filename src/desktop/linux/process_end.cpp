#include "desktop/linux/process_end.h"

#include <glib-unix.h>
#include <signal.h>

#include <cstdlib>
#include <mutex>
#include <set>

#include "desktop/linux/glib/glib_thread.h"

namespace desktop {
namespace {

std::set<EndsWithProcess*>& endings() {
  static auto* all = new std::set<EndsWithProcess*>();  // never destroyed: exit() may come
  return *all;
}

void endAll() {
  for (EndsWithProcess* ending : endings()) ending->endWithProcess();
}

gboolean onTerminatingSignal(gpointer data) {
  try {
    endAll();
  } catch (...) {
    // Ending all the same: the signal asked for it.
  }
  const int signal = GPOINTER_TO_INT(data);
  ::signal(signal, SIG_DFL);
  raise(signal);
  return G_SOURCE_REMOVE;
}

void followProcessEnd() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit([] {
      try {
        glib::GlibThread::instance().call(endAll);
      } catch (...) {
        // The process ends in any case.
      }
    });
    for (const int signal : {SIGTERM, SIGINT}) {
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        g_unix_signal_add(signal, onTerminatingSignal, GINT_TO_POINTER(signal));
      }
    }
  });
}

}  // namespace

void endAtProcessEnd(EndsWithProcess* ending) {
  followProcessEnd();
  endings().insert(ending);
}

void forgetAtProcessEnd(EndsWithProcess* ending) { endings().erase(ending); }

}  // namespace desktop
