// The company database going away under the print server: a server of the test's own is stopped in
// the middle of a run of late-bound Impressoras calls and started again, and a server that does not
// answer at all is named when the object is created. Calls fail the way Impressoras fails (a log line,
// the printer cache file kept), nothing written before is lost, no session row is left behind, and
// the first call once the server is back works.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "frame/auto_object.h"
#include "frame/caller_identity.h"
#include "frame/class_factory.h"
#include "frame/module_info.h"
#include "platform/engines/test_database.h"
#include "platform/vcl/clientdataset.h"
#include "printserver/Vopri00100.h"
#include "private_pg.h"
#include "siteconfig/Srv_Registro.h"
#include "test_support/dispatch_call.h"
#include "test_support/drive_root.h"
#include "test_support/fixed_clock.h"
#include "test_support/site_config.h"

using test_support::PrivatePg;

namespace {

// One site for the process (the frame reads its switches once): session registration on, so that a
// row left behind by a failed call would show.
struct ProcessSite {
  ProcessSite() {
    ::setenv("VELMORA_REGISTRY", Registry().c_str(), 1);
    frame::SetLibraryPath(dir.path() + "/Vopri.so");
  }
  std::string Registry() const { return dir.path() + "/registry.reg"; }
  std::string BugReport() const { return dir.path() + "/bugreport.txt"; }
  test_support::TempDir dir;
};
ProcessSite& Site() {
  static ProcessSite site;
  return site;
}

struct EngineCase {
  const char* name;
  const char* dbConnType;
  const char* usedDatabase;
  bool pooling;
};

std::string ConnectionString(const EngineCase& c, const PrivatePg& pg) {
  if (std::string(c.dbConnType) == "ADO")
    return "Driver={PostgreSQL Unicode};Servername=" + pg.SocketDir() + ";Port=" + std::to_string(pg.Port()) +
           ";Database=postgres;Username=velmora;Password=";
  if (std::string(c.usedDatabase) == "ORACLE") return "User ID=velmora;Password=;Data Source=" + pg.Uri();
  return "Data Source=" + pg.Uri();
}

// The printer codes and names of the cache file, in file order.
std::string CacheRows(const std::string& file) {
  vcl::TClientDataSet rows;
  rows.LoadFromFile(file);
  std::string out;
  for (rows.First(); !rows.Eof(); rows.Next())
    out += rows.FieldByName("NRSEQIMPRLOJA").AsString() + " " + rows.FieldByName("NMIMPRLOJA").AsString() + ";";
  return out;
}

constexpr const char* kStore0001 = "00001 Caixa;00002 Cozinha;00003 Bar;00003 Bar;";
constexpr const char* kStore0002 = "00001 Balc\xE3o;";

class DatabaseFault : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivatePg::Available()) GTEST_SKIP() << "no PostgreSQL server binaries";
    pg = std::make_unique<PrivatePg>();
    ASSERT_EQ(pg->Exec(test_engines::SiteFile("schema.sql") + test_engines::SiteFile("sample-data.sql")), "");
  }
  void TearDown() override {
    if (object) object->Release();
  }
  void Configure(const EngineCase& c) {
    test_support::WriteSiteConfig(Site().Registry(), c.dbConnType, {{"", c.usedDatabase, ConnectionString(c, *pg)}},
                                  {{"TunningID", 1}, {"Pooling", c.pooling ? 1u : 0u}});
    siteconfig::LoadSiteSettings();
  }
  void Create() {
    module = static_cast<printserver::TrdmPrint*>(frame::CreateDataModuleWithRetries(printserver::RdmPrintClass()));
    object = new frame::TVCLAutoObject(printserver::RdmPrintClass(), module, true);
  }
  test_support::CallOutcome Impressoras(const std::u16string& branch) {
    std::string addr = "10.0.0.5", host = "CAIXA01", appl = "PDV", oper = "OPER01";
    return test_support::InvokeByName(object, u"Impressoras",
                                      {frame::MakeIdentityArgument(addr, host, appl, &oper, nullptr), branch, u"01"});
  }
  std::string Cache() const { return root.path() + "VELMORA/IMP/cdsImpressoras.cds"; }
  std::vector<std::string> Log() const {
    std::vector<std::string> out;
    std::istringstream in(test_support::ReadFile(root.path() + "VELMORA/IMP/IMP_Log_" +
                                                 os::FormatTime(os::Now(), "ddMMyy") + ".txt"));
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(" - ") + 3));
    return out;
  }
  size_t FailedCalls() const {
    auto log = Log();
    return size_t(std::count_if(log.begin(), log.end(), [](const std::string& m) { return m.starts_with("Impressoras - "); }));
  }
  std::string SessionRows() const { return pg->Value("SELECT COUNT(*) FROM SQLWEBTUNNING"); }

  test_support::DriveRoot root;
  test_support::FixedClock clock{{2024, 12, 14, 10, 30, 0, 0}};  // the connect retries do not wait
  std::unique_ptr<PrivatePg> pg;
  printserver::TrdmPrint* module = nullptr;
  frame::TVCLAutoObject* object = nullptr;
};

