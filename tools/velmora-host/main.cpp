// velmora-host: keeps server modules loaded (so the print server's polling loop runs) until SIGTERM or
// SIGINT, then unloads them in reverse order and exits. Under systemd it tells the service manager
// when it is ready and passes on the polling loop's reports (service_notify.h).
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "service_notify.h"

namespace {

constexpr const char* kUsage =
    "Usage: velmora-host MODULE...\n"
    "\n"
    "Loads each server module (for example Vopri.so, whose polling loop then runs) and keeps them\n"
    "loaded until SIGTERM or SIGINT; then unloads them in reverse order and exits 0. A MODULE without\n"
    "a \"/\" names a file in the current folder when there is one, else the dynamic loader looks for it.\n"
    "\n"
    "Exit status: 0 after a clean stop, 1 when a module cannot be loaded or unloaded, 2 on a bad\n"
    "command line.\n"
    "\n"
    "Under systemd (Type=notify, $NOTIFY_SOCKET set) it reports READY=1 once every module is loaded,\n"
    "and the print server's polling loop feeds the watchdog (WATCHDOG=1) and the status line at every\n"
    "pass; a loop that ends on a failure asks for the watchdog's action at once. Without\n"
    "$NOTIFY_SOCKET nothing is sent.\n";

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
  std::vector<std::string> modules;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a.starts_with("-")) {
      std::fprintf(stderr, "velmora-host: unknown option %s (see --help)\n", a.c_str());
      return 2;
    }
    modules.push_back(a);
  }
  if (modules.empty()) {
    std::fputs("velmora-host: no module given (see --help)\n", stderr);
    return 2;
  }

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
  std::fprintf(stderr, "velmora-host: %zu module(s) loaded, waiting for SIGTERM or SIGINT\n", loaded.size());
  host::NotifyReady(loaded.size());

  int sig = 0;
  while (sigwait(&stop, &sig) != 0) {
  }
  const char* signalName = sig == SIGTERM ? "SIGTERM" : "SIGINT";
  std::fprintf(stderr, "velmora-host: %s received, unloading\n", signalName);
  host::NotifyStopping(signalName);
  return UnloadAll(loaded) ? 0 : 1;
}
