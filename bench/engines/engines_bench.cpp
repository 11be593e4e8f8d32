// The printer query of a store through each kit on an open connection, against the same query through
// the engine's own C library; and a pooled connect + query + disconnect against the query alone.
// PostgreSQL cases need $VELMORA_TEST_PG (scripts/bench starts a server).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/engines/mssql/ms.h"
#include "platform/engines/oracle/ora.h"

using namespace engines;

namespace {

// Oracle dialect of the printer query: outer joins written with the (+) marker and named
// parameters :P_CDFILIAL and :P_CDLOJA; only the Oracle kit runs this text.
const char kPrintersOra[] =
    "SELECT L.NRSEQIMPRLOJA, L.NMIMPRLOJA, L.CDPORTAIMPR, I.IDMODEIMPRES,\r\n       M.DSENDPORTA\r\n"
    "  FROM IMPRLOJA L, IMPRESSORA I, MAPIMPRLOJA M\r\n WHERE L.CDIMPRESSORA = I.CDIMPRESSORA\r\n"
    "   AND L.CDFILIAL = :P_CDFILIAL\r\n   AND L.CDLOJA = :P_CDLOJA\r\n   AND L.CDFILIAL = M.CDFILIAL(+)\r\n"
    "   AND L.CDLOJA = M.CDLOJA(+)\r\n   AND L.CDPORTAIMPR = M.CDPORTAIMPR(+)";
// The same query with an ANSI LEFT JOIN, run by the SQL Server kit and, after its markers are
// rewritten, by both raw cases, since SQLite and PostgreSQL reject the (+) form.
const char kPrintersMs[] =
    "SELECT L.NRSEQIMPRLOJA, L.NMIMPRLOJA, L.CDPORTAIMPR, I.IDMODEIMPRES,\r\n       M.DSENDPORTA\r\n"
    "  FROM IMPRESSORA I,\r\n       IMPRLOJA L LEFT JOIN MAPIMPRLOJA M\r\n"
    "                         ON L.CDFILIAL = M.CDFILIAL\r\n                        AND L.CDLOJA = M.CDLOJA\r\n"
    "                        AND L.CDPORTAIMPR = M.CDPORTAIMPR\r\n WHERE L.CDIMPRESSORA = I.CDIMPRESSORA\r\n"
    "   AND L.CDFILIAL = :P_CDFILIAL\r\n   AND L.CDLOJA = :P_CDLOJA";

// Joins schema.sql and then sample-data.sql from the site folder, so the tables exist before their
// rows are inserted.
std::string SiteSql() {
  std::string all;
  for (const char* name : {"/schema.sql", "/sample-data.sql"}) {
    std::ifstream in(std::string(VELMORA_SITE_DIR) + name);
    std::stringstream s;
    s << in.rdbuf();
    all += s.str();
  }
  return all;
}

// The sample database: a SQLite file, and a schema of its own in the PostgreSQL server when there is one.
struct Databases {
  // pgSource is pgBase with the search path set to schema; both stay empty when $VELMORA_TEST_PG
  // is unset, and the PostgreSQL cases test that to skip.
  std::string sqlitePath, pgSource, pgBase, schema;
  Databases() {
    sqlitePath = "/tmp/velmora-engines-bench-" + std::to_string(::getpid()) + ".db";
    sqlite3* db = nullptr;
    sqlite3_open(sqlitePath.c_str(), &db);
    sqlite3_exec(db, SiteSql().c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (const char* uri = std::getenv("VELMORA_TEST_PG"); uri && *uri) {
      pgBase = uri;
      schema = "bench_" + std::to_string(::getpid());
      pgSource = pgBase + (pgBase.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
      PGconn* c = PQconnectdb(pgBase.c_str());
      // The schema is created over the plain URI first; only then does the search-path connection
      // load the site SQL, so its unqualified tables land in the new schema.
      PQclear(PQexec(c, ("CREATE SCHEMA " + schema).c_str()));
      PQfinish(c);
      c = PQconnectdb(pgSource.c_str());
      PQclear(PQexec(c, SiteSql().c_str()));
      PQfinish(c);
    }
  }
  // Removes the SQLite file and drops the schema with CASCADE; raising client_min_messages to
  // warning keeps the notices listing the cascaded objects quiet.
  ~Databases() {
    std::remove(sqlitePath.c_str());
    if (!schema.empty()) {
      PGconn* c = PQconnectdb(pgBase.c_str());
      PQclear(PQexec(c, ("SET client_min_messages TO warning; DROP SCHEMA " + schema + " CASCADE").c_str()));
      PQfinish(c);
    }
  }
};

// Built on first use, so the databases are made only when a case runs, and torn down at process
// exit.
Databases& Dbs() {
  static Databases dbs;
  return dbs;
}

// ---- the engines' own libraries ----

void BM_Raw_SQLite(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(Dbs().sqlitePath.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  std::string sql = kPrintersMs;
  // Each named marker becomes a positional '?', in the order the binds below use, 1 for the branch
  // and 2 for the store.
  for (auto* marker : {":P_CDFILIAL", ":P_CDLOJA"}) sql.replace(sql.find(marker), std::string(marker).size(), "?");
  sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  for (auto _ : state) {
    // Parameters are bound again on every pass, as RunPrinters sets them on every pass, so both
    // sides do the same work.
    sqlite3_bind_text(st, 1, "0001", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, "01", -1, SQLITE_TRANSIENT);
    size_t n = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
      for (int c = 0; c < 5; ++c) {
        auto t = sqlite3_column_text(st, c);
        // A NULL column gives an empty string; copying each value matches the cost of the kits'
        // AsString.
        std::string v = t ? reinterpret_cast<const char*>(t) : "";
        n += v.size();
      }
    sqlite3_reset(st);
    benchmark::DoNotOptimize(n);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

void BM_Raw_PostgreSQL(benchmark::State& state) {
  if (Dbs().pgSource.empty()) return state.SkipWithError("no $VELMORA_TEST_PG");
  PGconn* c = PQconnectdb(Dbs().pgSource.c_str());
  std::string sql = kPrintersMs;
  // 11 and 9 are the lengths of ":P_CDFILIAL" and ":P_CDLOJA".
  sql.replace(sql.find(":P_CDFILIAL"), 11, "$1");
  sql.replace(sql.find(":P_CDLOJA"), 9, "$2");
  // Prepared once under the name "printers" with no parameter types, so the server infers them;
  // each pass executes it by that name.
  PQclear(PQprepare(c, "printers", sql.c_str(), 0, nullptr));
  for (auto _ : state) {
    const char* values[] = {"0001", "01"};
    PGresult* r = PQexecPrepared(c, "printers", 2, values, nullptr, nullptr, 0);
    size_t n = 0;
    for (int i = 0; i < PQntuples(r); ++i)
      for (int col = 0; col < 5; ++col) n += std::string(PQgetvalue(r, i, col)).size();
    PQclear(r);
    benchmark::DoNotOptimize(n);
  }
  PQfinish(c);
}

// ---- the kits ----

std::unique_ptr<TCustomDAConnection> Connection(bool oracle, const std::string& source) {
  // The source is either "sqlite:" plus a file path or the PostgreSQL URI, wrapped in each kit's
  // own connect-string form.
  if (oracle) {
    auto s = std::make_unique<TOraSession>();
    s->SetConnectString("velmora/pw@" + source);
    return s;
  }
  auto c = std::make_unique<TMSConnection>();
  c->SetConnectString("Data Source=" + source + ";User ID=velmora;Password=pw");
  return c;
}

void RunPrinters(TCustomDADataSet& q) {
  // Closing first lets the new parameter values take effect, so Open runs the query again on every
  // pass.
  q.Close();
  q.ParamByName("P_CDFILIAL").SetAsString("0001");
  q.ParamByName("P_CDLOJA").SetAsString("01");
  q.Open();
  size_t n = 0;
  for (; !q.Eof(); q.Next())
    for (int c = 0; c < 5; ++c) n += q.Fields(c)->AsString().size();
  benchmark::DoNotOptimize(n);
}

void KitPrinters(benchmark::State& state, bool oracle, bool postgres) {
  // The "sqlite:" temporary lives as long as the reference bound to it.
  const std::string& source = postgres ? Dbs().pgSource : "sqlite:" + Dbs().sqlitePath;
  if (postgres && Dbs().pgSource.empty()) return state.SkipWithError("no $VELMORA_TEST_PG");
  auto conn = Connection(oracle, source);
  conn->Connect();
  // The dataset class and the SQL dialect are chosen together from the kit.
  std::unique_ptr<TCustomDADataSet> q(oracle ? static_cast<TCustomDADataSet*>(new TOraQuery) : new TMSQuery);
  q->SetConnection(conn.get());
  q->SQL().SetText(oracle ? kPrintersOra : kPrintersMs);
  for (auto _ : state) RunPrinters(*q);
  q.reset();
}

// Each kit against each engine: four cases over one helper.
void BM_OracleKit_SQLite(benchmark::State& s) { KitPrinters(s, true, false); }
void BM_SqlServerKit_SQLite(benchmark::State& s) { KitPrinters(s, false, false); }
void BM_OracleKit_PostgreSQL(benchmark::State& s) { KitPrinters(s, true, true); }
void BM_SqlServerKit_PostgreSQL(benchmark::State& s) { KitPrinters(s, false, true); }

// Connect from the pool, run the query, disconnect back to the pool.
void BM_OracleKit_PostgreSQL_PooledConnectQueryDisconnect(benchmark::State& state) {
  if (Dbs().pgSource.empty()) return state.SkipWithError("no $VELMORA_TEST_PG");
  auto conn = Connection(true, Dbs().pgSource);
  // Pooling is set before the first Connect, so each Disconnect returns the connection to the
  // pool.
  conn->Pooling = true;
  TOraQuery q;
  q.SetConnection(conn.get());
  q.SQL().SetText(kPrintersOra);
  for (auto _ : state) {
    // Connect and Disconnect are timed with the query; compare with BM_OracleKit_PostgreSQL, which
    // runs the query alone.
    conn->Connect();
    RunPrinters(q);
    conn->Disconnect();
  }
}

}  // namespace

BENCHMARK(BM_Raw_SQLite);
BENCHMARK(BM_OracleKit_SQLite);
BENCHMARK(BM_SqlServerKit_SQLite);
BENCHMARK(BM_Raw_PostgreSQL);
BENCHMARK(BM_OracleKit_PostgreSQL);
BENCHMARK(BM_SqlServerKit_PostgreSQL);
BENCHMARK(BM_OracleKit_PostgreSQL_PooledConnectQueryDisconnect);

BENCHMARK_MAIN();
