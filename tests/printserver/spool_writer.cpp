// A program that writes print jobs into a spool folder while a polling loop runs, as another program
// of the suite would. Usage:
//   spool_writer locked PATH CHUNK COUNT DELAY_MS  creates the file under another name, locks it,
//       renames it to PATH, then writes COUNT times CHUNK, DELAY_MS apart, and closes it
//   spool_writer plain PATH CHUNK COUNT DELAY_MS   the same written in place with no lock, as a shell
//       redirect or a file share writes
//   spool_writer whole PATH SIZE COUNT             writes COUNT files PATH.<i>.txt of SIZE bytes each
//       (the byte 'a' + i) as CriaArquivo writes: beside the file, then renamed over it
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/os/diagfile.h"

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  std::string mode = argv[1], path = argv[2];
  if ((mode == "locked" || mode == "plain") && argc == 6) {
    int fd = -1;
    if (mode == "plain") {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) return 1;
    } else {
      std::string temp = path + ".part";
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) return 1;
    }
    std::string chunk = argv[3];
    for (int i = 0, n = std::atoi(argv[4]); i < n; ++i) {
      if (::write(fd, chunk.data(), chunk.size()) != ssize_t(chunk.size())) return 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[5])));
    }
    return ::close(fd) == 0 ? 0 : 1;
  }
  if (mode == "whole") {
    for (int i = 0, n = std::atoi(argv[4]); i < n; ++i)
      if (!os::WriteWholeFile(path + "." + std::to_string(i) + ".txt", std::string(size_t(std::atol(argv[3])), char('a' + i))).empty())
        return 1;
    return 0;
  }
  return 2;
}
