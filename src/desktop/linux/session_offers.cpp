#include "desktop/linux/session_offers.h"

#include "desktop/linux/input_method/input_methods.h"

namespace desktop {

SessionOffers askSession(GDBusConnection* sessionBus, KeyRoute& route, Pid pid,
                         const std::optional<std::string>& capturedContext) {
  SessionOffers offers;
  way_in::SessionFacts& facts = offers.facts;
  facts.inputMethods = input_method::running(sessionBus);
  // The compositor's own commit first: where it offers one (or refuses a secret), the way in is
  // decided without IBus, whose commit takes its panel's name and a wait for its answer.
  const KeyRoute::CompositorCommit compositor = route.compositorCommitFor(pid);
  facts.shellCommit = compositor.offer;
  offers.compositorCommit = compositor.output;
  // IBus's commit goes only where the server says the target's window has the keyboard: each
  // such window has its input context of its own, focused with it (an X11 window; a native
  // client that speaks to IBus itself, where the compositor says which window has the keyboard).
  // Native clients that speak to the compositor share its one context instead, whose commit
  // cannot be tied to a window from here.
  if (facts.inputMethods.ibus && facts.shellCommit == way_in::Commit::kNone &&
      route.focus().windowFocused(pid)) {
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
