#include "desktop/linux/accessibility/atspi_tree.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop/linux/accessibility/focus_record.h"
#include "desktop/linux/accessibility/text_offsets.h"
#include "text/unicode.h"

namespace desktop::atspi {
namespace {

// Bound of the fallback search for the focused control.
constexpr int kMaxWalkedNodes = 20000;
// How long a browser is given to show its focused control: Chromium builds its tree within tens
// of milliseconds of being asked.
constexpr std::chrono::milliseconds kTreeBuildWait{1000};
constexpr std::chrono::milliseconds kTreeSettlePause{50};

bool hasActiveWindow(AtspiAccessible* application) {
  GErrorSlot error;
  const gint windows = atspi_accessible_get_child_count(application, error.out());
  for (gint j = 0; j < windows && !error.failed(); ++j) {
    GObjectPtr<AtspiAccessible> window(
        atspi_accessible_get_child_at_index(application, j, error.out()));
    if (window && hasState(window.get(), ATSPI_STATE_ACTIVE)) return true;
  }
  return false;
}

// The first application on the desktop that `wanted` picks.
GObjectPtr<AtspiAccessible> findApplication(const std::function<bool(AtspiAccessible*)>& wanted) {
  GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return nullptr;
  GErrorSlot error;
  const gint applications = atspi_accessible_get_child_count(fresh(desktop.get()), error.out());
  for (gint i = 0; i < applications && !error.failed(); ++i) {
    GErrorSlot childError;  // an application that has just gone is passed over
    GObjectPtr<AtspiAccessible> application(
        atspi_accessible_get_child_at_index(desktop.get(), i, childError.out()));
    if (application && wanted(application.get())) return application;
  }
  return nullptr;
}

bool hasText(AtspiAccessible* node) {
  GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(node));
  return text != nullptr;
}

}  // namespace

Toolkit toolkitOf(AtspiAccessible* accessible) {
  GErrorSlot error;
  GCharPtr name(atspi_accessible_get_toolkit_name(accessible, error.out()));
  if (error.failed() || !name) return Toolkit::kOther;
  GCharPtr version(atspi_accessible_get_toolkit_version(accessible, error.out()));
  return way_in::toolkitNamed(name.get(), !error.failed() && version ? version.get() : "");
}

AtspiAccessible* fresh(AtspiAccessible* accessible) {
  atspi_accessible_clear_cache(accessible);
  return accessible;
}

bool hasState(AtspiAccessible* accessible, AtspiStateType state) {
  GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
  return states && atspi_state_set_contains(states.get(), state);
}

ControlFacts factsOf(AtspiAccessible* control) {
  ControlFacts facts;
  GErrorSlot error;
  facts.role = atspi_accessible_get_role(control, error.out());
  if (error.failed()) facts.role = ATSPI_ROLE_INVALID;
  GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(control));
  if (states) {
    facts.editable = atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE);
    facts.singleLine = atspi_state_set_contains(states.get(), ATSPI_STATE_SINGLE_LINE);
    facts.multiLine = atspi_state_set_contains(states.get(), ATSPI_STATE_MULTI_LINE);
  }
  facts.hasText = hasText(control);
  return facts;
}

GObjectPtr<AtspiAccessible> activeApplication(std::optional<Pid> notThis) {
  return findApplication([notThis](AtspiAccessible* application) {
    return (!notThis || processOf(application) != notThis) && hasActiveWindow(application);
  });
}

std::optional<Pid> processOf(AtspiAccessible* application) {
  GErrorSlot error;
  const guint pid = atspi_accessible_get_process_id(application, error.out());
  if (error.failed()) return std::nullopt;
  return static_cast<Pid>(pid);
}

GObjectPtr<AtspiAccessible> applicationOf(Pid pid) {
  return findApplication([pid](AtspiAccessible* candidate) { return processOf(candidate) == pid; });
}

namespace {

// How far below the application a node is; parents come from libatspi's cache.
int depthOf(AtspiAccessible* node) {
  int depth = 0;
  GErrorSlot error;
  GObjectPtr<AtspiAccessible> at = retained(node);
  while (depth < 1000) {
    GObjectPtr<AtspiAccessible> parent(atspi_accessible_get_parent(at.get(), error.out()));
    if (!parent || error.failed()) break;
    at = std::move(parent);
    ++depth;
  }
  return depth;
}

// Several nodes can be marked focused at once: a page tab and the editor in it (Qt), the
// containers of a field (Qt), a panel that kept the state (LibreOffice). The keyboard focus is
// in the deepest of them that has text; where none has, in the first.
GObjectPtr<AtspiAccessible> keyboardFocusAmong(std::vector<GObjectPtr<AtspiAccessible>> focused) {
  GObjectPtr<AtspiAccessible>* best = nullptr;
  int bestDepth = -1;
  for (auto& node : focused) {
    if (!hasText(node.get())) continue;
    const int depth = depthOf(node.get());
    if (depth > bestDepth) {
      best = &node;
      bestDepth = depth;
    }
  }
  if (best != nullptr) return std::move(*best);
  if (focused.empty()) return nullptr;
  return std::move(focused.front());
}

}  // namespace

