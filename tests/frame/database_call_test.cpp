// The per-call connection handling, session registration, execution trace and pending-transaction
// report, on a small data module with a real database connection. The frame's switches are read once
// per process: this program's site turns session registration on and monitors operator OPER01.
#include <gtest/gtest.h>

#include <filesystem>

#include "dataaccess/xcommand.h"
#include "dataaccess/xconnection.h"
#include "dataaccess/xquery.h"
#include "frame/auto_object.h"
#include "frame/connection_handling.h"
#include "frame/module_info.h"
#include "platform/com/safecall.h"
#include "platform/engines/test_database.h"
#include "platform/os/clock.h"
#include "siteconfig/Srv_Registro.h"
#include "company/Srv_Velmora.h"
#include "test_support/dispatch_call.h"
#include "test_support/drive_root.h"
#include "test_support/site_config.h"

using test_engines::Engine;

namespace {

const IID IID_IDbTest = MakeGuid("{3C2B1A09-7E6D-4F5C-8B9A-0A1B2C3D4E50}");

struct IDbTest : IDispatch {
  virtual HRESULT LeaveTransactionOpen(VARIANT* RESULT) = 0;
  virtual HRESULT LeaveQueryOpen() = 0;
  virtual HRESULT CountSessions(VARIANT* RESULT) = 0;
  virtual HRESULT FailOnBadSql() = 0;
  virtual HRESULT FailAfterAGoodStatement() = 0;
};

// The module owns a connection and a query. The activate and deactivate events connect with
// retries and disconnect, and the tests expect the connection to be closed after each call.
class TdmDbTest : public frame::TServerDataModule, public frame::DualInterfaceForwarder<IDbTest> {
 public:
  TdmDbTest() {
    SetName("dmDbTest");
    connection = new xdb::TXConnection(this);
    connection->SetName("adcTeste");
    // The connect string is read at connect time, not in the constructor, so the string written by
    // the fixture's LoadSiteSettings is the one used.
    connection->BeforeConnect = [this](vcl::TComponent*) {
      connection->SetConnectString(siteconfig::GetConnectString());
    };
    query = new xdb::TXQuery(this);
    query->SetName("adqTeste");
    query->SetConnection(connection);
    OnActivate = [this](vcl::TComponent*) { company::ConnectWithRetries(connection); };
    OnDeactivate = [this](vcl::TComponent*) { connection->SetConnected(false); };
  }
  IDispatch* DualInterface() override { return static_cast<IDbTest*>(this); }
  const IID& DualInterfaceId() const override { return IID_IDbTest; }

  // This starts a transaction and inserts a row without committing. The test expects the frame to
  // roll it back after the call and write tr_report.txt.
  HRESULT LeaveTransactionOpen(VARIANT* RESULT) override {
    return com::SafeCall(u"Test.DbTest", IID_IDbTest, [&] {
      connection->KitConnection()->StartTransaction();
      Run("INSERT INTO IMPRESSORA (CDIMPRESSORA, NMIMPRESSORA, IDMODEIMPRES) VALUES ('PEND', 'x', '1')");
      RESULT->vt = VT_BSTR;
      RESULT->bstrVal = SysAllocString(u"ok");
    });
  }
  // The query is deliberately left open; AQueryLeftOpenIsClosedAfterTheCall expects the frame to
  // close it.
  HRESULT LeaveQueryOpen() override {
    return com::SafeCall(u"Test.DbTest", IID_IDbTest, [&] {
      query->SetSQL(std::string("SELECT CDIMPRESSORA FROM IMPRESSORA"));
      query->Open();
    });
  }
  // This counts SQLWEBTUNNING rows from inside the call, which is how the tests see the session
  // row the frame registers for an identified call.
  HRESULT CountSessions(VARIANT* RESULT) override {
    return com::SafeCall(u"Test.DbTest", IID_IDbTest, [&] {
      query->SetSQL(std::string("SELECT COUNT(*) AS N FROM SQLWEBTUNNING"));
      query->Open();
      RESULT->vt = VT_I4;
      RESULT->lVal = query->FieldByName("N")->Value().AsInteger();
      query->Close();
    });
  }
  // The missing table produces the error-log entry the tests search for.
  HRESULT FailOnBadSql() override {
    return com::SafeCall(u"Test.DbTest", IID_IDbTest, [&] { Run("DELETE FROM TABELA_QUE_NAO_EXISTE"); });
  }
  // Two commands one after the other: the second is likely to take the first one's freed memory.
  HRESULT FailAfterAGoodStatement() override {
    return com::SafeCall(u"Test.DbTest", IID_IDbTest, [&] {
      Run("DELETE FROM IMPRESSORA WHERE CDIMPRESSORA = 'NENHUMA'");
      Run("DELETE FROM OUTRA_TABELA_QUE_NAO_EXISTE");
    });
  }

