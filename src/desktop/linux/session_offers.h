// What the session offers for one insert into a control without working editable text, asked
// just before the text goes in: the facts the way in is chosen from (way_in/way_in.h), with what
// it takes to use each way. On the GLib thread only.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include "desktop/linux/input_method/ibus_commit.h"
#include "desktop/linux/key_route.h"
#include "desktop/linux/way_in/way_in.h"

namespace desktop {

struct SessionOffers {
  way_in::SessionFacts facts;
  // Where IBus offers its commit: the commit, prepared.
  std::unique_ptr<input_method::IBusCommit> ibusCommit;
  // Where the compositor offers its commit: what commits.
  typing::KeyOutput* compositorCommit = nullptr;
  // Where keys reach the target: what types them.
  typing::KeyOutput* keys = nullptr;
};

// `capturedContext`: the input context IBus had focused when the target was captured.
SessionOffers askSession(GDBusConnection* sessionBus, KeyRoute& route, Pid pid,
                         const std::optional<std::string>& capturedContext);

}  // namespace desktop
