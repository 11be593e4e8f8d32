// velmora-net: the network-use command of port mappings.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/codepage.h"
#include "platform/os/net_use.h"

namespace {

constexpr const char* kUsage =
    "Usage: velmora-net use PORT \\\\SERVER\\SHARE [/persistent:yes|no]\n"
    "       velmora-net use PORT /delete\n"
    "\n"
    "Connects a printer port (LPT1-LPT9, COM1-COM9, PRN) to a shared printer: the port's link\n"
    "$VELMORA_ROOT/dosdevices/<port> is pointed at $VELMORA_ROOT/unc/SERVER/SHARE, where the site\n"
    "mounts or links the share. A port that is a local device or mapped to another share is left\n"
    "alone (exit 2, \"The local device name is already in use.\"); connecting it again to the same\n"
    "share succeeds. Mappings are links and outlive the command, so /persistent is accepted either way.\n"
    "/delete removes a mapping made here.\n"
    "\n"
    "Exit status: 0 done, 1 bad command line, 2 refused.\n"
    "\n"
    "example: velmora-net use LPT1 \\\\srvloja\\caixa /persistent:yes\n";

int Syntax() {
  std::fputs("velmora-net: the syntax of this command is: velmora-net use PORT \\\\SERVER\\SHARE "
             "[/persistent:yes|no] (see --help)\n",
             stderr);
  return 1;
}

// Compares the upper-cased forms, so "USE", "Use" and "use" all match, as do "/DELETE" and
// "/delete".
bool SameNoCase(std::string_view a, std::string_view b) { return os::AsciiUpper(a) == os::AsciiUpper(b); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // Help anywhere on the line wins over everything else and exits 0.
  for (std::string_view a : args)
    if (a == "--help" || a == "-h" || a == "/?") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  // "use PORT" alone has too few words and is a syntax error, even though /delete would fit there.
  if (args.size() < 3 || !SameNoCase(args[0], "use")) return Syntax();
  std::string port(args[1]);
  os::NetUseResult result;
  // /delete counts only as the third of exactly three words; "use LPT1 /delete x" takes the
  // connect branch and fails the /persistent check below.
  if (args.size() == 3 && SameNoCase(args[2], "/delete")) {
    result = os::NetUseDelete(port);
  } else {
    if (args.size() > 4) return Syntax();
    // /persistent is checked but not passed on, since mappings persist either way.
    if (args.size() == 4 && !SameNoCase(args[3], "/persistent:yes") && !SameNoCase(args[3], "/persistent:no"))
      return Syntax();
    result = os::NetUseConnect(port, args[2]);
  }
  // The result's message goes to stdout on success and stderr otherwise, and the result's code
  // becomes the exit status.
  std::fprintf(result.exitCode == 0 ? stdout : stderr, "%s\n", result.message.c_str());
  return result.exitCode;
}
