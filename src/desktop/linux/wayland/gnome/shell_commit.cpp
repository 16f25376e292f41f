/*
 * Feeds a typing job through the shell extension: each piece is converted to UTF-8 and committed,
 * and the extension's outcome maps onto the job's.
 */
#include "desktop/linux/wayland/gnome/shell_commit.h"

#include "text/unicode.h"

namespace desktop::gnome {

std::size_t ShellCommit::fits(std::u32string_view rest) const {
  return text::piecePrefix(rest, kMostPieceBytes);
}

typing::KeyOutput::Pressed ShellCommit::press(Pid pid, std::u32string_view characters) {
  switch (shell_.commit(pid, text::toUtf8(text::fromCodePoints(characters)))) {
    case ShellExtension::Committed::kYes:
      return Pressed::kYes;
    case ShellExtension::Committed::kFocusElsewhere:
      return Pressed::kFocusElsewhere;
    case ShellExtension::Committed::kNo:
      // kNo falls out to the shared return below.
      break;
  }
  return Pressed::kNo;
}

}  // namespace desktop::gnome
