// Impressoras through the whole call frame on PostgreSQL with the connection pool on, against the bare
// printer query on a connection that is already open. The late-bound call sends a caller identity
// naming the PostgreSQL entry, so the frame takes a pooled connection for that entry, and the method
// runs the store's printer query, writes the printer cache file (unless it holds those printers
// already) and loads it. The bare side runs the same SELECT (the SQL Server text the print server
// sends, prepared once) through libpq and reads every value. The two sides take turns, call by call,
// within one run; the counters are medians. Needs $VELMORA_TEST_PG (scripts/bench starts a server);
// without it the cases are skipped.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "bench/support/print_server_site.h"
#include "frame/caller_identity.h"
#include "platform/com/dispatch.h"

namespace {

using bench_support::PrintServerSite;
using Clock = std::chrono::steady_clock;


const char kPrinters[] =
    "SELECT L.NRSEQIMPRLOJA, L.NMIMPRLOJA, L.CDPORTAIMPR, I.IDMODEIMPRES,\r\n       M.DSENDPORTA\r\n"
    "  FROM IMPRESSORA I,\r\n       IMPRLOJA L LEFT JOIN MAPIMPRLOJA M\r\n"
    "                         ON L.CDFILIAL = M.CDFILIAL\r\n                        AND L.CDLOJA = M.CDLOJA\r\n"
    "                        AND L.CDPORTAIMPR = M.CDPORTAIMPR\r\n WHERE L.CDIMPRESSORA = I.CDIMPRESSORA\r\n"
    "   AND L.CDFILIAL = $1\r\n   AND L.CDLOJA = $2";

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

// The bare query: one execution of the prepared statement, every value read.
size_t BareQuery(PGconn* c, const Store& store) {
  const char* values[] = {store.branch, "01"};
  PGresult* r = PQexecPrepared(c, "printers", 2, values, nullptr, nullptr, 0);
  size_t n = 0;
  for (int i = 0; i < PQntuples(r); ++i)
    for (int col = 0; col < 5; ++col) n += std::string(PQgetvalue(r, i, col)).size();
  PQclear(r);
  return n;
}

// `stores` 1: the same store every call, so the printer cache file keeps its bytes; 2: two stores in
// turn, so every call writes a new cache file.
void FrameAgainstBareQuery(benchmark::State& state, const char* entry, int stores) {
  if (!Site().Postgres()) return state.SkipWithError("no PostgreSQL server ($VELMORA_TEST_PG unset)");
  IDispatch* object = Site().CreateObject();
  const DISPID id = bench_support::DispIdOf(object, u"Impressoras");
  const std::string oper = "OPER01", database = entry;
  const std::u16string identity = frame::MakeIdentityArgument("10.0.0.5", "CAIXA01", "PDV", &oper, &database);
  const std::string cacheFile = Site().DriveRoot() + "VELMORA/IMP/cdsImpressoras.cds";

  PGconn* bare = PQconnectdb(Site().Postgres()->DataSource().c_str());
  PQclear(PQprepare(bare, "printers", kPrinters, 2, nullptr));
  if (PQstatus(bare) != CONNECTION_OK || BareQuery(bare, kStores[0]) == 0 || BareQuery(bare, kStores[1]) == 0) {
    PQfinish(bare);
    object->Release();
    return state.SkipWithError("the bare printer query found no rows");
  }

  // One call of each side per iteration, so both meet the same load on the machine; medians, as a
  // PostgreSQL round trip now and then waits for the server to be scheduled.
  std::vector<double> frameUs, bareUs;
  std::filesystem::remove(cacheFile);
  size_t call = 0;
  for (auto _ : state) {
    const Store& store = kStores[call++ % size_t(stores)];
    // The frame strips the identity off the parameter block, so each call gets a fresh one.
    ComVariant args[] = {ComVariant(u"01"), ComVariant(store.branchWide), ComVariant(identity)};
    DISPPARAMS params{args, nullptr, 3, 0};
    EXCEPINFO e;
    com::ClearExcepInfo(&e);
    uint32_t argErr = 0;
    ComVariant result;
    auto t0 = Clock::now();
    HRESULT hr = object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &e, &argErr);
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(BareQuery(bare, store));
    auto t2 = Clock::now();
    if (FAILED(hr)) state.SkipWithError("Impressoras failed");
    frameUs.push_back(1e6 * Seconds(t1 - t0));
    bareUs.push_back(1e6 * Seconds(t2 - t1));
  }
  // A call that found no printers leaves no cache file behind: check that the work was done.
  const bool cacheWritten = std::filesystem::exists(cacheFile);
  PQfinish(bare);
  object->Release();
  if (!cacheWritten) state.SkipWithError("Impressoras wrote no printer cache file");

  const double frame = Median(frameUs), query = Median(bareUs);
  state.counters["impressoras_us"] = frame;
  state.counters["bare_query_us"] = query;
  state.counters["ratio"] = query > 0 ? frame / query : 0;
}

void BM_Impressoras_SqlServerDialect(benchmark::State& s) {
  FrameAgainstBareQuery(s, bench_support::kPostgresMssqlEntry, 1);
}
void BM_Impressoras_OracleDialect(benchmark::State& s) { FrameAgainstBareQuery(s, bench_support::kPostgresOracleEntry, 1); }
void BM_Impressoras_SqlServerDialect_NewCacheEveryCall(benchmark::State& s) {
  FrameAgainstBareQuery(s, bench_support::kPostgresMssqlEntry, 2);
}

}  // namespace

BENCHMARK(BM_Impressoras_SqlServerDialect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Impressoras_OracleDialect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Impressoras_SqlServerDialect_NewCacheEveryCall)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
