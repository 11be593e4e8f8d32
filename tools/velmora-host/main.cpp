// velmora-host: keeps server modules loaded (so the print server's polling loop runs) until SIGTERM or
// SIGINT, then unloads them in reverse order and exits. Under systemd it tells the service manager
// when it is ready and passes on the polling loop's reports (service_notify.h). With --listen it
// serves the modules' classes and its status page over HTTPS (remote/server.h).
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_options.h"
#include "remote/server.h"
#include "remote/status_board.h"
#include "service_notify.h"
#include "status_hook.h"

namespace {

std::string LoadPath(const std::string& name) {
  struct stat st{};
  if (name.find('/') == std::string::npos && ::stat(name.c_str(), &st) == 0) return "./" + name;
  return name;
}

bool UnloadAll(std::vector<std::pair<std::string, void*>>& loaded) {
  bool ok = true;
  while (!loaded.empty()) {
    auto [name, handle] = loaded.back();
    loaded.pop_back();
    if (::dlclose(handle) != 0) {
      const char* error = ::dlerror();
      std::fprintf(stderr, "velmora-host: cannot unload %s: %s\n", name.c_str(), error ? error : "unknown error");
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  std::optional<host::HostOptions> options = host::ParseOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "velmora-host: %s (see --help)\n", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(host::kUsage, stdout);
    return 0;
  }
  const std::vector<std::string>& modules = options->modules;

  // Block the stop signals before any module starts a thread: every thread inherits the mask, so the
  // signals wait for sigwait below instead of killing the process in the middle of a print job.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::vector<std::pair<std::string, void*>> loaded;
  for (const std::string& m : modules) {
    void* handle = ::dlopen(LoadPath(m).c_str(), RTLD_NOW);
    if (!handle) {
      const char* error = ::dlerror();
      std::fprintf(stderr, "velmora-host: cannot load %s: %s\n", m.c_str(), error ? error : "unknown error");
      UnloadAll(loaded);
      return 1;
    }
    loaded.emplace_back(m, handle);
  }
  remote::StatusBoard& board = host::Board();
  board.SetModules(modules);
  std::unique_ptr<remote::Server> server;
  if (options->listen) {
    server = std::make_unique<remote::Server>(*options->listen, board);
    if (std::string failure = server->Start(); !failure.empty()) {
      std::fprintf(stderr, "velmora-host: cannot serve: %s\n", failure.c_str());
      server.reset();
      UnloadAll(loaded);
      return 1;
    }
    std::fprintf(stderr, "velmora-host: listening on %s\n", server->Url().c_str());
  }
  std::fprintf(stderr, "velmora-host: %zu module(s) loaded, waiting for SIGTERM or SIGINT\n", loaded.size());
  host::NotifyReady(loaded.size());

  int sig = 0;
  while (sigwait(&stop, &sig) != 0) {
  }
  const char* signalName = sig == SIGTERM ? "SIGTERM" : "SIGINT";
  std::fprintf(stderr, "velmora-host: %s received, unloading\n", signalName);
  host::NotifyStopping(signalName);
  server.reset();  // no more requests; the remote objects are released before their modules go
  return UnloadAll(loaded) ? 0 : 1;
}
