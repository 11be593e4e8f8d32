// Peak memory of velmora-host serving Vopri.so while idle: a site laid by scripts/site-setup, the
// store's printers read once with velmora-call (the module registered first, as a site does) (so the polling loop gets past its wait for the printer
// cache), then velmora-host loads the print server and its loop polls the empty spool folder for a few
// seconds; VmHWM (peak resident set) and VmRSS come from /proc/PID/status before the host is stopped.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "test_support/run_process.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace {

constexpr auto kIdle = std::chrono::seconds(4);

// A "Vm...:  N kB" line of /proc/PID/status, in megabytes; -1 when missing.
double StatusMegabytes(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::atof(line.c_str() + field.size() + 1) / 1024.0;
  return -1;
}

void HostIdle(benchmark::State& state) {
  test_support::TempDir dir;
  const std::string site = dir.path() + "/site", root = dir.path() + "/root", bin = VELMORA_BUILD_DIR "/bin";
  ::setenv("VELMORA_BIN", bin.c_str(), 1);
  ::setenv("VELMORA_REGISTRY", (site + "/registry.reg").c_str(), 1);
  ::setenv("VELMORA_ROOT", root.c_str(), 1);
  std::filesystem::create_directories(root + "/VELMORA");
  auto laid = test_support::RunProcess({VELMORA_SOURCE_DIR "/scripts/site-setup", site});
  if (laid.exitCode != 0) return state.SkipWithError(("site-setup failed: " + laid.err).c_str());
  auto registered = test_support::RunProcess({bin + "/velmora-regsvr", VELMORA_BUILD_DIR "/modules/Vopri.so"});
  if (registered.exitCode != 0) return state.SkipWithError(("velmora-regsvr failed: " + registered.err).c_str());
  auto printers = test_support::RunProcess(
      {bin + "/velmora-call", "--caller", "10.0.0.5,CAIXA01,PDV,OPER01", "Vopri.rdmPrint", "Impressoras", "0001", "01"});
  if (printers.exitCode != 0) return state.SkipWithError(("Impressoras failed: " + printers.err).c_str());
  if (!std::filesystem::exists(root + "/VELMORA/IMP/cdsImpressoras.cds"))
    return state.SkipWithError("Impressoras wrote no printer cache file");

  double hwm = 0, rss = 0;
  for (auto _ : state) {
    int err[2];
    if (::pipe(err) != 0) return state.SkipWithError("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string host = bin + "/velmora-host", module = VELMORA_BUILD_DIR "/modules/Vopri.so";
    char* argv[] = {const_cast<char*>(host.c_str()), const_cast<char*>(module.c_str()), nullptr};
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    if (spawned != 0) {
      ::close(err[0]);
      return state.SkipWithError("velmora-host cannot be started");
    }
    // The host says so on its standard error once every module is loaded.
    std::string said;
    char buf[256];
    for (ssize_t n; said.find("loaded") == std::string::npos && (n = ::read(err[0], buf, sizeof buf)) > 0;)
      said.append(buf, size_t(n));
    ::close(err[0]);
    const bool loaded = said.find("loaded") != std::string::npos;
    if (loaded) std::this_thread::sleep_for(kIdle);
    hwm = StatusMegabytes(pid, "VmHWM");
    rss = StatusMegabytes(pid, "VmRSS");
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!loaded) return state.SkipWithError(("velmora-host did not load Vopri.so: " + said).c_str());
    state.SetIterationTime(std::chrono::duration<double>(kIdle).count());
  }
  state.counters["vm_hwm_mb"] = hwm;
  state.counters["vm_rss_mb"] = rss;
}

BENCHMARK(HostIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