  xdb::TXConnection* connection;
  xdb::TXQuery* query;

 protected:
  frame::TVCLAutoObject* ForwardTo() const override { return AutoObject(); }

 private:
  // The command is a local with no owner, so it is destroyed when Run returns. That is what allows
  // the next Run's command to take the same address in FailAfterAGoodStatement.
  void Run(const std::string& sql) {
    xdb::TXCommand command(nullptr);
    command.SetConnection(connection);
    command.SetSQL(sql);
    command.Execute();
  }
};

// No entry takes arguments of its own, so the identity sent by Call is the only argument the frame
// has to strip.
const com::InterfaceDesc& Interface() {
  static const com::InterfaceDesc desc{
      u"IDbTest", IID_IDbTest, u"Test.DbTest",
      {{u"LeaveTransactionOpen", 1, 1, {}, true,
        [](IDispatch* i, VARIANT*, VARIANT* r) { return static_cast<IDbTest*>(i)->LeaveTransactionOpen(r); }},
       {u"LeaveQueryOpen", 2, 2, {}, false,
        [](IDispatch* i, VARIANT*, VARIANT*) { return static_cast<IDbTest*>(i)->LeaveQueryOpen(); }},
       {u"CountSessions", 3, 3, {}, true,
        [](IDispatch* i, VARIANT*, VARIANT* r) { return static_cast<IDbTest*>(i)->CountSessions(r); }},
       {u"FailOnBadSql", 4, 4, {}, false,
        [](IDispatch* i, VARIANT*, VARIANT*) { return static_cast<IDbTest*>(i)->FailOnBadSql(); }},
       {u"FailAfterAGoodStatement", 5, 5, {}, false,
        [](IDispatch* i, VARIANT*, VARIANT*) { return static_cast<IDbTest*>(i)->FailAfterAGoodStatement(); }}}};
  return desc;
}

// Unlike the other test servers, this class passes frame::DatabaseCallHandling() in its last slot.
const frame::ServerClass& Class() {
  static const frame::ServerClass cls{"dmDbTest", "Test", "Test.DbTest", MakeGuid("{3C2B1A09-7E6D-4F5C-8B9A-0A1B2C3D4E51}"),
                                      MakeGuid("{3C2B1A09-7E6D-4F5C-8B9A-0A1B2C3D4E52}"), 1, 0, &Interface(),
                                      [] { return static_cast<frame::TServerDataModule*>(new TdmDbTest()); },
                                      &frame::DatabaseCallHandling()};
  return cls;
}

// The process-wide site: logs and reports in one folder, the switches set before the first call.
struct ProcessSite {
  // The registry is redirected to a file in a temporary directory through VELMORA_REGISTRY, and
  // the library path to the same directory. That directory is where tr_report.txt is later read,
  // and it names the logs after Teste.so.
  ProcessSite() {
    ::setenv("VELMORA_REGISTRY", (dir.path() + "/registry.reg").c_str(), 1);
    frame::SetLibraryPath(dir.path() + "/Teste.so");
    std::filesystem::create_directories(dir.path() + "/logs");
  }
  test_support::TempDir dir;
  std::string Logs() const { return dir.path() + "/logs/"; }
};
// The site is built once on first use, so every test in the process shares one directory.
ProcessSite& Site() {
  static ProcessSite site;
  return site;
}

struct EngineCase {
  const char* name;
  Engine engine;
  const char* usedDatabase;
  const char* dbConnType = "CORELAB";  // "ADO": through the engine's ODBC driver
};

class DatabaseCall : public ::testing::TestWithParam<EngineCase> {
 protected:
  // Each test rewrites the site config and reloads the settings before building its module, so the
  // module's first connect uses this engine's connect string.
  void SetUp() override {
    db = test_engines::TestDatabase::Create(GetParam().engine);
    // GTEST_SKIP leaves SetUp with object still null, which is why TearDown checks it.
    if (!db) GTEST_SKIP() << "no PostgreSQL server ($VELMORA_TEST_PG)";
    std::string connect = std::string(GetParam().usedDatabase) == "ORACLE"
                              ? "User ID=velmora;Password=;Data Source=" + db->DataSource()
                              : "Data Source=" + db->DataSource();
    if (std::string(GetParam().dbConnType) == "ADO") connect = "Driver=SQLite3;Database=" + db->Path();
    test_support::WriteSiteConfig(Site().dir.path() + "/registry.reg", GetParam().dbConnType,
                                  {{"", GetParam().usedDatabase, connect}}, {{"TunningID", 1}, {"SqlMonitor", 2}});
    // Operator codes are stored padded to 12 characters, the width the caller identity carries
    // them in, with ; between codes.
    reg::Registry().Open(reg::Root::LocalMachine, "Software\\VELMORA\\Sistemas Integrados Velmora\\WebSrv",
                         reg::Access::ReadWrite)
        ->WriteString("SqlMonUser", "OPER01      ;OPER09      ");  // codes as callers send them, blanks kept
    reg::Registry().Open(reg::Root::LocalMachine, "Software\\VELMORA\\Sistemas Integrados Velmora\\WebSrv",
                         reg::Access::ReadWrite)
        ->WriteString("TmpFileDir", Site().Logs());
    siteconfig::LoadSiteSettings();
    module = new TdmDbTest();
    object = new frame::TVCLAutoObject(Class(), module, true);
  }
  void TearDown() override {
    if (object) object->Release();
  }
  // The identity is the only argument. An empty oper leaves the operator out, and no database key
  // is ever sent.
  test_support::CallOutcome Call(const std::u16string& method, const std::string& oper = "OPER01") {
    std::string addr = "10.1.2.3", host = "CAIXA01", appl = "PDV";
    std::u16string identity = frame::MakeIdentityArgument(addr, host, appl, oper.empty() ? nullptr : &oper, nullptr);
    return test_support::InvokeByName(object, method, {identity});
  }
  int Rows(const std::string& where) {
    // Counted through a connection of our own, after the call.
    xdb::TXConnection reader(nullptr);
    reader.BeforeConnect = [&](vcl::TComponent*) { reader.SetConnectString(siteconfig::GetConnectString()); };
    // The separate connection sees only what the module's connection committed, so a rolled-back
    // row counts as 0.
    reader.SetConnected(true);
    xdb::TXQuery q(nullptr);
    q.SetConnection(&reader);
    q.SetSQL("SELECT COUNT(*) AS N FROM " + where);
    q.Open();
    return q.FieldByName("N")->Value().AsInteger();
  }

