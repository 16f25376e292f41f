#include "desktop/linux/accessibility/control_roles.h"

#include <array>

namespace desktop::atspi {
namespace {

struct RoleRow {
  AtspiRole role;
  // Whether the role is a text control whatever its state, or only where it is editable text
  // (a section or a paragraph is most often read-only content).
  bool alwaysText;
  // The kind where the states say neither single nor multi-line.
  TextKind kind;
  // Whether a Return typed into it becomes a line break of its text; in a rich text element
  // it starts a new block, which the text does not hold as a character.
  bool plainText;
};

constexpr std::array kTextRoles = {
    RoleRow{ATSPI_ROLE_ENTRY, true, TextKind::kSingleLine, true},  // GTK 3, browsers' text areas
    RoleRow{ATSPI_ROLE_PASSWORD_TEXT, true, TextKind::kSingleLine, true},  // every toolkit
    RoleRow{ATSPI_ROLE_TEXT, true, TextKind::kSingleLine, true},           // GTK, Qt
    RoleRow{ATSPI_ROLE_PARAGRAPH, false, TextKind::kMultiLine, false},     // LibreOffice, Firefox
    RoleRow{ATSPI_ROLE_SECTION, false, TextKind::kMultiLine, false},       // editable page elements
    RoleRow{ATSPI_ROLE_DOCUMENT_TEXT, false, TextKind::kMultiLine, false},
    RoleRow{ATSPI_ROLE_DOCUMENT_WEB, false, TextKind::kMultiLine, false},  // design mode
    RoleRow{ATSPI_ROLE_HEADING, false, TextKind::kSingleLine, false},      // editable page headings
};

const RoleRow* rowOf(AtspiRole role) {
  for (const RoleRow& row : kTextRoles) {
    if (row.role == role) return &row;
  }
  return nullptr;
}

}  // namespace

TextKind textKindOf(const ControlFacts& facts) {
  const RoleRow* row = rowOf(facts.role);
  if (row == nullptr) return TextKind::kNone;
  if (!row->alwaysText && !(facts.editable && facts.hasText)) return TextKind::kNone;
  if (facts.multiLine) return TextKind::kMultiLine;
  if (facts.singleLine) return TextKind::kSingleLine;
  return row->kind;
}

bool typesLines(const ControlFacts& facts) {
  const RoleRow* row = rowOf(facts.role);
  return row != nullptr && row->plainText && textKindOf(facts) == TextKind::kMultiLine;
}

bool isSecure(const ControlFacts& facts) { return facts.role == ATSPI_ROLE_PASSWORD_TEXT; }

}  // namespace desktop::atspi
