// velmora-reg: query, add, delete, import and export registry values, like reg.exe.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/velmora-reg/arguments.h"
#include "tools/velmora-reg/commands.h"

namespace {

// Asks on the terminal; without one there is no one to ask, and the answer is no.
bool AskOnTerminal(const std::string& question) {
  if (!::isatty(STDIN_FILENO)) return false;
  std::cout << question << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  for (const char* yes : {"s", "sim", "y", "yes", "S", "Sim", "SIM", "Y", "Yes", "YES"})
    if (answer == yes) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  velmora_reg::Parsed parsed = velmora_reg::ParseArguments(args);
  if (parsed.help) {
    std::cout << velmora_reg::UsageText();
    return 0;
  }
  if (!parsed.command) {
    std::cerr << "velmora-reg: " << parsed.error << " (veja velmora-reg --help)\n";
    return 2;
  }
  return velmora_reg::Run(*parsed.command, std::cout, std::cerr, AskOnTerminal);
}