  std::unique_ptr<test_engines::TestDatabase> db;
  TdmDbTest* module = nullptr;
  frame::TVCLAutoObject* object = nullptr;
};

}  // namespace

// During the call the session table holds exactly this call's row. Afterwards it is empty and the
// module's connection is closed.
TEST_P(DatabaseCall, TheSessionRowLivesForTheCallAndTheConnectionIsClosedAfterIt) {
  auto during = Call(u"CountSessions");
  ASSERT_EQ(during.hr, S_OK) << os::WideToUtf8(during.description);
  EXPECT_EQ(during.result.lVal, 1);
  EXPECT_EQ(Rows("SQLWEBTUNNING"), 0);
  EXPECT_FALSE(module->connection->Connected());

  // A call that raises still removes its row.
  EXPECT_EQ(Call(u"FailOnBadSql").hr, DISP_E_EXCEPTION);
  EXPECT_EQ(Rows("SQLWEBTUNNING"), 0);

  // A call without identity registers nothing.
  auto anonymous = test_support::InvokeByName(object, u"CountSessions", {});
  EXPECT_EQ(anonymous.result.lVal, 0);
}

// The inserted row is gone after the call, so the open transaction was rolled back rather than
// committed. The report names the module, the method and the padded operator.
TEST_P(DatabaseCall, ATransactionLeftOpenIsReportedAndRolledBack) {
  std::filesystem::remove(Site().dir.path() + "/tr_report.txt");
  auto out = Call(u"LeaveTransactionOpen");
  ASSERT_EQ(out.hr, S_OK) << os::WideToUtf8(out.description);
  EXPECT_EQ(out.ResultUtf8(), "ok");
  EXPECT_EQ(Rows("IMPRESSORA WHERE CDIMPRESSORA = 'PEND'"), 0);
  std::string report = test_support::ReadFile(Site().dir.path() + "/tr_report.txt");
  EXPECT_NE(report.find("Datamodule : dmDbTest\r\nM\xE9todo ....: LeaveTransactionOpen\r\nOperador ..: OPER01      \r\n"),
            std::string::npos)
      << report;
}