class ServerRestart : public DatabaseFault, public ::testing::WithParamInterface<EngineCase> {};

}  // namespace

TEST_P(ServerRestart, CallsWhileTheServerIsDownFailCleanlyAndTheFirstCallAfterItWorks) {
  Configure(GetParam());
  Create();
  ASSERT_EQ(Impressoras(u"0001").hr, S_OK);
  ASSERT_EQ(CacheRows(Cache()), kStore0001);
  ASSERT_EQ(FailedCalls(), 0u) << ::testing::PrintToString(Log());

  pg->Stop();
  for (int i = 0; i < 3; ++i) {
    auto down = Impressoras(u"0002");
    EXPECT_EQ(down.hr, S_OK);  // Impressoras answers every failure with a log line
    EXPECT_EQ(down.result.vt, VT_EMPTY);
  }
  EXPECT_EQ(FailedCalls(), 3u) << ::testing::PrintToString(Log());
  EXPECT_EQ(CacheRows(Cache()), kStore0001);  // the cache of the last good call is kept whole

  pg->Start();
  auto back = Impressoras(u"0002");
  ASSERT_EQ(back.hr, S_OK);
  EXPECT_EQ(CacheRows(Cache()), kStore0002);
  EXPECT_EQ(FailedCalls(), 3u) << ::testing::PrintToString(Log());
  EXPECT_EQ(SessionRows(), "0");
  EXPECT_FALSE(std::filesystem::exists(Site().BugReport()));
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerRestart,
                         ::testing::Values(EngineCase{"SqlServerKit", "CORELAB", "MSSQL", false},
                                           EngineCase{"OracleKit", "CORELAB", "ORACLE", false},
                                           EngineCase{"SqlServerKitPooled", "CORELAB", "MSSQL", true},
                                           EngineCase{"AdoOdbc", "ADO", "MSSQL", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Created while its database does not answer: the object is made all the same after five connect
// tries a second apart (no failure report), its calls fail like any call without a database, and it
// works once the database answers.
TEST_F(DatabaseFault, AnObjectCreatedWhileTheDatabaseIsDownWorksOnceItAnswers) {
  EngineCase c{"SqlServerKit", "CORELAB", "MSSQL", false};
  Configure(c);
  pg->Stop();
  clock.ClearSleeps();
  Create();
  EXPECT_EQ(clock.Sleeps(), (std::vector<long long>{1001, 1001, 1001, 1001}));
  EXPECT_FALSE(module->netPrint->Connected());
  EXPECT_FALSE(std::filesystem::exists(Site().BugReport()));

  auto down = Impressoras(u"0001");
  EXPECT_EQ(down.hr, S_OK);
  EXPECT_EQ(FailedCalls(), 1u);
  EXPECT_FALSE(std::filesystem::exists(Cache()));

  pg->Start();
  ASSERT_EQ(Impressoras(u"0001").hr, S_OK);
  EXPECT_EQ(CacheRows(Cache()), kStore0001);
  EXPECT_EQ(SessionRows(), "0");
}

// A connect string naming a port where nothing listens: creation and calls end the same way, quickly.
TEST_F(DatabaseFault, AServerThatIsNotThereFailsEveryCallTheSameWay) {
  int nobody = test_support::FreeTcpPort();
  test_support::WriteSiteConfig(Site().Registry(), "CORELAB",
                                {{"", "MSSQL", "Data Source=postgresql://velmora@127.0.0.1:" + std::to_string(nobody) + "/postgres"}},
                                {{"TunningID", 1}});
  siteconfig::LoadSiteSettings();
  Create();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Impressoras(u"0001").hr, S_OK);
  EXPECT_EQ(FailedCalls(), 2u);
  EXPECT_FALSE(std::filesystem::exists(Cache()));
  EXPECT_FALSE(std::filesystem::exists(Site().BugReport()));
}

// Under ADO, a connect string naming an ODBC driver that is not installed: every Impressoras line of
// the log carries the driver manager's own message, not only "A conexão está fechada".
TEST(DatabaseFaultWithoutServer, AMissingOdbcDriverIsNamedInThePrintLog) {
  test_support::DriveRoot root;
  test_support::FixedClock clock{{2024, 12, 14, 10, 30, 0, 0}};
  test_support::WriteSiteConfig(Site().Registry(), "ADO", {{"", "MSSQL", "Driver={Velmora Sem Driver};Server=x;UID=u"}});
  siteconfig::LoadSiteSettings();
  auto* module = static_cast<printserver::TrdmPrint*>(frame::CreateDataModuleWithRetries(printserver::RdmPrintClass()));
  auto* object = new frame::TVCLAutoObject(printserver::RdmPrintClass(), module, true);
  EXPECT_EQ(test_support::InvokeByName(object, u"Impressoras", {u"0001", u"01"}).hr, S_OK);
  object->Release();
  std::string log = test_support::ReadFile(root.path() + "VELMORA/IMP/IMP_Log_141224.txt");
  EXPECT_NE(log.find("Impressoras - A conex\xE3o est\xE1 fechada (a \xFAltima tentativa de conectar falhou: "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[unixODBC][Driver Manager]"), std::string::npos) << log;
}
