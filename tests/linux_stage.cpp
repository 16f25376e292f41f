// The desktop contract against the real Linux desktop: two instances of the GTK test application,
// driven over their standard input, on the session this test runs in (DISPLAY and the session
// bus). Without such a session every row is skipped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "commands.h"
#include "desktop/accessibility.h"
#include "desktop/linux/linux_desktop.h"
#include "desktop_contract.h"
#include "kwin_screen.h"
#include "text/unicode.h"
#include "wayland_pointer.h"

extern char** environ;

namespace contract {
namespace {

// One test application, its standard input and output held as pipes.
class TestApplication {
 public:
  explicit TestApplication(const std::string& name) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string script = std::string(SB_SOURCE_DIR) + "/tests/desktop/selection_test_app.py";
    const char* argv[] = {"/usr/bin/python3", script.c_str(), "--app-name", name.c_str(), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
    ready_ = pid_ > 0 && readLine() == "READY";
  }
  ~TestApplication() {
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }

  nlohmann::json command(const nlohmann::json& command) {
    const std::string line = command.dump() + "\n";
    if (write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
    const std::string reply = readLine();
    return nlohmann::json::parse(reply, nullptr, false);
  }

 private:
  // One line of the application's output, waiting at most ten seconds.
  std::string readLine() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd fd{output_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return {};
      char c;
      if (read(output_, &c, 1) != 1) return {};
      if (c == '\n') return line;
      line += c;
    }
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool ready_ = false;
};

// On a Wayland session (sway) only the compositor gives the focus, and the pointer is its own.
bool underSway() { return std::getenv("SWAYSOCK") != nullptr; }

// The test application as a native Wayland client (not one of XWayland's).
bool nativeWayland() {
  const char* backend = std::getenv("GDK_BACKEND");
  return std::getenv("WAYLAND_DISPLAY") != nullptr &&
         (backend == nullptr || std::string(backend) != "x11");
}

// On KWin a native window is driven through KWin itself (kwin_screen.h); an X11 one as on X11.
bool nativeUnderKWin() { return underKWin() && nativeWayland(); }

// On KWin, where a desktop file grants the built binaries KWin's fake input (as the package's
// does the installed one), native windows are typed into, with the layout's characters only.
bool kwinTypes() {
  const char* data = std::getenv("XDG_DATA_HOME");
  return nativeUnderKWin() && data != nullptr &&
         access((std::string(data) + "/applications/selection-bridge-linux_tests.desktop").c_str(),
                F_OK) == 0;
}

// On GNOME Shell, with the project's extension running, the shell commits texts into a native
// window's text input (or, where the window speaks to IBus itself, IBus does, the shell saying
// which window has the keyboard).
bool shellCommits() {
  static const bool commits =
      nativeWayland() && output({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                 "--object-path", "/org/freedesktop/DBus", "--method",
                                 "org.freedesktop.DBus.NameHasOwner", "org.selectionbridge.Shell"})
                                 .find("true") != std::string::npos;
  return commits;
}

// GNOME Shell, whose windows take the focus through the tests' own shell extension.
bool underGnome() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return desktop != nullptr && std::string(desktop) == "GNOME";
}

// Where the compositor decides the focus, it is given as a click would give it.
void focusWindowOf(pid_t pid) {
  if (underSway()) run({"swaymsg", "-q", "[pid=" + std::to_string(pid) + "] focus"});
  if (nativeUnderKWin()) kwinFocus(pid);
  if (underGnome()) {
    run({"gdbus", "call", "--session", "--dest", "org.selectionbridge.TestShell", "--object-path",
         "/org/selectionbridge/TestShell", "--method", "org.selectionbridge.TestShell.FocusProcess",
         std::to_string(pid)});
  }
}

// Where sway shows the content of the window of `pid`, and the size of the whole screen.
struct SwayPlace {
  int left = 0, top = 0, width = 0, height = 0;
};
SwayPlace swayPlaceOf(pid_t pid) {
  SwayPlace place;
  const nlohmann::json tree =
      nlohmann::json::parse(output({"swaymsg", "-r", "-t", "get_tree"}), nullptr, false);
  if (!tree.is_object()) return place;
  place.width = tree["rect"].value("width", 0);
  place.height = tree["rect"].value("height", 0);
  const std::function<void(const nlohmann::json&)> find = [&](const nlohmann::json& node) {
    if (node.value("pid", 0) == pid) {
      place.left = node["rect"].value("x", 0) + node["window_rect"].value("x", 0);
      place.top = node["rect"].value("y", 0) + node["window_rect"].value("y", 0);
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
      if (node.contains(children)) {
        for (const auto& child : node[children]) find(child);
      }
    }
  };
  find(tree);
  return place;
}

class LinuxStage : public Stage {
 public:
  static std::unique_ptr<Stage> make() {
    // Only on the private desktop that tools/desktop_session.py starts: the tests switch
    // accessibility on, start applications and type, none of which a developer's own session
    // should see.
    if (std::getenv("SB_PRIVATE_DESKTOP") == nullptr || std::getenv("DISPLAY") == nullptr) {
      return nullptr;
    }
    auto stage = std::unique_ptr<LinuxStage>(new LinuxStage());
    if (!stage->desktop_->isProcessTrusted() || !stage->main_.ready()) return nullptr;
    return stage;
  }

  desktop::Desktop& desktop() override { return *desktop_; }

