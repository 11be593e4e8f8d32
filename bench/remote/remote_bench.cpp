// CriptografaSenha over HTTPS with keep-alive, through the server velmora-host runs (remote/server.h,
// in this process), against the same HTTP library's bare handler that answers a constant, with the
// same TLS, worker pool and keep-alive settings. At 1, 8 and 64 concurrent connections, each a client
// thread of its own with one keep-alive connection: calls per second and p99 latency of both, and
// their ratio (goal: the host at least half the bare handler's throughput). The host's calls run on a
// remote object per connection (as a client keeps one across calls); the one-shot figures (an object
// made and released per call, its database connected each time) come beside them.
// $VELMORA_REMOTE_BENCH_CALLS: calls per measurement (default 4000).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include <httplib.h>

#include "remote/server.h"
#include "remote/status_board.h"
#include "remote/token_store.h"
#include "remote/worker_pool.h"
#include "test_support/drive_root.h"
#include "test_support/run_process.h"
#include "test_support/site_config.h"

namespace {

constexpr const char* kPath = "/v1/Vopri.rdmPrint/CriptografaSenha";
constexpr const char* kBody = R"({"args": ["segredo"]})";

struct Site {
  test_support::DriveRoot root;
  std::string registry = root.path() + "registry.reg", key = root.path() + "key.pem",
              cert = root.path() + "cert.pem", tokens = root.path() + "tokens", token, error;
  remote::StatusBoard board;
  std::unique_ptr<remote::Server> host;
  std::unique_ptr<httplib::SSLServer> bare;
  std::thread bareThread;
  int barePort = 0;

  Site() {
    ::setenv("VELMORA_REGISTRY", registry.c_str(), 1);
    test_support::WriteSiteConfig(registry, "CORELAB", {{"", "MSSQL", "Data Source=sqlite:" + root.path() + "site.db"}});
    const std::string module = VELMORA_BUILD_DIR "/modules/Vopri.so";
    auto r = test_support::RunProcess({VELMORA_BUILD_DIR "/bin/velmora-regsvr", module});
    auto c = test_support::RunProcess({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                       "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert, "-days",
                                       "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (r.exitCode != 0 || c.exitCode != 0 || !remote::AddToken(tokens, "bench", token, error)) {
      error += r.err + c.err;
      return;
    }
    remote::ServerOptions options;
    options.certFile = cert;
    options.keyFile = key;
    options.tokensFile = tokens;
    options.modules = {module};
    host = std::make_unique<remote::Server>(options, board);
    error = host->Start();

    // The bare handler: the same library, TLS, pool and keep-alive settings, a constant answer.
    bare = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    bare->new_task_queue = [n = options.maxConnections] { return new remote::WorkerPool(n); };
    bare->set_keep_alive_max_count(options.keepAliveMaxRequests);
    bare->set_keep_alive_timeout(options.keepAliveTimeout.count());
    bare->set_read_timeout(options.readTimeout);
    bare->set_tcp_nodelay(true);
    bare->Post(kPath, [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"RESULT":"constant"})", "application/json");
    });
    barePort = bare->bind_to_any_port("127.0.0.1");
    bareThread = std::thread([this] { bare->listen_after_bind(); });
  }
  ~Site() {
    if (bare) bare->stop();
    if (bareThread.joinable()) bareThread.join();
    host.reset();
  }
};

Site& TheSite() {
  static Site site;
  return site;
}

struct Figures {
  double callsPerSecond = 0, p99Micros = 0;
  long failures = 0;
};

// CONNECTIONS clients, each on its own keep-alive connection, make CALLS calls in all; with OBJECT,
// each first makes a remote object and calls it.
Figures Measure(int port, int connections, int calls, bool object) {
  Site& site = TheSite();
  const int each = std::max(1, calls / connections);
  std::vector<std::vector<double>> latencies(std::size_t(connections));
  std::vector<long> failures(std::size_t(connections));
  std::latch ready(connections + 1), go(1);
  std::vector<std::thread> threads;
  for (int t = 0; t < connections; ++t)
    threads.emplace_back([&, t] {
      httplib::Client client("https://127.0.0.1:" + std::to_string(port));
      client.set_ca_cert_path(site.cert.c_str());
      client.set_keep_alive(true);
      client.set_read_timeout(std::chrono::seconds(60));
      client.set_default_headers({{"Authorization", "Bearer " + site.token}});
      std::string path = kPath;
      if (object) {
        auto made = client.Post("/v1/objects", R"({"progid": "Vopri.rdmPrint"})", "application/json");
        if (made && made->status == 201) path = "/v1/objects/" + made->body.substr(11, 32) + "/CriptografaSenha";
      }
      client.Post(path.c_str(), kBody, "application/json");  // the TLS handshake, outside the figures
      ready.count_down();
      go.wait();
      auto& mine = latencies[std::size_t(t)];
      mine.reserve(std::size_t(each));
      for (int i = 0; i < each; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto r = client.Post(path.c_str(), kBody, "application/json");
        mine.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (!r || r->status != 200) ++failures[std::size_t(t)];
      }
      if (object && path != kPath) client.Delete(path.substr(0, path.rfind('/')).c_str());
    });
  ready.arrive_and_wait();
  auto start = std::chrono::steady_clock::now();
  go.count_down();
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::vector<double> all;
  Figures f;
  for (std::size_t t = 0; t < latencies.size(); ++t) {
    all.insert(all.end(), latencies[t].begin(), latencies[t].end());
    f.failures += failures[t];
  }
  std::sort(all.begin(), all.end());
  f.callsPerSecond = double(all.size()) / seconds;
  f.p99Micros = all.empty() ? 0 : all[std::min(all.size() - 1, std::size_t(double(all.size()) * 0.99))];
  return f;
}

void HttpsCriptografaSenha(benchmark::State& state) {
  Site& site = TheSite();
  if (!site.error.empty() || site.barePort <= 0) return state.SkipWithError(("setup: " + site.error).c_str());
  const int connections = int(state.range(0));
  const char* env = std::getenv("VELMORA_REMOTE_BENCH_CALLS");
  const int calls = env ? std::max(1, std::atoi(env)) : 4000;
  Figures bare, host, oneShot;
  for (auto _ : state) {
    bare = Measure(site.barePort, connections, calls, false);
    host = Measure(site.host->Port(), connections, calls, true);
    oneShot = Measure(site.host->Port(), connections, calls / 4, false);
  }
  state.counters["bare_calls_per_s"] = bare.callsPerSecond;
  state.counters["bare_p99_us"] = bare.p99Micros;
  state.counters["host_calls_per_s"] = host.callsPerSecond;
  state.counters["host_p99_us"] = host.p99Micros;
  state.counters["host_vs_bare"] = host.callsPerSecond / bare.callsPerSecond;
  state.counters["oneshot_calls_per_s"] = oneShot.callsPerSecond;
  state.counters["oneshot_p99_us"] = oneShot.p99Micros;
  state.counters["failures"] = double(bare.failures + host.failures + oneShot.failures);
}

BENCHMARK(HttpsCriptografaSenha)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
