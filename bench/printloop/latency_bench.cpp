// How long a print job waits in the polling loop: from the moment a job file appears in the spool
// folder (renamed in, complete) to the moment the first byte reaches the printer, a socket:// port
// listened on here. The loop runs on a clock that keeps real time but cuts every wait asked of it to
// a thousandth (at least 1 ms while idle) and records when each wait ran; the part of those waits
// that falls between the file's appearance and the first byte is taken off, so the figure is the
// loop's own work: noticing the file, reading it, the log line, the printer lookup, connecting and
// sending. Run with an otherwise empty spool folder and with one that also holds 1000 entries that
// are not jobs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "printserver/print_loop.h"
#include "printserver/printer_rows.h"
#include "test_support/scaled_clock.h"
#include "test_support/tcp_sink.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// Real time; every wait cut to a thousandth (the loop's 1000 ms idle wait lasts 1 ms), and each wait's
// real start and end kept.
class RecordingClock : public test_support::ScaledClock {
 public:
  RecordingClock() : ScaledClock(1000) {}
  void Sleep(std::chrono::milliseconds d) override {
    auto start = Steady::now();
    ScaledClock::Sleep(d);
    Record(start);
  }
  void SleepUnlessWoken(std::chrono::milliseconds d, os::WakeSignal& wake) override {
    auto start = Steady::now();
    wake.WaitReal(std::max<std::chrono::milliseconds>(d / 1000, std::chrono::milliseconds(1)));
    Record(start);
  }
  // The time the waits spent inside [from, to]; waits that ended before `from` are forgotten.
  Steady::duration WaitedWithin(Steady::time_point from, Steady::time_point to) {
    std::lock_guard<std::mutex> lock(m_);
    Steady::duration total{};
    for (const auto& [start, end] : waits_) {
      auto a = std::max(start, from), b = std::min(end, to);
      if (a < b) total += b - a;
    }
    std::erase_if(waits_, [&](const auto& w) { return w.second < from; });
    return total;
  }

 private:
  void Record(Steady::time_point start) {
    std::lock_guard<std::mutex> lock(m_);
    waits_.emplace_back(start, Steady::now());
  }
  std::mutex m_;
  std::vector<std::pair<Steady::time_point, Steady::time_point>> waits_;
};

// range(0): entries of the spool folder that are not jobs (the loop lists them on every pass);
// range(1): 0 the job is written beside and renamed in, 1 it is written in place with no lock (as a
// shell redirect writes) and timed from its close: the loop must first see that no writer has it open.
void FileToFirstByte(benchmark::State& state) {
  const std::string root = (fs::temp_directory_path() / ("velmora-latency-" + std::to_string(::getpid()))).string();
  const std::string spool = root + "/VELMORA/IMP/FILES/", staging = root + "/staging/";
  fs::create_directories(spool);
  fs::create_directories(staging);
  for (int i = 0; i < int(state.range(0)); ++i) std::ofstream(spool + "other" + std::to_string(i) + ".dat");
  ::setenv("VELMORA_ROOT", root.c_str(), 1);
  // No site: the print instance's database connection fails at once (its retries wait on the clock).
  ::setenv("VELMORA_REGISTRY", (root + "/no-registry.reg").c_str(), 1);
  test_support::TcpSink printer;
  printserver::WritePrinterCache(root + "/VELMORA/IMP/" + printserver::kPrinterCacheFile,
                                 {{"00001", "Caixa", printer.Url(), "1", ""}});
  RecordingClock clock;
  printserver::executeLoop();

  const std::string text = "Pedido 42\r\n1 x Cafe\r\n";
  double latency = 0, raw = 0, waited = 0, worst = 0;
  size_t jobs = 0;
  for (auto _ : state) {
    const std::string name = "00001_" + std::to_string(jobs) + ".txt";
    Steady::time_point appeared;
    if (state.range(1) == 0) {
      std::ofstream(staging + name, std::ios::binary) << text;
      appeared = Steady::now();
      fs::rename(staging + name, spool + name);
    } else {
      {
        std::ofstream out(spool + name, std::ios::binary);
        out << text;
      }
      appeared = Steady::now();  // the writer's close
    }
    auto firstByte = printer.WaitForFirstByte(jobs, std::chrono::seconds(30));
    if (!firstByte) {
      state.SkipWithError("no byte reached the printer within 30 s");
      break;
    }
    double total = Seconds(*firstByte - appeared).count();
    double waits = Seconds(clock.WaitedWithin(appeared, *firstByte)).count();
    state.SetIterationTime(total - waits);
    latency += total - waits;
    raw += total;
    waited += waits;
    worst = std::max(worst, total - waits);
    ++jobs;
    // The job ends (connection closed, file archived and gone) before the next one appears.
    if (!printer.WaitForJobs(jobs, std::chrono::seconds(30))) {
      state.SkipWithError("the job's connection never ended");
      break;
    }
    while (fs::exists(spool + name)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  printserver::StopLoop();
  printserver::ReleasePrintInstance();
  fs::remove_all(root);
  if (jobs == 0) return;
  state.counters["latency_ms"] = 1e3 * latency / double(jobs);
  state.counters["worst_ms"] = 1e3 * worst;
  state.counters["with_waits_ms"] = 1e3 * raw / double(jobs);
  state.counters["waits_taken_off_ms"] = 1e3 * waited / double(jobs);
}

BENCHMARK(FileToFirstByte)->Args({0, 0})->Args({1000, 0})->Args({0, 1})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