  desktop::Pid show(Kind kind, const std::u16string& value, desktop::Range selection) override {
    const char* names[] = {"single", "multi", "password", "typed", "typedmulti"};
    const auto start = text::countCodePoints(
        std::u16string_view(value).substr(0, static_cast<std::size_t>(selection.location)));
    const auto end = text::countCodePoints(std::u16string_view(value).substr(
        0, static_cast<std::size_t>(selection.location + selection.length)));
    focusWindowOf(main_.pid());
    const auto reply = main_.command({{"cmd", "show"},
                                      {"kind", names[static_cast<int>(kind)]},
                                      {"value", text::toUtf8(value)},
                                      {"start", start},
                                      {"end", end}});
    shown_ = names[static_cast<int>(kind)];
    const desktop::Pid pid = reply.is_object() ? reply.value("pid", 0) : 0;
    settle(pid, kind == Kind::Password ? std::nullopt : std::optional(value));
    // As a capture begins: the desktop notes what a later insert checks against.
    desktop_->isProcessTrustedWithPrompt();
    return pid;
  }
  std::u16string applicationName() override { return u"Contract"; }
  void focusAnotherControl() override {
    main_.command(
        {{"cmd", "show"}, {"kind", "other"}, {"value", "other"}, {"start", 0}, {"end", 0}});
  }
  bool canClick() override {
    // The tests' pointer on KWin and GNOME Shell is XWayland's, for X11 windows only.
    if (!reachesKeysOnlyControls() || shellCommits() || kwinTypes()) return false;
    return !underSway() || pointer_.ready();
  }
  // Keys reach a native window only where the compositor offers a virtual keyboard (sway); on
  // KWin nothing does, and on GNOME Shell a commit does where the project's extension runs.
  bool reachesKeysOnlyControls() override {
    return !nativeWayland() || underSway() || shellCommits() || kwinTypes();
  }
  bool typesOnlyTheLayout() override { return kwinTypes(); }
  void clickAnotherControl() override {
    const auto at = main_.command({{"cmd", "where"}, {"kind", "other"}});
    if (!at.is_object()) return;
    if (underSway()) {
      // A Wayland window does not know where it is on the screen: sway does.
      const SwayPlace place = swayPlaceOf(main_.pid());
      pointer_.click(place.left + at.value("x", 0), place.top + at.value("y", 0), place.width,
                     place.height);
      return;
    }
    run({"xdotool", "mousemove", std::to_string(at.value("x", 0)), std::to_string(at.value("y", 0)),
         "click", "1"});
  }
  bool holdShift() override {
    // A commit takes no key: nothing of the user's to hold against it. On KWin the keys go
    // through the seat's own state, and KWin tells no client which keys are held (only the
    // locks): a key held there is the exposure the docs state (sessions.md), not tested here.
    if (!reachesKeysOnlyControls() || shellCommits() || kwinTypes()) return false;
    if (underSway()) {
      // A key of another virtual keyboard than the one that types, held until let go.
      const char* argv[] = {"wtype", "-M", "shift", "-s", "60000", nullptr};
      return posix_spawnp(&holder_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) ==
             0;
    }
    run({"xdotool", "keydown", "Shift_L"});
    return true;
  }
  void releaseKeys() override {
    if (holder_ > 0) {
      kill(holder_, SIGTERM);
      waitpid(holder_, nullptr, 0);
      holder_ = -1;
      return;
    }
    if (!underSway()) run({"xdotool", "keyup", "Shift_L"});
  }
  void startAnotherApplication() override {
    if (other_) return;
    other_ = std::make_unique<TestApplication>("Elsewhere");
    // A new window takes the focus once it is shown (the window manager, or the tests' shell
    // extension, gives it): waited for, so that `show` gives the focus back for good.
    focusWindowOf(other_->pid());
    other_->command({{"cmd", "present"}});
    settleInFront(other_->pid());
  }
  void bringAnotherApplicationToFront() override {
    startAnotherApplication();
    focusWindowOf(other_->pid());
    other_->command({{"cmd", "present"}});
  }
  desktop::Pid absentPid() override { return 2147483000; }
  std::u16string shownText() override { return textOf(main_, shown_); }
  std::u16string anotherControlText() override { return textOf(main_, "other"); }
  std::u16string anotherApplicationText() override {
    return other_ ? textOf(*other_, "single") : u"";
  }

 private:
  LinuxStage() : desktop_(desktop::makeLinuxDesktop()), main_("Contract") {}

  // Polls `done` until it holds, or five seconds have passed.
  template <typename Done>
  static void waitUntil(Done done) {
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < giveUpAt && !done()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Until the application of `pid` is in front, or five seconds have passed.
  void settleInFront(desktop::Pid pid) {
    waitUntil([&] {
      const auto front = desktop::frontmostApplication(*desktop_);
      return front && front->pid == pid;
    });
  }

  // GTK says the control is focused before the accessibility tree does, and on a loaded machine
  // the tree can lag by a good part of a second: the rows start once the tree shows the focused
  // control holding `value` (a password field's text is not published), or after five seconds.
  void settle(desktop::Pid pid, const std::optional<std::u16string>& value) {
    settleInFront(pid);
    waitUntil([&] {
      const auto element = desktop::focused(*desktop_, pid);
      if (!element) return false;
      return !value ||
             desktop::stringAttribute(*desktop_, *element, "AXValue").value_or(u"\n") == *value;
    });
  }

  static std::u16string textOf(TestApplication& application, const std::string& control) {
    const auto texts = application.command({{"cmd", "texts"}});
    if (!texts.is_object() || !texts.contains(control)) return u"<none>";
    return text::toUtf16(texts[control].get<std::string>());
  }

  std::string shown_ = "single";
  pid_t holder_ = -1;
  std::unique_ptr<desktop::Desktop> desktop_;
  TestApplication main_;
  std::unique_ptr<TestApplication> other_;
  // The headless compositor's seat has no pointer of its own.
  WaylandPointer pointer_;
};

}  // namespace

std::vector<Backend>& backends() {
  static std::vector<Backend> all = {{"Linux", [] { return LinuxStage::make(); }}};
  return all;
}

}  // namespace contract
