// The kinds of text control as each toolkit publishes them: the role and states seen on GTK 3
// and 4, Qt, LibreOffice, Firefox and Chromium.
#include "desktop/linux/accessibility/control_roles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using desktop::atspi::ControlFacts;
using desktop::atspi::TextKind;

// One row of the table: the facts a toolkit publishes for a control, and the three answers
// control_roles must give for them. name becomes the test's name, so it must be a valid
// identifier.
struct RoleCase {
  const char* name;
  ControlFacts facts;  // role, editable, single-line, multi-line, has text
  TextKind kind;
  // Expected from typesLines. In these rows it is true only for the text and entry roles marked
  // multi-line. It is false for editable sections and paragraphs, even multi-line ones.
  bool typesLines;
  bool secure;
};

class ControlRolesTest : public ::testing::TestWithParam<RoleCase> {};

// Each row is checked against all three functions separately, so a failure names both the row and
// the function that disagreed.
TEST_P(ControlRolesTest, KnowsTheControl) {
  const RoleCase& c = GetParam();
  EXPECT_EQ(desktop::atspi::textKindOf(c.facts), c.kind);
  EXPECT_EQ(desktop::atspi::typesLines(c.facts), c.typesLines);
  EXPECT_EQ(desktop::atspi::isSecure(c.facts), c.secure);
}

// Rows worth noting: a Qt line edit that claims neither single- nor multi-line still counts as
// single-line. The password role is secure whatever its states. A read-only entry stays a
// single-line field, while a read-only section is no text control at all. A push button that has
// text is still kNone. The lambda turns each row's name into its test name, for example
// gtk3_entry.
INSTANTIATE_TEST_SUITE_P(
    Toolkits, ControlRolesTest,
    ::testing::Values(RoleCase{"gtk3_entry",
                               {ATSPI_ROLE_TEXT, true, true, false, true},
                               TextKind::kSingleLine,
                               false,
                               false},
                      RoleCase{"gtk_text_view",
                               {ATSPI_ROLE_TEXT, true, false, true, true},
                               TextKind::kMultiLine,
                               true,
                               false},
                      RoleCase{"qt_line_edit_says_neither",
                               {ATSPI_ROLE_TEXT, true, false, false, true},
                               TextKind::kSingleLine,
                               false,
                               false},
                      RoleCase{"password_everywhere",
                               {ATSPI_ROLE_PASSWORD_TEXT, true, false, false, true},
                               TextKind::kSingleLine,
                               false,
                               true},
                      RoleCase{"browser_text_area",
                               {ATSPI_ROLE_ENTRY, true, false, true, true},
                               TextKind::kMultiLine,
                               true,
                               false},
                      RoleCase{"firefox_editable_element",
                               {ATSPI_ROLE_SECTION, true, false, true, true},
                               TextKind::kMultiLine,
                               false,
                               false},
                      RoleCase{"page_section_read_only",
                               {ATSPI_ROLE_SECTION, false, false, true, true},
                               TextKind::kNone,
                               false,
                               false},
                      RoleCase{"libreoffice_paragraph",
                               {ATSPI_ROLE_PARAGRAPH, true, false, true, true},
                               TextKind::kMultiLine,
                               false,
                               false},
                      RoleCase{"read_only_entry_still_a_field",
                               {ATSPI_ROLE_ENTRY, false, true, false, true},
                               TextKind::kSingleLine,
                               false,
                               false},
                      RoleCase{"push_button",
                               {ATSPI_ROLE_PUSH_BUTTON, false, false, false, true},
                               TextKind::kNone,
                               false,
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
