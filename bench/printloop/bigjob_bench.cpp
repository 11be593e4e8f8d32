// The memory a large print job takes: the polling loop prints one job of 1 GiB (a sparse file of zero
// bytes, one line) to a printer behind /dev/null and archives it. The process's peak resident set
// (VmHWM) is read before the job is dropped and once it is archived; the counter `peak_growth_mb` is
// what the job added to the peak. Jobs stream 64 KiB at a time, so it stays near zero whatever the size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/os/clock.h"
#include "printserver/print_loop.h"
#include "printserver/printer_rows.h"
#include "test_support/scaled_clock.h"

namespace {

namespace fs = std::filesystem;

double PeakMegabytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

void PrintOneGigabyteJob(benchmark::State& state) {
  const std::string root = (fs::temp_directory_path() / ("velmora-bigjob-" + std::to_string(::getpid()))).string();
  const std::string spool = root + "/VELMORA/IMP/FILES/";
  fs::create_directories(spool);
  fs::create_directories(root + "/dosdevices");
  fs::create_symlink("/dev/null", root + "/dosdevices/lpt1");
  ::setenv("VELMORA_ROOT", root.c_str(), 1);
  ::setenv("VELMORA_REGISTRY", (root + "/no-registry.reg").c_str(), 1);
  printserver::WritePrinterCache(root + "/VELMORA/IMP/" + printserver::kPrinterCacheFile,
                                 {{"00001", "Caixa", "LPT1", "1", ""}});
  test_support::ScaledClock clock(1000);
  printserver::executeLoop();
  const off_t size = off_t(1) << 30;
  double before = 0, after = 0;
  int jobs = 0;
  for (auto _ : state) {
    const std::string name = "00001-grande" + std::to_string(jobs++) + ".txt";
    before = PeakMegabytes();
    int fd = ::open((root + "/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::ftruncate(fd, size) != 0) {
      state.SkipWithError("cannot make the job file");
      break;
    }
    ::close(fd);
    fs::rename(root + "/" + name, spool + name);
    // Archived: the month's copy is renamed into place whole, once the job has gone to the printer.
    const std::string copy = spool + os::FormatTime(os::Now(), "MMyy") + "/" + name;
    std::error_code error;
    while (fs::file_size(copy, error) != uintmax_t(size)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    after = PeakMegabytes();
    fs::remove(copy);
  }
  printserver::StopLoop();
  printserver::ReleasePrintInstance();
  fs::remove_all(root);
  state.counters["peak_before_mb"] = before;
  state.counters["peak_after_mb"] = after;
  state.counters["peak_growth_mb"] = after - before;
}

BENCHMARK(PrintOneGigabyteJob)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
