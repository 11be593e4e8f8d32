/*
 * Reads the process's resident memory from /proc/self/statm for the status board.
 */
#include "remote/process_figures.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace remote {

std::uint64_t ResidentBytes() {
  int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[128];
  ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return 0;
  buffer[n] = '\0';
  unsigned long long size = 0, resident = 0;
  if (std::sscanf(buffer, "%llu %llu", &size, &resident) != 2) return 0;
  // The second field of statm counts pages; for example, 2500 resident pages of 4096 bytes give
  // 10240000 bytes.
  return resident * std::uint64_t(::sysconf(_SC_PAGESIZE));
}

}  // namespace remote
