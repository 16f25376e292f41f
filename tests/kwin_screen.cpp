/*
 * Tells a KWin Wayland session from the environment, and gives a process's window the focus
 * through a KWin script that is loaded, run and unloaded over the session bus with gdbus. kwinCall
 * builds each gdbus call and returns its output. runScript writes the script to a temporary .js
 * file, takes the script's number from the load's reply to run it, then unloads it by name and
 * deletes the file.
 */
#include "kwin_screen.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "commands.h"

namespace contract {
namespace {

std::string kwinCall(const std::string& path, const std::string& method,
                     const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv = {"gdbus",         "call", "--session", "--dest", "org.kde.KWin",
                                   "--object-path", path,   "--method",  method};
  argv.insert(argv.end(), args.begin(), args.end());
  return output(argv);
}

// Runs a KWin script once, for its effect.
void runScript(const std::string& source) {
  char path[] = "/tmp/sb-kwin-XXXXXX.js";
  // The 3 keeps the ".js" suffix out of the six X's that mkstemps replaces; if no file can be
  // made, nothing is loaded.
  const int fd = mkstemps(path, 3);
  if (fd < 0) return;
  close(fd);
  std::ofstream(path) << source;
  const std::string name = "sb-contract-" + std::to_string(getpid());
  std::string number = kwinCall("/Scripting", "org.kde.kwin.Scripting.loadScript", {path, name});
  // "(3,)\n": the script's number.
  std::string digits;
  for (const char c : number) {
    if (c >= '0' && c <= '9') digits += c;
  }
  if (!digits.empty()) kwinCall("/" + digits, "org.kde.kwin.Script.run");
  kwinCall("/Scripting", "org.kde.kwin.Scripting.unloadScript", {name});
  unlink(path);
}

}  // namespace

bool underKWin() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return std::getenv("WAYLAND_DISPLAY") != nullptr && desktop != nullptr &&
         std::string(desktop) == "KDE";
}

void kwinFocus(pid_t pid) {
  runScript(
      "const clients = workspace.clientList();\n"
      "for (let i = 0; i < clients.length; ++i) {\n"
      "  if (clients[i].pid === " +
      std::to_string(pid) +
      ") workspace.activeClient = clients[i];\n"
      "}\n");
}

}  // namespace contract
