/*
 * Starts a program found on the search path with posix_spawnp, passing the current environment,
 * and waits for it to end. run ignores everything the program writes. output gathers its standard
 * output through a close-on-exec pipe and sends its standard error to /dev/null. Failures are not
 * reported: a program that cannot be started is not waited for, and output then returns an empty
 * string.
 */
#include "commands.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace contract {
namespace {

// The started program's process, or -1.
pid_t spawn(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions) {
  // The pointers come from c_str of the caller's strings, so they stay valid only while args
  // lives; the trailing null ends the argument list.
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

}  // namespace

void run(const std::vector<std::string>& args) {
  const pid_t pid = spawn(args, nullptr);
  if (pid != -1) waitpid(pid, nullptr, 0);
}

std::string output(const std::vector<std::string>& args) {
  int out[2];
  // O_CLOEXEC keeps both pipe ends out of the child. dup2 onto descriptor 1 clears that flag on
  // the copy, so the child still writes there.
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const pid_t pid = spawn(args, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end, or the read loop below never sees end-of-file after the
  // child exits.
  close(out[1]);
  std::string text;
  if (pid != -1) {
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
    waitpid(pid, nullptr, 0);
  }
  close(out[0]);
  return text;
}

}  // namespace contract