TEST_P(DatabaseCall, AQueryLeftOpenIsClosedAfterTheCall) {
  ASSERT_EQ(Call(u"LeaveQueryOpen").hr, S_OK);
  EXPECT_FALSE(module->query->Active());
}

// OPER02 is not in SqlMonUser, so its failure reaches only the error log. OPER01's call is traced
// to a monitor log whose name drops the code's trailing blanks.
TEST_P(DatabaseCall, MonitoredOperatorsGoToTheMonitorLogOthersErrorsToTheErrorLog) {
  ASSERT_EQ(Call(u"FailOnBadSql", "OPER02").hr, DISP_E_EXCEPTION);
  ASSERT_EQ(Call(u"CountSessions", "OPER01").hr, S_OK);
  // Log names carry the day as yyyyMMdd.
  std::string day = os::FormatTime(os::Now(), "yyyyMMdd");
  std::string errors = test_support::ReadFile(Site().Logs() + "Teste.so_" + day + "_Error.log");
  EXPECT_NE(errors.find("DELETE FROM TABELA_QUE_NAO_EXISTE"), std::string::npos) << errors;
  EXPECT_NE(errors.find("ERRO: "), std::string::npos);
  std::string monitor = test_support::ReadFile(Site().Logs() + "Teste.so_OPER01_" + day + "_Monitor.log");
  EXPECT_NE(monitor.find("DataModule.........: dmDbTest (CountSessions)"), std::string::npos) << monitor;
  EXPECT_NE(monitor.find("SQLWEBTUNNING"), std::string::npos);
  EXPECT_EQ(monitor.find("segredo"), std::string::npos);
}

