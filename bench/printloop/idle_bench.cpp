// What the polling loop costs while there is nothing to print: the process's CPU time over a window
// of real time, with the loop running on the system clock's real waits against an empty spool
// folder (and one that holds 1000 entries that are not jobs). Reported as a percentage of one core.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/os/clock.h"
#include "printserver/print_loop.h"
#include "printserver/printer_rows.h"

namespace {

namespace fs = std::filesystem;

// Real time and real waits, counting the loop's idle waits (one per pass).
class CountingClock : public os::Clock {
 public:
  os::LocalTime Now() override { return system_.Now(); }
  void Sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
  void SleepUnlessWoken(std::chrono::milliseconds d, os::WakeSignal& wake) override {
    ++waits;
    wake.WaitReal(d);
  }
  std::atomic<long> waits{0};

 private:
  struct System : os::Clock {
    os::LocalTime Now() override {
      timespec ts{};
      clock_gettime(CLOCK_REALTIME, &ts);
      tm t{};
      localtime_r(&ts.tv_sec, &t);
      return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0};
    }
    void Sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
  } system_;
};

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void IdleLoop(benchmark::State& state) {
  const int otherEntries = int(state.range(0));
  const auto window = std::chrono::seconds(5);
  std::string root = (fs::temp_directory_path() / ("velmora-bench-" + std::to_string(::getpid()))).string();
  fs::create_directories(root + "/VELMORA/IMP/FILES");
  for (int i = 0; i < otherEntries; ++i) std::ofstream(root + "/VELMORA/IMP/FILES/other" + std::to_string(i) + ".dat");
  ::setenv("VELMORA_ROOT", root.c_str(), 1);
  printserver::WritePrinterCache(root + "/VELMORA/IMP/" + printserver::kPrinterCacheFile,
                                 {{"00001", "Caixa", root + "/printer.prn", "1", ""}});
  CountingClock clock;
  os::SetClock(&clock);
  printserver::executeLoop();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past its start

  double cpu = 0, wall = 0;
  long passes = 0;
  for (auto _ : state) {
    long waits0 = clock.waits;
    double cpu0 = CpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    cpu += CpuSeconds() - cpu0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    passes += clock.waits - waits0;
    state.SetIterationTime(wall);
  }
  printserver::StopLoop();
  printserver::ReleasePrintInstance();
  os::SetClock(nullptr);
  fs::remove_all(root);
  state.counters["cpu_pct_of_core"] = 100.0 * cpu / wall;
  state.counters["cpu_us_per_pass"] = passes ? 1e6 * cpu / double(passes) : 0;
  state.counters["passes_per_s"] = double(passes) / wall;
}

BENCHMARK(IdleLoop)->Arg(0)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
