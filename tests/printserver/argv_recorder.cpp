// Stands in for a started program in tests: appends its argument vector to the file named by
// $VELMORA_TEST_ARGV_FILE, one record per run ("<count>\n", then "<length>:<bytes>\n" per argument).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const char* out = std::getenv("VELMORA_TEST_ARGV_FILE");
  if (!out) return 3;
  std::string record = std::to_string(argc) + "\n";
  for (int i = 0; i < argc; ++i) record += std::to_string(std::strlen(argv[i])) + ":" + argv[i] + "\n";
  int fd = ::open(out, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return 4;
  bool ok = ::write(fd, record.data(), record.size()) == ssize_t(record.size());
  ::close(fd);
  return ok ? 0 : 5;
}
