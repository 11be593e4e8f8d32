// The load on one velmora-host process serving both servers over HTTPS: 64 clients, each on its own
// keep-alive connection, 1,000 calls each, mixed over the print server (CriptografaSenha, then
// DescriptografaSenha of its answer) and the payment server (configuraSitef). Every answer is checked.
// The host's resident memory (velmora_host_resident_memory_bytes in /metrics, read from
// /proc/self/statm) is read once every client has made its first 100 calls (the warm-up) and again at
// the end: the growth per call after the warm-up is reported.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <regex>

#include "remote/remote_host.h"
#include "remote/remote_load.h"

namespace {

constexpr int kClients = 64, kCalls = 1000, kWarmup = 100;

// The host's resident memory from its /metrics; -1 when it cannot be read.
double ResidentBytes(const remote_test::HostProcess& host, const remote_test::RemoteSite& site) {
  auto metrics = remote_test::Client(host, site, site.alice)->Get("/metrics");
  std::smatch m;
  static const std::regex line("\nvelmora_host_resident_memory_bytes ([0-9.e+]+)\n");
  return metrics && std::regex_search(metrics->body, m, line) ? std::stod(m[1]) : -1;
}

void MixedLoad(benchmark::State& state) {
  // The test fixtures find the build tree and the sources through the environment.
  ::setenv("VELMORA_TEST_BIN", VELMORA_BUILD_DIR, 1);
  ::setenv("VELMORA_SOURCE_DIR", VELMORA_SOURCE_DIR, 1);
  remote_test::RemoteSite site;
  if (!site.error.empty()) return state.SkipWithError(site.error.c_str());
  if (std::string e = test_support::WithoutSessionRows(VELMORA_BUILD_DIR, site.registry); !e.empty())
    return state.SkipWithError(e.c_str());
  // One connection more than the clients: the memory is read while every client holds its own.
  remote_test::HostProcess host(site, {"--max-connections", std::to_string(kClients + 1)});
  if (host.port() == 0) return state.SkipWithError(("velmora-host did not start: " + host.Log()).c_str());
  double warm = 0, end = 0;
  test_support::LoadFigures figures;
  for (auto _ : state) {
    figures = test_support::RunRemoteLoad(host.Url(), site.alice, site.certificate, kClients, kCalls, kWarmup,
                                          [&] { warm = ResidentBytes(host, site); });
    end = ResidentBytes(host, site);
  }
  const double afterWarmup = double(kClients) * (kCalls - kWarmup);
  state.counters["calls_ok"] = double(figures.calls);
  state.counters["failed"] = double(figures.failed);
  state.counters["lost"] = double(figures.lost);
  state.counters["wrong"] = double(figures.wrong);
  state.counters["calls_per_s"] = afterWarmup / figures.seconds;
  state.counters["rss_warm_mb"] = warm / 1048576.0;
  state.counters["rss_end_mb"] = end / 1048576.0;
  state.counters["growth_bytes_per_call"] = (end - warm) / afterWarmup;
  if (figures.failed + figures.lost + figures.wrong != 0)
    state.SkipWithError(("calls went wrong: " + (figures.firstErrors.empty() ? "" : figures.firstErrors[0])).c_str());
}
BENCHMARK(MixedLoad)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
