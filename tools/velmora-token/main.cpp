// velmora-token: the bearer tokens of velmora-host's clients. `add` prints a new token once and keeps
// only its hash; `list` shows the clients; `remove` takes a client's token away (remote/token_store.h).
#include <cstdio>
#include <string>
#include <vector>

#include "remote/token_store.h"

namespace {

constexpr const char* kUsage =
    "Usage: velmora-token add NAME --tokens FILE\n"
    "       velmora-token list --tokens FILE\n"
    "       velmora-token remove NAME --tokens FILE\n"
    "\n"
    "Keeps the bearer tokens that let clients call velmora-host (velmora-host --tokens FILE).\n"
    "  add NAME     makes a new token for the client NAME from the system's random generator, prints it\n"
    "               once on standard output and stores only its SHA-256 hash; keep it in a file of mode\n"
    "               0600 for velmora-call --token-file, or send it as \"Authorization: Bearer TOKEN\"\n"
    "  list         prints the clients' names, one a line\n"
    "  remove NAME  removes NAME's token: the host refuses it from its next request on\n"
    "FILE is created with mode 0600 when missing and must stay a regular file that neither its group\n"
    "nor other users can read; every change locks FILE.lock and replaces FILE atomically.\n"
    "\n"
    "Exit status: 0 done, 1 the file cannot be read or written (or NAME has a token already, or none),\n"
    "2 usage error.\n";

// Usage errors exit with 2; Failed (file or token errors) exits with 1.
int Usage(const std::string& error) {
  std::fprintf(stderr, "velmora-token: %s (see --help)\n", error.c_str());
  return 2;
}

int Failed(const std::string& error) {
  std::fprintf(stderr, "velmora-token: %s\n", error.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words;
  std::string file;
  // Options and words may come in any order. "--tokens" takes the word after it, and a later
  // "--tokens" replaces an earlier one.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--tokens") {
      if (i + 1 >= argc) return Usage("--tokens needs a FILE");
      file = argv[++i];
    } else if (a.starts_with("-")) {
      return Usage("unknown option " + a);
    } else {
      words.push_back(a);
    }
  }
  // A missing command is reported before a missing --tokens FILE.
  if (words.empty()) return Usage("add, list or remove?");
  if (file.empty()) return Usage("--tokens FILE is needed");
  const std::string& command = words[0];
  std::string error;
  if (command == "list") {
    if (words.size() != 1) return Usage("list takes no NAME");
    std::vector<remote::TokenEntry> entries;
    if (!remote::ReadTokenFile(file, entries, error)) return Failed(error);
    // Only the clients' names are listed, one per line, in the order ReadTokenFile returns them.
    for (const auto& e : entries) std::printf("%s\n", e.name.c_str());
    return 0;
  }
  if (command != "add" && command != "remove") return Usage("unknown command " + command);
  if (words.size() != 2) return Usage(command + " takes one NAME");
  // The name is checked before the token file is touched.
  if (!remote::IsTokenName(words[1])) return Usage("a NAME is 1 to 64 letters, digits, \"_\", \"-\", \".\" or \"@\"");
  if (command == "remove") return remote::RemoveToken(file, words[1], error) ? 0 : Failed(error);
  std::string token;
  // The token is printed only after AddToken succeeds, and this output is the only place it ever
  // appears.
  if (!remote::AddToken(file, words[1], token, error)) return Failed(error);
  std::printf("%s\n", token.c_str());
  return 0;
}
