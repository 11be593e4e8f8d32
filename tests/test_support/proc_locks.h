// Who holds a file lock: the process holding the exclusive flock on a file or folder, from
// /proc/locks; -1 when nobody does.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

inline pid_t FlockHolder(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return -1;
  std::ifstream locks("/proc/locks");
  std::string line;
  std::string inode = ":" + std::to_string(st.st_ino) + " ";
  while (std::getline(locks, line)) {
    if (line.find("FLOCK") == std::string::npos || line.find(inode) == std::string::npos) continue;
    std::istringstream fields(line);
    std::string id, kind, advisory, mode;
    pid_t pid = -1;
    fields >> id >> kind >> advisory >> mode >> pid;
    if (mode == "WRITE") return pid;
  }
  return -1;
}

}  // namespace test_support
