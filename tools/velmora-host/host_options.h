// velmora-host's command line: the modules, and the remote side's options (--listen and its TLS,
// tokens and limits).
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "remote/server.h"

namespace host {

struct HostOptions {
  std::vector<std::string> modules;
  std::optional<remote::ServerOptions> listen;  // with --listen
  bool help = false;
};

extern const char* const kUsage;

// The options, or nullopt with ERROR (a usage error, exit status 2).
std::optional<HostOptions> ParseOptions(int argc, char** argv, std::string& error);

}  // namespace host
