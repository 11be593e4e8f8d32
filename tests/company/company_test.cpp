// The company data module's operations on a real connection: connecting with retries, the Oracle
// session settings, and the entry its own connection uses.
#include <gtest/gtest.h>

#include "dataaccess/xconnection.h"
#include "dataaccess/xsqlmonitor.h"
#include "platform/engines/test_database.h"
#include "company/Srv_Velmora.h"
#include "siteconfig/site_fixture.h"
#include "test_support/fixed_clock.h"

using site_test::Dword;
using site_test::Enc;
using site_test::Str;

namespace {

// Each test gets a new SQLite test database. The fixed clock lets a test read back, through
// Sleeps(), the waits that ConnectWithRetries asked for.
class Company : public site_test::SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    db = test_engines::TestDatabase::Create(test_engines::Engine::SQLite);
  }
  // A site whose entry 211 is the test database, on the kit of `usedDatabase`.
  void LoadSite(const char* usedDatabase, uint32_t setOraSession) {
    // The connection string is stored in encoded form (Enc) and points at this test's database.
    // SetOraSession is stored as a DWORD.
    Load({{"DBConnType", Str("CORELAB")},
          {"UsedDatabase", Str(usedDatabase)},
          {"SetOraSession", Dword(setOraSession)},
          {"StringConex", Enc("User ID=velmora;Password=segredo;Data Source=" + db->DataSource())}});
  }
  std::unique_ptr<test_engines::TestDatabase> db;
  test_support::FixedClock clock{os::LocalTime{2024, 1, 2, 3, 4, 5, 0}};
};

// Collects the statements a connection runs, in order.
struct StatementLog {
  // Keeps only the statements traced with the execute flag. The handler captures this, so the log
  // must stay where it was built for as long as the monitor is attached.
  explicit StatementLog(xdb::TXConnection* connection) {
    monitor.OnSQL = [this](vcl::TObject*, const std::string& text, engines::TDATraceFlag flag) {
      if (flag == engines::tfQExecute) statements.push_back(text);
    };
    monitor.SetConnection(connection);
  }
  xdb::TXSQLMonitor monitor{nullptr};
  std::vector<std::string> statements;
};

}  // namespace

// The executable name selects the entry, whatever the path and letter case, and with or without
// .exe. Names other than klx and bvo, such as klx2.exe, give an empty key.
TEST(CompanyEntryKey, HostProgramsUseEntry212) {
  struct Case {
    const char* exe;
    const char* key;
  };
  const Case cases[] = {{"/opt/suite/KLX.EXE", "212"}, {"/opt/suite/klx.exe", "212"}, {"C:/x/Bvo.Exe", "212"},
                        {"/usr/bin/bvo", "212"},        {"/usr/bin/klx2.exe", ""},       {"/usr/bin/velmora-call", ""}};
  for (const Case& c : cases) EXPECT_EQ(company::CompanyEntryKeyFor(c.exe), c.key) << c.exe;
}

TEST_F(Company, ConnectionOpeningAtTheThirdAttemptWaitsTwice) {
  LoadSite("MSSQL", 0);
  xdb::TXConnection connection(nullptr);
  int attempts = 0;
  // The first two attempts point at a folder that does not exist, and the third uses the site's
  // connect string.
  connection.BeforeConnect = [&](vcl::TComponent*) {
    ++attempts;
    connection.SetConnectString(attempts < 3 ? "Data Source=sqlite:/nonexistent-folder/x.db"
                                             : siteconfig::GetConnectString());
  };
  EXPECT_TRUE(company::ConnectWithRetries(&connection));
  EXPECT_EQ(attempts, 3);
  // One wait of 1001 follows each failed attempt, so two failures give two waits.
  EXPECT_EQ(clock.Sleeps(), (std::vector<long long>{1001, 1001}));
  EXPECT_TRUE(connection.Connected());
}

TEST_F(Company, ConnectionThatNeverOpensGivesFalseAfterFiveAttempts) {
  LoadSite("MSSQL", 0);
  xdb::TXConnection connection(nullptr);
  connection.BeforeConnect = [&](vcl::TComponent*) {
    connection.SetConnectString("Data Source=sqlite:/nonexistent-folder/x.db");
  };
  // Five failed attempts give four waits, since there is no wait after the last attempt.
  EXPECT_FALSE(company::ConnectWithRetries(&connection));
  EXPECT_EQ(clock.Sleeps().size(), 4u);
  EXPECT_FALSE(connection.Connected());
}

TEST_F(Company, OracleSessionSettingsRunInOrderOnOracleOnly) {
  struct Case {
    const char* usedDatabase;
    uint32_t setOraSession;
    size_t commands;
  };
  // Only ORACLE with SetOraSession=1 runs statements: the date format first, then the sort. When
  // the flag is off, or the database is not Oracle, nothing runs.
  const Case cases[] = {{"ORACLE", 1, 2}, {"ORACLE", 0, 0}, {"MSSQL", 1, 0}};
  for (const Case& c : cases) {
    LoadSite(c.usedDatabase, c.setOraSession);
    xdb::TXConnection connection(nullptr);
    connection.BeforeConnect = [&](vcl::TComponent*) { connection.SetConnectString(siteconfig::GetConnectString()); };
    ASSERT_TRUE(company::ConnectWithRetries(&connection)) << c.usedDatabase;
    // The log is attached after connecting, so it counts only what ApplyOraSession runs.
    StatementLog log(&connection);
    company::ApplyOraSession(&connection);
    ASSERT_EQ(log.statements.size(), c.commands) << c.usedDatabase << " " << c.setOraSession;
    if (c.commands == 2) {
      EXPECT_NE(log.statements[0].find("NLS_DATE_FORMAT = 'DD/MM/YYYY'"), std::string::npos);
      EXPECT_NE(log.statements[1].find("NLS_SORT = 'BINARY'"), std::string::npos);
      // The date format set by the statement is also reflected in the kit connection's session.
      EXPECT_EQ(connection.KitConnection()->Session().nlsDateFormat, "DD/MM/YYYY");
    }
  }
}

TEST_F(Company, TheModulesOwnQueriesRunOnTheSiteDatabase) {
  LoadSite("MSSQL", 0);
  company::TdtmVelmora module(nullptr);
  // The module is built with 15 messages already loaded.
  ASSERT_EQ(module.msgGerais->Messages().Count(), 15);
  ASSERT_TRUE(company::ConnectWithRetries(module.adcVelmora));
  module.adqParamGeral->Open();  // the SQL Server text, put there by its storage
  EXPECT_FALSE(module.adqParamGeral->IsEmpty());
  EXPECT_NE(module.adqParamGeral->FieldByName("CDPICTINSPEC"), nullptr);
  module.adqParamGeral->Close();
  // The branch parameter must be set before Open, since the query filters on it.
  module.adqParamFilial->ParamByName("P_CDFILIAL").SetAsString("0001");
  module.adqParamFilial->Open();
  EXPECT_FALSE(module.adqParamFilial->IsEmpty());
}
