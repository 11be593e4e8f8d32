#include "platform/os/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/os/codepage.h"

extern char** environ;

namespace os {
namespace {

std::mutex g_childrenMutex;

// Started here and not yet reaped. Made at first use (a module's thread may get here before the
// module's statics are initialised) and never destroyed (nor while the statics go at exit).
std::vector<pid_t>& Children() {
  static auto* children = new std::vector<pid_t>;
  return *children;
}

int ReapLocked() {
  auto ended = [](pid_t pid) {
    int status = 0;
    pid_t rc;
    do rc = ::waitpid(pid, &status, WNOHANG);
    while (rc < 0 && errno == EINTR);
    return rc == pid || (rc < 0 && errno == ECHILD);  // ECHILD: someone else reaped it
  };
  std::vector<pid_t>& children = Children();
  children.erase(std::remove_if(children.begin(), children.end(), ended), children.end());
  return int(children.size());
}

}  // namespace

Started StartProgram(const std::string& program, const std::vector<std::string>& argv) {
  Started out;
  if (program.empty() || argv.empty()) {
    out.error = "Nenhum programa a iniciar";
    return out;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // A host that waits for its stop signals keeps them blocked; the program must not inherit that.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::lock_guard<std::mutex> lock(g_childrenMutex);
  ReapLocked();
  pid_t pid = -1;
  bool search = program.find('/') == std::string::npos;
  int rc = search ? ::posix_spawnp(&pid, program.c_str(), &actions, &attr, args.data(), environ)
                  : ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    out.error = "N\xE3o foi poss\xEDvel iniciar \"" + program + "\": " + Utf8ToAnsi(std::strerror(rc));
    return out;
  }
  Children().push_back(pid);
  out.pid = pid;
  return out;
}

int ReapChildren() {
  std::lock_guard<std::mutex> lock(g_childrenMutex);
  return ReapLocked();
}

bool IsExecutable(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace os
