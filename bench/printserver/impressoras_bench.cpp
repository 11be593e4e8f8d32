// Impressoras through the whole call frame with the connection pool on, against the bare printer query
// on a connection that is already open, on PostgreSQL and on SQLite. The late-bound call sends a caller
// identity (naming the PostgreSQL entry, or none for the default SQLite entry), so the frame takes a
// pooled connection for that entry, and the method runs the store's printer query, writes the printer
// cache file (unless it holds those printers already) and loads it. The bare side runs the same SELECT
// (the SQL Server text the print server sends, prepared once) through libpq or SQLite's own interface
// and reads every value. The two sides take turns, call by call, within one run; the counters are
// medians. The throughput cases run either side from 1, 8 and 32 threads at once, each thread with an
// object (or a connection) of its own, in alternating rounds. The PostgreSQL cases need
// $VELMORA_TEST_PG (scripts/bench starts a server); without it they are skipped.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "bench/support/print_server_site.h"
#include "frame/caller_identity.h"
#include "platform/com/dispatch.h"

namespace {

using bench_support::PrintServerSite;
using Clock = std::chrono::steady_clock;

const char kPrintersSelect[] =
    "SELECT L.NRSEQIMPRLOJA, L.NMIMPRLOJA, L.CDPORTAIMPR, I.IDMODEIMPRES,\r\n       M.DSENDPORTA\r\n"
    "  FROM IMPRESSORA I,\r\n       IMPRLOJA L LEFT JOIN MAPIMPRLOJA M\r\n"
    "                         ON L.CDFILIAL = M.CDFILIAL\r\n                        AND L.CDLOJA = M.CDLOJA\r\n"
    "                        AND L.CDPORTAIMPR = M.CDPORTAIMPR\r\n WHERE L.CDIMPRESSORA = I.CDIMPRESSORA\r\n";
const std::string kPrintersPostgres = std::string(kPrintersSelect) + "   AND L.CDFILIAL = $1\r\n   AND L.CDLOJA = $2";
const std::string kPrintersSqlite = std::string(kPrintersSelect) + "   AND L.CDFILIAL = ?1\r\n   AND L.CDLOJA = ?2";

PrintServerSite& Site() {
  static PrintServerSite site({{"Pooling", 1}});
  return site;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

struct Store {
  const char16_t* branchWide;
  const char* branch;
};
// Two branches with printers, store "01" of each.
constexpr Store kStores[] = {{u"0001", "0001"}, {u"0002", "0002"}};

// The bare printer query on a connection of its own: one execution of the prepared statement, every
// value read; Run gives the bytes read (0: no rows or a failure).
class BareQuery {
 public:
  virtual ~BareQuery() = default;
  virtual size_t Run(const Store& store) = 0;
};

class PostgresQuery final : public BareQuery {
 public:
  PostgresQuery() : c_(PQconnectdb(Site().Postgres()->DataSource().c_str())) {
    PQclear(PQprepare(c_, "printers", kPrintersPostgres.c_str(), 2, nullptr));
  }
  ~PostgresQuery() override { PQfinish(c_); }
  size_t Run(const Store& store) override {
    if (PQstatus(c_) != CONNECTION_OK) return 0;
    const char* values[] = {store.branch, "01"};
    PGresult* r = PQexecPrepared(c_, "printers", 2, values, nullptr, nullptr, 0);
    size_t n = 0;
    for (int i = 0; i < PQntuples(r); ++i)
      for (int col = 0; col < 5; ++col) n += std::string(PQgetvalue(r, i, col)).size();
    PQclear(r);
    return n;
  }

 private:
  PGconn* c_;
};

class SqliteQuery final : public BareQuery {
 public:
  SqliteQuery() {
    if (sqlite3_open_v2(Site().Sqlite().Path().c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
      sqlite3_prepare_v2(db_, kPrintersSqlite.c_str(), -1, &statement_, nullptr);
  }
  ~SqliteQuery() override {
    sqlite3_finalize(statement_);
    sqlite3_close(db_);
  }
  size_t Run(const Store& store) override {
    if (!statement_) return 0;
    sqlite3_reset(statement_);
    sqlite3_bind_text(statement_, 1, store.branch, -1, SQLITE_STATIC);
    sqlite3_bind_text(statement_, 2, "01", -1, SQLITE_STATIC);
    size_t n = 0;
    while (sqlite3_step(statement_) == SQLITE_ROW)
      for (int col = 0; col < 5; ++col) {
        const unsigned char* text = sqlite3_column_text(statement_, col);
        n += text ? std::string(reinterpret_cast<const char*>(text)).size() : 0;
      }
    return n;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

enum class Backend { Postgres, Sqlite };

std::unique_ptr<BareQuery> NewBareQuery(Backend backend) {
  if (backend == Backend::Postgres) return std::make_unique<PostgresQuery>();
  return std::make_unique<SqliteQuery>();
}

// One late-bound Impressoras call on `object` for the entry (empty: the default entry, no database key).
class ImpressorasCall {
 public:
  ImpressorasCall(IDispatch* object, const std::string& entry) : object_(object) {
    id_ = bench_support::DispIdOf(object, u"Impressoras");
    const std::string oper = "OPER01";
    identity_ = frame::MakeIdentityArgument("10.0.0.5", "CAIXA01", "PDV", &oper, entry.empty() ? nullptr : &entry);
  }
  bool operator()(const Store& store) {
    // The frame strips the identity off the parameter block, so each call gets a fresh one.
    ComVariant args[] = {ComVariant(u"01"), ComVariant(store.branchWide), ComVariant(identity_)};
    DISPPARAMS params{args, nullptr, 3, 0};
    EXCEPINFO e;
    com::ClearExcepInfo(&e);
    uint32_t argErr = 0;
    ComVariant result;
    const HRESULT hr = object_->Invoke(id_, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &e, &argErr);
    com::ClearExcepInfo(&e);
    return SUCCEEDED(hr);
  }

 private:
  IDispatch* object_;
  DISPID id_;
  std::u16string identity_;
};

// `stores` 1: the same store every call, so the printer cache file keeps its bytes; 2: two stores in
// turn, so every call writes a new cache file.
void FrameAgainstBareQuery(benchmark::State& state, Backend backend, const std::string& entry, int stores) {
  if (backend == Backend::Postgres && !Site().Postgres())
    return state.SkipWithError("no PostgreSQL server ($VELMORA_TEST_PG unset)");
  IDispatch* object = Site().CreateObject();
  ImpressorasCall impressoras(object, entry);
  const std::string cacheFile = Site().DriveRoot() + "VELMORA/IMP/cdsImpressoras.cds";

  std::unique_ptr<BareQuery> bare = NewBareQuery(backend);
  if (bare->Run(kStores[0]) == 0 || bare->Run(kStores[1]) == 0) {
    object->Release();
    return state.SkipWithError("the bare printer query found no rows");
  }

  // One call of each side per iteration, so both meet the same load on the machine; medians, as a
  // round trip now and then waits for the server to be scheduled.
  std::vector<double> frameUs, bareUs;
  std::filesystem::remove(cacheFile);
  size_t call = 0;
  for (auto _ : state) {
    const Store& store = kStores[call++ % size_t(stores)];
    auto t0 = Clock::now();
    const bool ok = impressoras(store);
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(bare->Run(store));
    auto t2 = Clock::now();
    if (!ok) state.SkipWithError("Impressoras failed");
    frameUs.push_back(1e6 * Seconds(t1 - t0));
    bareUs.push_back(1e6 * Seconds(t2 - t1));
  }
  // A call that found no printers leaves no cache file behind: check that the work was done.
  const bool cacheWritten = std::filesystem::exists(cacheFile);
  bare.reset();
  object->Release();
  if (!cacheWritten) state.SkipWithError("Impressoras wrote no printer cache file");

  const double frame = Median(frameUs), query = Median(bareUs);
  state.counters["impressoras_us"] = frame;
  state.counters["bare_query_us"] = query;
  state.counters["ratio"] = query > 0 ? frame / query : 0;
}

void BM_Impressoras_SqlServerDialect(benchmark::State& s) {
  FrameAgainstBareQuery(s, Backend::Postgres, bench_support::kPostgresMssqlEntry, 1);
}
void BM_Impressoras_OracleDialect(benchmark::State& s) {
  FrameAgainstBareQuery(s, Backend::Postgres, bench_support::kPostgresOracleEntry, 1);
}
void BM_Impressoras_SqlServerDialect_SQLite(benchmark::State& s) { FrameAgainstBareQuery(s, Backend::Sqlite, "", 1); }
void BM_Impressoras_SqlServerDialect_NewCacheEveryCall(benchmark::State& s) {
  FrameAgainstBareQuery(s, Backend::Postgres, bench_support::kPostgresMssqlEntry, 2);
}

// Calls made by `threads` threads at once in `span`, each running `work` until the span ends; the
// threads start together.
template <class MakeWorker>
long CallsInSpan(int threads, Clock::duration span, MakeWorker makeWorker, std::atomic<bool>& failed) {
  std::vector<std::thread> pool;
  std::atomic<long> total{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      auto work = makeWorker(t);  // an object or a connection of this thread's own, made before the start
      ++ready;
      while (!go) std::this_thread::yield();
      const auto end = Clock::now() + span;
      long calls = 0;
      while (Clock::now() < end) {
        if (!work(kStores[0])) failed = true;
        ++calls;
      }
      total += calls;
    });
  while (ready < threads) std::this_thread::yield();
  go = true;
  for (auto& th : pool) th.join();
  return total;
}

// Impressoras from N threads, each with an rdmPrint object of its own, pooled on PostgreSQL, against N
// threads running the bare query on connections of their own; rounds of each side in turn.
void BM_Impressoras_Throughput(benchmark::State& state) {
  if (!Site().Postgres()) return state.SkipWithError("no PostgreSQL server ($VELMORA_TEST_PG unset)");
  const int threads = int(state.range(0));
  constexpr int kRounds = 3;
  constexpr auto kSpan = std::chrono::milliseconds(700);
  std::atomic<bool> failed{false};
  std::vector<IDispatch*> objects;
  for (int t = 0; t < threads; ++t) objects.push_back(Site().CreateObject());
  std::vector<std::unique_ptr<BareQuery>> connections;
  for (int t = 0; t < threads; ++t) connections.push_back(NewBareQuery(Backend::Postgres));

  long frameCalls = 0, bareCalls = 0;
  double frameSeconds = 0, bareSeconds = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      frameCalls += CallsInSpan(
          threads, kSpan,
          [&](int t) {
            return [call = ImpressorasCall(objects[size_t(t)], bench_support::kPostgresMssqlEntry)](
                       const Store& s) mutable { return call(s); };
          },
          failed);
      frameSeconds += Seconds(kSpan);
      bareCalls += CallsInSpan(
          threads, kSpan,
          [&](int t) { return [q = connections[size_t(t)].get()](const Store& s) { return q->Run(s) > 0; }; },
          failed);
      bareSeconds += Seconds(kSpan);
    }
  }
  connections.clear();
  for (IDispatch* o : objects) o->Release();
  if (failed) return state.SkipWithError("a call or query failed");

  const double frameRate = frameCalls / frameSeconds, bareRate = bareCalls / bareSeconds;
  state.counters["threads"] = threads;
  state.counters["impressoras_per_s"] = frameRate;
  state.counters["bare_query_per_s"] = bareRate;
  state.counters["ratio"] = bareRate > 0 ? frameRate / bareRate : 0;
}

}  // namespace

BENCHMARK(BM_Impressoras_SqlServerDialect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Impressoras_OracleDialect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Impressoras_SqlServerDialect_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Impressoras_SqlServerDialect_NewCacheEveryCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Impressoras_Throughput)->Arg(1)->Arg(8)->Arg(32)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
