// Runs a program by argument vector (no shell), waits for it, and gives its exit status and its
// standard output and error together.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace test_support {

struct ProgramRun {
  int exitCode = -1;  // -1 when it did not end normally
  std::string output;
};

inline ProgramRun RunProgram(const std::vector<std::string>& argv) {
  ProgramRun run;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, size_t(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  }
  ::close(out[0]);
  return run;
}

// The build tree's folder of tools, where velmora-net and velmora-host are.
inline std::string ToolPath(const std::string& name) {
  const char* bin = std::getenv("VELMORA_TEST_BIN");
  return std::string(bin ? bin : ".") + "/bin/" + name;
}

}  // namespace test_support
