// A module for the velmora-host tests: writes "load NAME <blocked signals>" when loaded and
// "unload NAME" when unloaded to the file named by $VELMORA_TEST_PROBE_LOG.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void Note(const std::string& line) {
  const char* path = std::getenv("VELMORA_TEST_PROBE_LOG");
  if (!path) return;
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  std::string text = line + "\n";
  if (::write(fd, text.data(), text.size()) < 0) {
  }
  ::close(fd);
}

std::string BlockedSignals() {
  std::ifstream status("/proc/thread-self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("SigBlk:")) return line.substr(line.find_first_not_of(" \t", 7));
  return "?";
}

__attribute__((constructor)) void Load() { Note("load " PROBE_NAME " " + BlockedSignals()); }
__attribute__((destructor)) void Unload() { Note("unload " PROBE_NAME); }

}  // namespace
