// The session's own programs as the Linux stage drives them (swaymsg, gdbus).
#pragma once

#include <string>
#include <vector>

namespace contract {

// Runs a program and waits for it.
void run(const std::vector<std::string>& args);

// What a program writes to its standard output, once it has ended; its errors are dropped.
std::string output(const std::vector<std::string>& args);

}  // namespace contract
