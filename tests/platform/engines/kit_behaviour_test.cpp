// Transactions, errors, monitors and passwords of the kits, on each engine.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <thread>

#include "kit_support.h"
#include "platform/engines/kit/pool.h"

using namespace engines;
using namespace test_engines;

namespace {

struct Event {
  vcl::TObject* sender;  // valid only during the event: an error object dies with it
  std::string text;
  TDATraceFlag flag;
  vcl::TComponent* failed;  // the component an error event's EDAError names
};

// A monitor bound to a connection that keeps what it receives.
struct Recorder {
  explicit Recorder(TCustomDAConnection* c) {
    monitor.OnSQL = [this](vcl::TObject* s, const std::string& t, TDATraceFlag f) {
      auto* error = dynamic_cast<EDAError*>(s);
      events.push_back({s, t, f, error ? error->Component() : nullptr});
    };
    monitor.SetConnection(c);
  }
  std::vector<Event> Of(TDATraceFlag flag) const {
    std::vector<Event> out;
    for (auto& e : events)
      if (e.flag == flag) out.push_back(e);
    return out;
  }
  TOraSQLMonitor monitor;
  std::vector<Event> events;
};

class KitBehaviour : public KitFixture {
 protected:
  void TearDown() override {
    if (db_) db_->Exec("DELETE FROM SQLWEBTUNNING");
  }
  void Run(TCustomDAConnection* c, const std::string& sql) { NewCommand(kit(), &owner_, c, sql)->Execute(); }
  int Count(const std::string& where) {
    TCustomDADataSet* q = NewQuery(kit(), &owner_, conn_.get(), "SELECT COUNT(*) AS N FROM SQLWEBTUNNING WHERE " + where);
    q->Open();
    return q->FieldByName("N")->AsInteger();
  }
  // The engine's own message for a statement, from its own library.
  std::string EngineMessage(const std::string& sql) {
    if (GetParam().engine == Engine::SQLite) {
      sqlite3* db = nullptr;
      sqlite3_open(db_->Path().c_str(), &db);
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
      std::string msg = sqlite3_errmsg(db);
      sqlite3_finalize(st);
      sqlite3_close(db);
      return msg;
    }
    PGconn* c = PQconnectdb(db_->DataSource().c_str());
    PGresult* r = PQprepare(c, "", sql.c_str(), 0, nullptr);
    std::string msg = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    while (!msg.empty() && msg.back() == '\n') msg.pop_back();
    return msg;
  }
};

TEST_P(KitBehaviour, TransactionsCommitAndRollBack) {
  Recorder rec(conn_.get());
  EXPECT_FALSE(conn_->InTransaction());
  conn_->StartTransaction();
  EXPECT_TRUE(conn_->InTransaction());
  Run(conn_.get(), "INSERT INTO SQLWEBTUNNING (NRSID) VALUES (-10)");
  EXPECT_EQ(Count("NRSID = -10"), 1);
  conn_->Rollback();
  EXPECT_FALSE(conn_->InTransaction());
  EXPECT_EQ(Count("NRSID = -10"), 0);

  conn_->StartTransaction();
  Run(conn_.get(), "INSERT INTO SQLWEBTUNNING (NRSID) VALUES (-11)");
  conn_->Commit();
  EXPECT_EQ(Count("NRSID = -11"), 1);
  std::vector<std::string> transact;
  for (auto& e : rec.Of(tfTransact)) transact.push_back(e.text);
  EXPECT_EQ(transact, (std::vector<std::string>{"Iniciar transa\xE7\xE3o", "Rollback", "Iniciar transa\xE7\xE3o", "Commit"}));

  // Without auto-commit a change opens a transaction (a select does not) that COMMIT or ROLLBACK ends.
  conn_->AutoCommit = false;
  Count("1 = 1");
  EXPECT_FALSE(conn_->InTransaction());
  Run(conn_.get(), "INSERT INTO SQLWEBTUNNING (NRSID) VALUES (-12)");
  EXPECT_TRUE(conn_->InTransaction());
  Run(conn_.get(), "ROLLBACK");
  EXPECT_FALSE(conn_->InTransaction());
  EXPECT_EQ(Count("NRSID = -12"), 0);
  Run(conn_.get(), "INSERT INTO SQLWEBTUNNING (NRSID) VALUES (-13)");
  Run(conn_.get(), "COMMIT");
  EXPECT_FALSE(conn_->InTransaction());
  EXPECT_EQ(Count("NRSID = -13"), 1);

  // Disconnecting with a transaction open rolls it back.
  Run(conn_.get(), "INSERT INTO SQLWEBTUNNING (NRSID) VALUES (-14)");
  conn_->Disconnect();
  EXPECT_FALSE(conn_->InTransaction());
  conn_->AutoCommit = true;
  EXPECT_EQ(Count("NRSID = -14"), 0);  // reconnects on demand
}

TEST_P(KitBehaviour, AFailingStatementReportsTheEnginesOwnMessage) {
  Recorder rec(conn_.get());
  const std::string sql = "SELECT NRSID FROM NO_SUCH_TABLE";
  TCustomDADataSet* q = NewQuery(kit(), &owner_, conn_.get(), sql);
  int errors = 0;
  conn_->OnError = [&](vcl::TObject* sender, EDAError& e, bool& fail) {
    EXPECT_EQ(sender, conn_.get());
    EXPECT_EQ(e.Component(), q);
    ++errors;
    (void)fail;
  };
  try {
    q->Open();
    FAIL() << "no error";
  } catch (const EDAError& e) {
    EXPECT_EQ(std::string(e.what()), EngineMessage(sql));
    EXPECT_EQ(e.ErrorCode(), GetParam().engine == Engine::SQLite ? "1" : "42P01");
    EXPECT_EQ(e.Component(), q);
  }
  EXPECT_EQ(errors, 1);
  EXPECT_FALSE(q->Active());
  auto errorEvents = rec.Of(tfError);
  ASSERT_EQ(errorEvents.size(), 1u);
  EXPECT_EQ(errorEvents[0].failed, q);
  EXPECT_EQ(errorEvents[0].text, EngineMessage(sql));
  ASSERT_FALSE(rec.Of(tfQExecute).empty());
  EXPECT_EQ(rec.Of(tfQExecute).back().text, sql);  // the statement is reported before it runs
  EXPECT_EQ(rec.Of(tfQExecute).back().sender, q);

  // A handler that clears Fail keeps the error from being raised.
  conn_->OnError = [](vcl::TObject*, EDAError&, bool& fail) { fail = false; };
  TCustomDASQL* cmd = NewCommand(kit(), &owner_, conn_.get(), "DELETE FROM NO_SUCH_TABLE");
  EXPECT_NO_THROW(cmd->Execute());
  // The connection still works afterwards.
  EXPECT_EQ(Count("1 = 0"), 0);
}

TEST_P(KitBehaviour, MonitorTextsCarryStatementsAndParametersButNoPassword) {
  auto c = NewConnection(kit(), db_->DataSource());
  Recorder rec(c.get());
  c->Connect();
  TCustomDADataSet* q = NewQuery(kit(), &owner_, c.get(), "SELECT NRSID FROM SQLWEBTUNNING WHERE NRSID = :ID AND DSREMOTEHOST = :H");
  q->Params()[0].SetAsInteger(5);
  q->Params()[1].Clear();
  q->Open();
  c->Disconnect();
  ASSERT_EQ(rec.Of(tfConnect).size(), 2u);
  EXPECT_EQ(rec.Of(tfConnect)[0].text.rfind("Conectar: velmora@", 0), 0u) << rec.Of(tfConnect)[0].text;
  EXPECT_EQ(rec.Of(tfConnect)[1].text.rfind("Desconectar: velmora@", 0), 0u);
  EXPECT_EQ(rec.Of(tfQExecute).back().text,
            "SELECT NRSID FROM SQLWEBTUNNING WHERE NRSID = :ID AND DSREMOTEHOST = :H\r\n"
            "  :ID (ftInteger) = 5\r\n  :H (ftUnknown) = NULL");
  for (auto& e : rec.events) EXPECT_EQ(e.text.find(kPassword), std::string::npos) << e.text;

  // A failed connect names neither the password of the kit nor one inside the data source.
  auto bad = NewConnection(kit(), "postgresql://velmora:" + std::string(kPassword) + "@127.0.0.1:1/none");
  Recorder badRec(bad.get());
  try {
    bad->Connect();
    FAIL();
  } catch (const EDAError& e) {
    EXPECT_EQ(std::string(e.what()).find(kPassword), std::string::npos) << e.what();
  }
  auto unknown = NewConnection(kit(), "odd:source;Password=" + std::string(kPassword));
  try {
    unknown->Connect();
    FAIL();
  } catch (const EDAError& e) {
    // The Oracle kit's data source holds the item; the SQL Server kit takes it as its own password.
    EXPECT_EQ(std::string(e.what()), kit() == Kit::Oracle ? "Fonte de dados desconhecida: 'odd:source;'"
                                                          : "Fonte de dados desconhecida: 'odd:source'");
  }
  for (auto& e : badRec.events) EXPECT_EQ(e.text.find(kPassword), std::string::npos) << e.text;
  EXPECT_EQ(badRec.Of(tfError).size(), 1u);
}

TEST_P(KitBehaviour, EachMonitorSeesOnlyItsOwnConnectionAcrossThreads) {
  constexpr int kStatements = 40;
  auto worker = [&](const std::string& tag, Recorder& rec, TCustomDAConnection* c) {
    vcl::TComponent owner;
    TCustomDADataSet* q = NewQuery(kit(), &owner, c, "SELECT '" + tag + "' AS TAG, NRSEQIMPRLOJA FROM IMPRLOJA WHERE CDFILIAL = :F");
    for (int i = 0; i < kStatements; ++i) {
      q->Close();
      q->Params()[0].SetAsString("0001");
      q->Open();
      if (q->FieldByName("TAG")->AsString() != tag) ADD_FAILURE() << "wrong rows";
    }
    (void)rec;
  };
  auto c1 = NewConnection(kit(), db_->DataSource());
  auto c2 = NewConnection(kit(), db_->DataSource());
  Recorder r1(c1.get()), r2(c2.get());
  TOraSQLMonitor unbound;
  int unboundEvents = 0;
  unbound.OnSQL = [&](vcl::TObject*, const std::string&, TDATraceFlag) { ++unboundEvents; };
  c1->Connect();
  c2->Connect();
  std::thread t1(worker, "one", std::ref(r1), c1.get());
  std::thread t2(worker, "two", std::ref(r2), c2.get());
  t1.join();
  t2.join();
  for (auto [rec, mine, other] : {std::tuple{&r1, "'one'", "'two'"}, std::tuple{&r2, "'two'", "'one'"}}) {
    auto executed = rec->Of(tfQExecute);
    EXPECT_EQ(executed.size(), size_t(kStatements));
    for (auto& e : executed) {
      EXPECT_NE(e.text.find(mine), std::string::npos);
      EXPECT_EQ(e.text.find(other), std::string::npos);
    }
  }
  EXPECT_EQ(unboundEvents, 0);
}

TEST_P(KitBehaviour, APooledSessionComesBackClean) {
  // A pool of one connection of its own (the password is part of the pool's key).
  auto make = [&] {
    auto c = NewConnection(kit(), db_->DataSource());
    c->SetPassword("pool-" + std::string(KitName(kit())));
    c->Pooling = true;
    c->PoolingOptions.MaxPoolSize = 1;
    c->PoolingOptions.ConnectionTimeout = 0;
    return c;
  };
  auto a = make();
  a->Connect();
  const int64_t session = a->SessionId();
  Run(a.get(), kit() == Kit::Oracle ? "ALTER SESSION SET NLS_SORT = 'BINARY'" : "SET ROWCOUNT 1");
  EXPECT_NE(a->Session(), SessionState{});
  a->StartTransaction();
  Run(a.get(), "INSERT INTO SQLWEBTUNNING (NRSID) VALUES (-20)");

  auto b = make();
  EXPECT_THROW(b->Connect(), EDAError);  // the only connection is in use
  a->Disconnect();
  b->Connect();
  EXPECT_EQ(b->SessionId(), session);  // the same engine session, handed back clean
  EXPECT_FALSE(b->InTransaction());
  EXPECT_EQ(b->Session(), SessionState{});
  TCustomDADataSet* q = NewQuery(kit(), &owner_, b.get(), "SELECT NRSEQIMPRLOJA FROM IMPRLOJA");
  q->Open();
  EXPECT_EQ(q->RecordCount(), 4);  // no row limit left over
  EXPECT_EQ(Count("NRSID = -20"), 0);

  // A waiting connect gets the connection as soon as it comes back.
  auto c = make();
  c->PoolingOptions.ConnectionTimeout = 10;
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    b->Disconnect();
  });
  c->Connect();
  releaser.join();
  EXPECT_EQ(c->SessionId(), session);
  c->Disconnect();
}

