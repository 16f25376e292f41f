// What a control is, told from its AT-SPI role and states: a single-line or a multi-line text
// control, or neither, and whether it is a password field. The toolkits publish the same kind of
// control under different roles (a Firefox editable element is a section, a LibreOffice text is
// a paragraph), so one table holds them all.
#pragma once

#include <atspi/atspi.h>

namespace desktop::atspi {

struct ControlFacts {
  AtspiRole role = ATSPI_ROLE_INVALID;
  bool editable = false;
  bool singleLine = false;
  bool multiLine = false;
  bool hasText = false;
};

enum class TextKind { kNone, kSingleLine, kMultiLine };

TextKind textKindOf(const ControlFacts& facts);

// Whether keys can type several lines into it: a multi-line plain text control, where Return
// makes a line break of its text (not a rich text element, where it starts a new block).
bool typesLines(const ControlFacts& facts);

// Every toolkit here (GTK 3 and 4, Qt, Gecko, Chromium) publishes a password field as a
// password text. GTK 4's entry with hidden characters says nothing of it.
bool isSecure(const ControlFacts& facts);

}  // namespace desktop::atspi
