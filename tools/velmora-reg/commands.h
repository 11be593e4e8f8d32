// Running a parsed velmora-reg command against the registry.
#pragma once
#include <functional>
#include <iosfwd>
#include <string>

#include "tools/velmora-reg/arguments.h"

namespace velmora_reg {

// Asks the user a yes/no question; false when there is no one to ask.
using Confirm = std::function<bool(const std::string& questionUtf8)>;

// Prints what reg.exe prints (UTF-8) and returns the exit status: 0 success, 1 failure.
int Run(const Command& command, std::ostream& out, std::ostream& err, const Confirm& confirm);

}  // namespace velmora_reg