TEST_P(KitBehaviour, PoolKeepsItsMinimum) {
  auto c = NewConnection(kit(), db_->DataSource());
  c->SetPassword("min-" + std::string(KitName(kit())));
  c->Pooling = true;
  c->PoolingOptions.MinPoolSize = 2;
  c->Connect();
  const std::string key = ConnectionPool::Key(c->ClassName(), c->Server(), c->Username(), c->Password(), "");
  EXPECT_EQ(ConnectionPool::Instance().OpenCount(key), 2);
  EXPECT_EQ(ConnectionPool::Instance().IdleCount(key), 1);
  c->Disconnect();
  EXPECT_EQ(ConnectionPool::Instance().IdleCount(key), 2);
}

// What a status page reads of the pool: the counts by kit and data source, never the user or password.
TEST_P(KitBehaviour, PoolFiguresShowTheCountsAndNoSecret) {
  auto c = NewConnection(kit(), db_->DataSource());
  c->SetPassword("figures-secret-" + std::string(KitName(kit())));
  c->Pooling = true;
  c->PoolingOptions.MinPoolSize = 3;
  // The kit's connections in the pool: open and idle, added up over its keys.
  auto counts = [&] {
    std::pair<int, int> sum{0, 0};
    for (const ConnectionPool::Figures& f : ConnectionPool::Instance().Snapshot()) {
      for (const std::string& text : {f.kit, f.dataSource, f.database})
        EXPECT_EQ(text.find("figures-secret"), std::string::npos) << text;
      if (f.kit == c->ClassName()) sum = {sum.first + f.open, sum.second + f.idle};
    }
    return sum;
  };
  auto before = counts();
  c->Connect();
  auto after = counts();
  EXPECT_EQ(after.first - before.first, 3);
  EXPECT_EQ(after.second - before.second, 2);
  c->Disconnect();
}

