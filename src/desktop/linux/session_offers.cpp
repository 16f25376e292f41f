#include "desktop/linux/session_offers.h"

#include "desktop/linux/input_method/input_methods.h"

namespace desktop {

SessionOffers askSession(GDBusConnection* sessionBus, KeyRoute& route, Pid pid,
                         const std::optional<std::string>& capturedContext) {
  SessionOffers offers;
  way_in::SessionFacts& facts = offers.facts;
  facts.inputMethods = input_method::running(sessionBus);
  // IBus's commit goes only to an X11 window with the X input focus (on X11, or through
  // XWayland): each has its input context of its own, focused with its window, where on Wayland
  // every native client shares the compositor's.
  if (facts.inputMethods.ibus && route.focus().x11FocusedProcess() == pid) {
    auto prepared = input_method::IBusCommit::prepare(capturedContext, route.focus());
    offers.ibusCommit = std::move(prepared.commit);
    facts.ibusCommit = prepared.refuse     ? way_in::Commit::kSecret
                       : offers.ibusCommit ? way_in::Commit::kOffered
                                           : way_in::Commit::kNone;
  }
  offers.keys = route.keysFor(pid);
  if (offers.keys != nullptr) {
    facts.keys =
        offers.keys->throughCompositor() ? way_in::Keys::kCompositor : way_in::Keys::kXServer;
  }
  facts.composing = input_method::composingEngineActive(facts.inputMethods, sessionBus);
  return offers;
}

}  // namespace desktop
