// How long a print job waits in the polling loop: from the moment a job file appears in the spool
// folder (renamed in, complete) to the moment the first byte reaches the printer, a socket:// port
// listened on here. The loop runs on a clock that keeps real time but cuts every wait asked of it to
// at most 1 ms and records when each wait ran; the part of those waits that falls between the
// file's appearance and the first byte is taken off, so the figure is the loop's own work: noticing
// the file, reading it, the log line, the printer lookup, connecting and sending.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "printserver/print_loop.h"
#include "printserver/printer_rows.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr auto kLongestWait = std::chrono::milliseconds(1);

// Real time; every wait cut to kLongestWait, and each wait's real start and end kept.
class RecordingClock : public os::Clock {
 public:
  os::LocalTime Now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, int(ts.tv_nsec / 1000000)};
  }
  void Sleep(std::chrono::milliseconds d) override {
    auto start = Steady::now();
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(d, kLongestWait));
    Record(start);
  }
  void SleepUnlessWoken(std::chrono::milliseconds d, os::WakeSignal& wake) override {
    auto start = Steady::now();
    wake.WaitReal(std::min<std::chrono::milliseconds>(d, kLongestWait));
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

// A network printer on 127.0.0.1 that notes when the first byte of each connection arrives.
class FirstBytePrinter {
 public:
  FirstBytePrinter() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 16);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FirstBytePrinter() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  std::string Url() const { return "socket://127.0.0.1:" + std::to_string(port_); }

  // The first-byte time of the next job, and the job's end (its connection closed); nullopt after
  // the timeout.
  std::optional<Steady::time_point> NextFirstByte(std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(m_);
    if (!cv_.wait_for(lock, timeout, [&] { return !firstBytes_.empty(); })) return std::nullopt;
    auto t = firstBytes_.front();
    firstBytes_.erase(firstBytes_.begin());
    return t;
  }
  bool WaitForJobEnds(size_t count, std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return ended_ >= count; });
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      char buf[4096];
      bool first = true;
      for (;;) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 20) == 0) {
          if (stop_) break;
          continue;
        }
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        if (first) {
          auto now = Steady::now();
          std::lock_guard<std::mutex> lock(m_);
          firstBytes_.push_back(now);
          cv_.notify_all();
          first = false;
        }
      }
      ::close(c);
      std::lock_guard<std::mutex> lock(m_);
      ++ended_;
      cv_.notify_all();
    }
  }

  int listen_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Steady::time_point> firstBytes_;
  size_t ended_ = 0;
};

// range(0): entries of the spool folder that are not jobs (the loop lists them on every pass).
void FileToFirstByte(benchmark::State& state) {
  const std::string root = (fs::temp_directory_path() / ("velmora-latency-" + std::to_string(::getpid()))).string();
  const std::string spool = root + "/VELMORA/IMP/FILES/", staging = root + "/staging/";
  fs::create_directories(spool);
  fs::create_directories(staging);
  for (int i = 0; i < int(state.range(0)); ++i) std::ofstream(spool + "other" + std::to_string(i) + ".dat");
  ::setenv("VELMORA_ROOT", root.c_str(), 1);
  // No site: the print instance's database connection fails at once (its retries wait on the clock).
  ::setenv("VELMORA_REGISTRY", (root + "/no-registry.reg").c_str(), 1);
  FirstBytePrinter printer;
  printserver::WritePrinterCache(root + "/VELMORA/IMP/" + printserver::kPrinterCacheFile,
                                 {{"00001", "Caixa", printer.Url(), "1", ""}});
  RecordingClock clock;
  os::SetClock(&clock);
  printserver::executeLoop();

  const std::string text = "Pedido 42\r\n1 x Cafe\r\n";
  double latency = 0, raw = 0, waited = 0, worst = 0;
  size_t jobs = 0;
  for (auto _ : state) {
    const std::string name = "00001_" + std::to_string(jobs) + ".txt";
    std::ofstream(staging + name, std::ios::binary) << text;
    auto appeared = Steady::now();
    fs::rename(staging + name, spool + name);
    auto firstByte = printer.NextFirstByte(std::chrono::seconds(30));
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
    if (!printer.WaitForJobEnds(jobs, std::chrono::seconds(30))) {
      state.SkipWithError("the job's connection never ended");
      break;
    }
    while (fs::exists(spool + name)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  printserver::StopLoop();
  printserver::ReleasePrintInstance();
  os::SetClock(nullptr);
  fs::remove_all(root);
  if (jobs == 0) return;
  state.counters["latency_ms"] = 1e3 * latency / double(jobs);
  state.counters["worst_ms"] = 1e3 * worst;
  state.counters["with_waits_ms"] = 1e3 * raw / double(jobs);
  state.counters["waits_taken_off_ms"] = 1e3 * waited / double(jobs);
}

BENCHMARK(FileToFirstByte)->Arg(0)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
