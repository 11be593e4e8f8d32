// Runs a program (argv, no shell) and collects its exit status, standard output and standard error.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// The process environment, handed unchanged to each spawned program by posix_spawn.
extern char** environ;

namespace test_support {

// exitCode stays -1 when the program could not be spawned; a program ended by a signal gets 128
// plus the signal number, so SIGKILL (9) gives 137.
struct ProcessResult {
  int exitCode = -1;
  std::string out, err;
};

// Reads until read returns 0 at end of file or -1 on error, and gives whatever came before that.
inline std::string ReadFd(int fd) {
  std::string data;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) data.append(buf, size_t(n));
  return data;
}

// The child writes to temporary files rather than pipes, so a large output cannot block it while
// the parent sits in waitpid. Standard input is /dev/null. posix_spawn does not search PATH, so
// argv[0] must be a path.
inline ProcessResult RunProcess(const std::vector<std::string>& argv) {
  char outTemplate[] = "/tmp/velmora-out-XXXXXX", errTemplate[] = "/tmp/velmora-err-XXXXXX";
  int outFd = ::mkstemp(outTemplate), errFd = ::mkstemp(errTemplate);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  ProcessResult result;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::lseek(outFd, 0, SEEK_SET);
  ::lseek(errFd, 0, SEEK_SET);
  // dup2 shares the file offset with the child, which leaves it at the end of the output; the
  // lseek calls above rewind it so the whole output is read back.
  result.out = ReadFd(outFd);
  result.err = ReadFd(errFd);
  ::close(outFd);
  ::close(errFd);
  ::unlink(outTemplate);
  ::unlink(errTemplate);
  return result;
}

// A program or module of the build tree ($VELMORA_TEST_BIN/<relative>).
inline std::string BuildPath(const std::string& relative) {
  // Without the variable the path is relative to the current working folder.
  const char* bin = std::getenv("VELMORA_TEST_BIN");
  return std::string(bin ? bin : ".") + "/" + relative;
}

}  // namespace test_support