GObjectPtr<AtspiAccessible> focusedControl(AtspiAccessible* application, Toolkit toolkit) {
  GObjectPtr<AtspiCollection> collection(atspi_accessible_get_collection_iface(application));
  if (collection) {
    GObjectPtr<AtspiStateSet> states(atspi_state_set_new(nullptr));
    atspi_state_set_add(states.get(), ATSPI_STATE_FOCUSED);
    // Unused criteria need MATCH_ALL with an empty set, or GTK matches nothing.
    GObjectPtr<AtspiMatchRule> rule(atspi_match_rule_new(
        states.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
        ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
    GErrorSlot error;
    GArray* matches = atspi_collection_get_matches(
        collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL, 0, TRUE, error.out());
    std::vector<GObjectPtr<AtspiAccessible>> focused;
    if (matches != nullptr) {
      for (guint i = 0; i < matches->len; ++i) {
        GObjectPtr<AtspiAccessible> match(g_array_index(matches, AtspiAccessible*, i));
        if (match) focused.push_back(std::move(match));
      }
      g_array_free(matches, TRUE);
    }
    // Nothing focused, or an application that did not answer in time: it is not asked again
    // node by node.
    return keyboardFocusAmong(std::move(focused));
  }
  // Toolkits without collections: walk the tree, breadth first, within a bound. Subtrees not
  // on screen are passed over, except where the toolkit marks only its windows as showing
  // (GTK 4). The first focused node with text holds the focus (nothing below it can, and the
  // walk would otherwise visit every node of a large window); where none has text, the first
  // focused node.
  const bool showingMarked = toolkit != Toolkit::kGtk4;
  const std::string applicationBus = idOf(application).busName;
  // GTK 4 has the walk visit most of a window: some 20 ms for each document open in
  // gnome-text-editor. The control that last took the focus, as its focus event or an earlier
  // walk said, is asked first: toolkits take the focused state off a control as soon as the
  // focus leaves it.
  if (GObjectPtr<AtspiAccessible> known = lastFocusIn(applicationBus)) {
    GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(fresh(known.get())));
    if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED) &&
        (!showingMarked || atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING)) &&
        hasText(known.get())) {
      return known;
    }
  }
  GObjectPtr<AtspiAccessible> firstFocused;
  std::deque<GObjectPtr<AtspiAccessible>> pending;
  pending.push_back(retained(application));
  for (int walked = 0; !pending.empty() && walked < kMaxWalkedNodes; ++walked) {
    GObjectPtr<AtspiAccessible> node = std::move(pending.front());
    pending.pop_front();
    GObjectPtr<AtspiStateSet> states(atspi_accessible_get_state_set(node.get()));
    if (!states) return nullptr;
    if (walked > 0 && showingMarked &&
        !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING)) {
      continue;
    }
    if (walked > 0 && atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED)) {
      if (hasText(node.get())) {
        rememberFocus(applicationBus, node.get());
        return node;
      }
      if (!firstFocused) firstFocused = retained(node.get());
    }
    GErrorSlot error;
    const gint children = atspi_accessible_get_child_count(node.get(), error.out());
    for (gint i = 0; i < children && !error.failed(); ++i) {
      GObjectPtr<AtspiAccessible> child(
          atspi_accessible_get_child_at_index(node.get(), i, error.out()));
      if (child) pending.push_back(std::move(child));
    }
    // A call that failed (timed out, most likely) would fail as slowly for every other node.
    if (error.failed()) return nullptr;
  }
  return firstFocused;
}

GObjectPtr<AtspiAccessible> focusedControlWhenBuilt(AtspiAccessible* application, Toolkit toolkit) {
  GObjectPtr<AtspiAccessible> found = focusedControl(application, toolkit);
  const bool chromium = toolkit == Toolkit::kChromium;
  if (chromium) {
    // Chromium and Electron publish no more than their windows until an assistive tool shows
    // itself, and asking for an object's attributes is the sign they take (a screen reader
    // does it early). They keep the tree of every page from then on; asking again at every
    // capture keeps it from being switched off as unused.
    GErrorSlot error;
    GHashTable* attributes = atspi_accessible_get_attributes(fresh(application), error.out());
    if (attributes != nullptr) g_hash_table_unref(attributes);
  }
  if (found || !(chromium || toolkit == Toolkit::kGecko)) return found;
  // A browser still building its tree. While it does, the focus shows for a moment on nodes
  // that are not the one holding it (Chromium's page before the field in it, or a node gone
  // by the time it is read): the answer is the node that still holds it a pause later.
  const auto giveUpAt = std::chrono::steady_clock::now() + kTreeBuildWait;
  GObjectPtr<AtspiAccessible> previous;
  while (std::chrono::steady_clock::now() < giveUpAt) {
    std::this_thread::sleep_for(kTreeSettlePause);
    found = focusedControl(fresh(application), toolkit);
    if (found && factsOf(found.get()).role == ATSPI_ROLE_INVALID) found.reset();
    if (found && previous && idOf(found.get()) == idOf(previous.get())) return found;
    previous = std::move(found);
  }
  return nullptr;
}

