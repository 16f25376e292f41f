/*
 * Builds the way-in profile of one control from its freshly read role and states, and from whether
 * it offers an editable text interface at all.
 */
#include "desktop/linux/accessibility/control_profile.h"

#include "desktop/linux/accessibility/atspi_tree.h"

namespace desktop::atspi {

way_in::ControlProfile profileOf(AtspiAccessible* control, way_in::Toolkit toolkit) {
  const ControlFacts facts = factsOf(fresh(control));
  GObjectPtr<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(control));
  return way_in::ControlProfile{toolkit, facts.editable, facts.hasText, editable != nullptr,
                                typesLines(facts)};
}

}  // namespace desktop::atspi
