// Impressoras end to end: velmora-call with a caller identity creates the print server, which reads a
// store's printers from the company database into the printer cache file, on every engine.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/engines/test_database.h"
#include "platform/vcl/clientdataset.h"
#include "test_support/drive_root.h"
#include "test_support/run_process.h"
#include "test_support/site_config.h"

using test_engines::Engine;
using test_support::BuildPath;
using test_support::RunProcess;

namespace {

// One engine setup: name becomes the test's suffix, engine backs the test database, and the two
// strings are the connection type and database kind written into the site configuration.
struct EngineCase {
  const char* name;
  Engine engine;
  const char* dbConnType;
  const char* usedDatabase;
};

// The connection string a site stores for the database, in the form of the entry's engine.
std::string ConnectionString(const EngineCase& c, const test_engines::TestDatabase& db) {
  // The ADO case gets an ODBC driver string over the SQLite file, for example
  // "DRIVER=SQLite3;Database=<path>". The Oracle kit also gets a user and an empty password. Every
  // other case gets only a Data Source.
  if (std::string(c.dbConnType) == "ADO") return "DRIVER=SQLite3;Database=" + db.Path();
  if (std::string(c.usedDatabase) == "ORACLE") return "User ID=velmora;Password=;Data Source=" + db.DataSource();
  return "Data Source=" + db.DataSource();
}

// Reads the cache file as a client dataset and turns each row into its five fields, each followed
// by '|'. An empty DSENDPORTA therefore shows as "||" at the end, as in "00002|Cozinha|LPT2|5||".
std::vector<std::string> CacheRows(const std::string& file) {
  vcl::TClientDataSet rows;
  rows.LoadFromFile(file);
  std::vector<std::string> out;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    std::string row;
    for (const char* f : {"NRSEQIMPRLOJA", "NMIMPRLOJA", "CDPORTAIMPR", "IDMODEIMPRES", "DSENDPORTA"})
      row += rows.FieldByName(f).AsString() + "|";
    out.push_back(row);
  }
  // Sorting makes the comparison independent of the order in which rows were written to the file.
  std::sort(out.begin(), out.end());
  return out;
}