// The error entry of a statement names that statement, even when its component took the memory of the
// one before (which ran well): components are told apart by serial number, not by address.
TEST_P(DatabaseCall, AnErrorEntryNeverTakesTheTextOfAnEarlierStatement) {
  // The log is removed first so that any NENHUMA found can only come from this call.
  std::string day = os::FormatTime(os::Now(), "yyyyMMdd");
  std::string log = Site().Logs() + "Teste.so_" + day + "_Error.log";
  std::filesystem::remove(log);
  ASSERT_EQ(Call(u"FailAfterAGoodStatement", "OPER02").hr, DISP_E_EXCEPTION);
  std::string errors = test_support::ReadFile(log);
  EXPECT_NE(errors.find("DELETE FROM OUTRA_TABELA_QUE_NAO_EXISTE"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("NENHUMA"), std::string::npos) << errors;
}

// The data module keeps one monitor for the traces of all its calls: each call's entries follow that
// call's operator (a monitored one gets every event again, connects included, after one who is not),
// and between calls nothing is written, even for a statement that fails on the module's connection.
class DatabaseCallTrace : public DatabaseCall {};

// Round 1 repeats round 0, so a monitored call that follows an unmonitored one is checked again
// for its own connect entry.
TEST_P(DatabaseCallTrace, OneMonitorTracesEachCallForItsOwnOperatorAndNothingBetweenCalls) {
  const std::string day = os::FormatTime(os::Now(), "yyyyMMdd");
  const std::string errorLog = Site().Logs() + "Teste.so_" + day + "_Error.log";
  const std::string monitorLog = Site().Logs() + "Teste.so_OPER01_" + day + "_Monitor.log";
  const std::string unmonitoredLog = Site().Logs() + "Teste.so_OPER02_" + day + "_Monitor.log";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Only the bytes this call appends are examined.
    const size_t monitored = test_support::ReadFile(monitorLog).size();
    ASSERT_EQ(Call(u"CountSessions", "OPER01").hr, S_OK);
    const std::string added = test_support::ReadFile(monitorLog).substr(monitored);
    EXPECT_NE(added.find("String de Conex\xE3o: "), std::string::npos) << added;  // the connect entry
    EXPECT_NE(added.find("SQLWEBTUNNING"), std::string::npos) << added;

    const size_t monitorSize = test_support::ReadFile(monitorLog).size();
    const size_t errorSize = test_support::ReadFile(errorLog).size();
    ASSERT_EQ(Call(u"FailOnBadSql", "OPER02").hr, DISP_E_EXCEPTION);
    EXPECT_EQ(test_support::ReadFile(monitorLog).size(), monitorSize);
    // An operator who is not monitored gets no monitor file at all.
    EXPECT_FALSE(std::filesystem::exists(unmonitoredLog));
    const std::string errors = test_support::ReadFile(errorLog).substr(errorSize);
    EXPECT_NE(errors.find("DELETE FROM TABELA_QUE_NAO_EXISTE"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("COUNT(*)"), std::string::npos) << errors;  // nothing of the call before
  }

  const size_t monitorSize = test_support::ReadFile(monitorLog).size();
  const size_t errorSize = test_support::ReadFile(errorLog).size();
  // Here the module's connection is used outside any call, and the failing Open must leave both
  // logs unchanged.
  module->connection->SetConnected(true);
  module->query->SetSQL(std::string("SELECT * FROM TABELA_QUE_NAO_EXISTE"));
  EXPECT_ANY_THROW(module->query->Open());
  module->connection->SetConnected(false);
  EXPECT_EQ(test_support::ReadFile(monitorLog).size(), monitorSize);
  EXPECT_EQ(test_support::ReadFile(errorLog).size(), errorSize);
}

// Each case pairs a storage engine with the database type the site config declares. The PostgreSQL
// cases skip when no server is available.
const EngineCase kKitCases[] = {{"OracleKitOnSQLite", Engine::SQLite, "ORACLE"},
                                {"SqlServerKitOnSQLite", Engine::SQLite, "MSSQL"},
                                {"OracleKitOnPostgreSQL", Engine::PostgreSQL, "ORACLE"},
                                {"SqlServerKitOnPostgreSQL", Engine::PostgreSQL, "MSSQL"}};
INSTANTIATE_TEST_SUITE_P(Engines, DatabaseCall, ::testing::ValuesIn(kKitCases),
                         [](const auto& info) { return std::string(info.param.name); });
// The trace suite adds a fifth case that connects through the ODBC driver on SQLite.
INSTANTIATE_TEST_SUITE_P(Engines, DatabaseCallTrace,
                         ::testing::Values(kKitCases[0], kKitCases[1], kKitCases[2], kKitCases[3],
                                           EngineCase{"AdoOnSQLite", Engine::SQLite, "MSSQL", "ADO"}),
                         [](const auto& info) { return std::string(info.param.name); });