// Field names read back as the kit's own engine gives them, the same on SQLite and PostgreSQL: Oracle
// upper-cases every name it is not told in quotes; SQL Server keeps the statement's spelling, and the
// schema's (upper case) for the names of SELECT *.
TEST_P(KitBehaviour, FieldNamesAreTheKitsEnginesOnEveryEngine) {
  auto names = [&](const std::string& sql) {
    TCustomDADataSet* q = NewQuery(kit(), &owner_, conn_.get(), sql);
    q->Open();
    std::vector<std::string> out;
    for (int i = 0; i < q->FieldCount(); ++i) out.push_back(q->Fields(i)->FieldName());
    delete q;
    return out;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(names("SELECT cdImpressora, NMIMPRESSORA AS Nome, 1 AS \"Quoted\" FROM IMPRESSORA"),
            oracle() ? (Names{"CDIMPRESSORA", "NOME", "Quoted"}) : (Names{"cdImpressora", "Nome", "Quoted"}));
  EXPECT_EQ(names("SELECT * FROM IMPRESSORA"), (Names{"CDIMPRESSORA", "NMIMPRESSORA", "IDMODEIMPRES"}));
}

INSTANTIATE_TEST_SUITE_P(Kits, KitBehaviour, testing::ValuesIn(kAllKitCases), CaseName);

TEST(KitConnectStrings, OracleAndSqlServerForms) {
  TOraSession ora;
  ora.SetConnectString("scott/tiger@postgresql://velmora@/db?host=/tmp");
  EXPECT_EQ(ora.Username(), "scott");
  EXPECT_EQ(ora.Password(), "tiger");
  EXPECT_EQ(ora.Server(), "postgresql://velmora@/db?host=/tmp");
  ora.SetConnectString("u/\"p@ss/x\"@sqlite:/a.db");
  EXPECT_EQ(ora.Password(), "p@ss/x");
  EXPECT_EQ(ora.Server(), "sqlite:/a.db");
  EXPECT_EQ(ora.ConnectString(), "u/\"p@ss/x\"@sqlite:/a.db");
  ora.SetConnectString("onlyuser");
  EXPECT_EQ(ora.Username(), "onlyuser");
  EXPECT_EQ(ora.Server(), "");

  TMSConnection ms;
  ms.SetDatabase("kept");
  ms.SetConnectString("Data Source=/x/y.db; User ID = sa ;Password=\"a;b\";App=Velmora");
  EXPECT_EQ(ms.Server(), "/x/y.db");
  EXPECT_EQ(ms.Username(), "sa");
  EXPECT_EQ(ms.Password(), "a;b");
  EXPECT_EQ(ms.Database(), "kept");
  EXPECT_EQ(ms.ConnectString(), "Data Source=/x/y.db;User ID=sa;Password=\"a;b\";Initial Catalog=kept;App=Velmora;");
  ms.SetConnectString("Server=s;UID=u;PWD=p;Database=d");
  EXPECT_EQ(ms.Database(), "d");
  EXPECT_EQ(ms.Username(), "u");

  // The same text again (given before every connect) sets every part again, also after the parts were
  // changed one by one; a database set since survives a text without one.
  ms.SetConnectString("Data Source=/x/y.db;User ID=sa;App=Velmora");
  ms.SetServer("other");
  ms.SetUsername("someone");
  ms.SetPassword("pw");
  ms.SetDatabase("since");
  ms.SetConnectString("Data Source=/x/y.db;User ID=sa;App=Velmora");
  EXPECT_EQ(ms.ConnectString(), "Data Source=/x/y.db;User ID=sa;Initial Catalog=since;App=Velmora;");
}

}  // namespace