namespace {

constexpr int kTextFillAttempts = 10;
constexpr int kDisagreementAttempts = 3;
constexpr std::chrono::milliseconds kTextFillPause{20};

std::u32string codePointsOf(const char* utf8) { return text::toCodePoints(text::toUtf16(utf8)); }

// Reads the text state once; `pending` where the toolkit has not filled its text in yet.
std::optional<TextState> readTextState(AtspiAccessible* control, Toolkit toolkit, bool& pending) {
  pending = false;
  GObjectPtr<AtspiText> text(atspi_accessible_get_text_iface(control));
  if (!text) return std::nullopt;
  GErrorSlot error;
  // Up to the count rather than to -1 ("the end"), which GTK 4's entries answer with nothing.
  const gint count = atspi_text_get_character_count(text.get(), error.out());
  if (error.failed()) return std::nullopt;
  GCharPtr all(atspi_text_get_text(text.get(), 0, count, error.out()));
  if (error.failed() || !all) return std::nullopt;
  const std::u32string raw = codePointsOf(all.get());
  const auto layout = TextLayout::find(raw, count, toolkit == Toolkit::kGecko);
  if (!layout) return std::nullopt;
  const std::u32string clean = layout->clean(raw);
  gint rawStart = 0;
  gint rawEnd = 0;
  const gint selections = atspi_text_get_n_selections(text.get(), error.out());
  if (error.failed()) return std::nullopt;
  const gint caret = atspi_text_get_caret_offset(text.get(), error.out());
  if (error.failed()) return std::nullopt;
  if (caret < 0) {
    pending = true;
    return std::nullopt;
  }
  if (selections > 0) {
    std::unique_ptr<AtspiRange, GFree> range(atspi_text_get_selection(text.get(), 0, error.out()));
    if (error.failed() || !range) return std::nullopt;
    // A selection whose ends do not meet the caret is not trusted: no selection is better than
    // the wrong one. Chromium's comes out short after a character outside the BMP.
    const auto selection = selectionAtCaret(raw, range->start_offset, range->end_offset, caret,
                                            toolkit == Toolkit::kChromium);
    if (!selection) return std::nullopt;
    rawStart = static_cast<gint>(selection->first);
    rawEnd = static_cast<gint>(selection->second);
  } else {
    rawStart = rawEnd = caret;
  }
  const auto start = layout->toClean(raw, rawStart);
  const auto end = layout->toClean(raw, rawEnd);
  if (!start || !end) return std::nullopt;
  if (*end > *start) {
    // The toolkit's own text of its selection must be what its offsets cut out of the whole.
    GCharPtr selected(atspi_text_get_text(text.get(), rawStart, rawEnd, error.out()));
    if (error.failed() || !selected) return std::nullopt;
    if (layout->clean(codePointsOf(selected.get())) !=
        std::u32string_view(clean).substr(static_cast<std::size_t>(*start),
                                          static_cast<std::size_t>(*end - *start))) {
      return std::nullopt;
    }
  }
  return TextState{text::fromCodePoints(clean), *start, *end, *layout};
}

}  // namespace

std::optional<TextState> textState(AtspiAccessible* control, Toolkit toolkit) {
  // Firefox fills in a control's text only once a client has asked for it: until then the
  // control answers no caret, or a text and offsets that disagree. It comes within a few tens of
  // milliseconds. Offsets that still disagree after that (Chromium's) are not trusted.
  for (int attempt = 0;; ++attempt) {
    bool pending = false;
    auto state = readTextState(control, toolkit, pending);
    if (state || attempt == (pending ? kTextFillAttempts : kDisagreementAttempts)) return state;
    std::this_thread::sleep_for(kTextFillPause);
    fresh(control);
  }
}

std::optional<TextLayout> showsExactly(AtspiAccessible* control, Toolkit toolkit,
                                       std::u16string_view value, int64_t start, int64_t end) {
  const auto state = textState(fresh(control), toolkit);
  if (!state || state->text != value || state->start != start || state->end != end) {
    return std::nullopt;
  }
  return state->layout;
}

}  // namespace desktop::atspi