class PrinterList : public ::testing::TestWithParam<EngineCase> {
 protected:
  void SetUp() override {
    db = test_engines::TestDatabase::Create(GetParam().engine);
    // A null database skips the case instead of failing it; the message names the PostgreSQL
    // server variable.
    if (!db) GTEST_SKIP() << "no PostgreSQL server ($VELMORA_TEST_PG)";
    registry = root.path() + "registry.reg";
    ::setenv("VELMORA_REGISTRY", registry.c_str(), 1);
    // The single entry has an empty name, which makes it the entry a caller gets when it names
    // none.
    test_support::WriteSiteConfig(registry, GetParam().dbConnType,
                                  {{"", GetParam().usedDatabase, ConnectionString(GetParam(), *db)}});
    // The module must be registered before velmora-call can create Vopri.rdmPrint; on failure the
    // test stops and shows the registration's stderr.
    auto r = RunProcess({BuildPath("bin/velmora-regsvr"), BuildPath("modules/Vopri.so")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  void TearDown() override { ::unsetenv("VELMORA_REGISTRY"); }
  // Runs each call as its own process. The caller identity's four comma-separated parts name no
  // database entry, so the empty-named entry is used.
  test_support::ProcessResult Impressoras(const std::string& branch, const std::string& store,
                                          const std::string& caller = "10.0.0.5,CAIXA01,PDV,OPER01") {
    return RunProcess({BuildPath("bin/velmora-call"), "--caller", caller, "Vopri.rdmPrint", "Impressoras", branch, store});
  }
  std::string CacheFile() const { return root.path() + "VELMORA/IMP/cdsImpressoras.cds"; }

  test_support::DriveRoot root;
  std::unique_ptr<test_engines::TestDatabase> db;
  std::string registry;
};

}  // namespace

TEST_P(PrinterList, WritesTheStoresPrintersToTheCacheFile) {
  auto r = Impressoras("0001", "01");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // One row per mapping; a port without a mapping has an empty DSENDPORTA.
  EXPECT_EQ(CacheRows(CacheFile()), (std::vector<std::string>{
                                        "00001|Caixa|LPT1|1|srvloja\\caixa|",
                                        "00002|Cozinha|LPT2|5||",
                                        "00003|Bar|LPT3|10|srvbar\\pedidos|",
                                        "00003|Bar|LPT3|10|srvbar\\reserva|",
                                    }));

  // A store without printers keeps the file; another store's printers replace it.
  auto none = Impressoras("0009", "99");
  // A store with no printers must still succeed, and the four rows from the previous call must
  // stay in the file.
  ASSERT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(CacheRows(CacheFile()).size(), 4u);
  // Another branch's printers replace the earlier rows entirely rather than being added to them.
  auto other = Impressoras("0002", "01");
  ASSERT_EQ(other.exitCode, 0) << other.err;
  EXPECT_EQ(CacheRows(CacheFile()), (std::vector<std::string>{"00001|Balc\xE3o|COM1|1||"}));
}

// Five cases, two kits on each of two engines plus ADO over SQLite ODBC; the lambda turns each
// case's name into its test name.
INSTANTIATE_TEST_SUITE_P(Engines, PrinterList,
                         ::testing::Values(EngineCase{"OracleKitOnSQLite", Engine::SQLite, "CORELAB", "ORACLE"},
                                           EngineCase{"SqlServerKitOnSQLite", Engine::SQLite, "CORELAB", "MSSQL"},
                                           EngineCase{"OracleKitOnPostgreSQL", Engine::PostgreSQL, "CORELAB", "ORACLE"},
                                           EngineCase{"SqlServerKitOnPostgreSQL", Engine::PostgreSQL, "CORELAB", "MSSQL"},
                                           EngineCase{"AdoOnSQLiteOdbc", Engine::SQLite, "ADO", "MSSQL"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A caller naming database entry "212" reads that entry's database.
TEST(PrinterListEntries, AnIdentityNamingDatabase212ReadsItsDatabase) {
  test_support::DriveRoot root;
  auto db211 = test_engines::TestDatabase::Create(Engine::SQLite);
  auto db212 = test_engines::TestDatabase::Create(Engine::SQLite);
  // Renaming branch 0002's printer in the 212 database only lets the result show which database
  // answered; Exec returns "" on success.
  ASSERT_EQ(db212->Exec("UPDATE IMPRLOJA SET NMIMPRLOJA = 'Loja 212' WHERE CDFILIAL = '0002'"), "");
  std::string registry = root.path() + "registry.reg";
  ::setenv("VELMORA_REGISTRY", registry.c_str(), 1);
  // The empty-named entry uses the MSSQL kit and entry "212" uses the Oracle kit, so one object
  // has to change kits between the two calls.
  test_support::WriteSiteConfig(registry, "CORELAB",
                                {{"", "MSSQL", "Data Source=" + db211->DataSource()},
                                 // Another engine: the object made for 211 switches kits during the call.
                                 {"212", "ORACLE", "User ID=velmora;Password=;Data Source=" + db212->DataSource()}});
  ASSERT_EQ(RunProcess({BuildPath("bin/velmora-regsvr"), BuildPath("modules/Vopri.so")}).exitCode, 0);
  auto call = [&](const std::string& caller) {
    return RunProcess({BuildPath("bin/velmora-call"), "--caller", caller, "Vopri.rdmPrint", "Impressoras", "0002", "01"});
  };
  std::string cache = root.path() + "VELMORA/IMP/cdsImpressoras.cds";
  // The fifth field of the caller identity, 212, selects that entry's database, so the renamed
  // printer is read.
  ASSERT_EQ(call("10.0.0.5,CAIXA01,PDV,OPER01,212").exitCode, 0);
  EXPECT_EQ(CacheRows(cache), (std::vector<std::string>{"00001|Loja 212|COM1|1||"}));
  // Without a fifth field, the same branch is read from the empty-named entry's database, whose
  // name was not changed.
  ASSERT_EQ(call("10.0.0.5,CAIXA01,PDV,OPER01").exitCode, 0);
  EXPECT_EQ(CacheRows(cache), (std::vector<std::string>{"00001|Balc\xE3o|COM1|1||"}));
  ::unsetenv("VELMORA_REGISTRY");
}
