// The command line of velmora-reg, in reg.exe's words: an operation, a key and "/" options.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/keyname.h"
#include "platform/registry/value.h"

namespace velmora_reg {

enum class Operation { Query, Add, Delete, Import, Export };

struct Command {
  Operation operation = Operation::Query;
  std::string registryFile;            // --registry, else the default registry file
  reg::KeyName key{};                  // query, add, delete, export
  std::optional<std::string> value;    // /v NAME, or "" for /ve (Windows-1252)
  bool allValues = false;              // delete /va
  bool recursive = false;              // query /s
  std::optional<reg::Value> data;      // add: /t with /d, converted
  bool force = false;                  // add and delete /f, export /y
  std::string file;                    // import and export
};

struct Parsed {
  std::optional<Command> command;  // set when the line is valid
  bool help = false;               // --help, -h or /?
  std::string error;               // a one-line usage error otherwise (UTF-8)
};

// Arguments after the program name, as the terminal gives them (UTF-8).
Parsed ParseArguments(const std::vector<std::string>& args);

// The text of --help (UTF-8).
std::string UsageText();

}  // namespace velmora_reg
