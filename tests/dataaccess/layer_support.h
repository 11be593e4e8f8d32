// Helpers for the data-access layer tests: site settings the test sets, a throwaway company database
// per test (SQLite file or PostgreSQL schema), and connect strings for each server type.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/XDb.h"
#include "dataaccess/site_lookups.h"
#include "frame/call_database_key.h"
#include "platform/engines/test_database.h"
#include "platform/os/codepage.h"
#include "platform/vcl/datamodule.h"

namespace layer_test {

using test_engines::Engine;
using namespace xdb;

// A company database of its own for one test: a copy of a SQLite file made once per program, or a
// fresh schema in the test PostgreSQL server.
class TestDatabase {
 public:
  // nullptr for PostgreSQL when $VELMORA_TEST_PG is not set.
  static std::unique_ptr<TestDatabase> Create(Engine engine) {
    std::unique_ptr<TestDatabase> db(new TestDatabase(engine));
    if (engine == Engine::PostgreSQL) {
      db->pg_ = test_engines::TestDatabase::Create(engine);
      if (!db->pg_) return nullptr;
      db->dataSource_ = db->pg_->DataSource();
      return db;
    }
    static std::unique_ptr<test_engines::TestDatabase> model = test_engines::TestDatabase::Create(engine);
    db->path_ = db->dir_.path() + "/company.db";
    std::filesystem::copy_file(model->Path(), db->path_);
    db->dataSource_ = "sqlite:" + db->path_;
    return db;
  }
  Engine engine() const { return engine_; }
  const std::string& DataSource() const { return dataSource_; }
  const std::string& Path() const { return path_; }
  std::string Schema() const { return pg_ ? pg_->Schema() : std::string(); }

 private:
  explicit TestDatabase(Engine engine) : engine_(engine) {}
  Engine engine_;
  test_support::TempDir dir_;
  std::unique_ptr<test_engines::TestDatabase> pg_;
  std::string path_, dataSource_;
};

// Site settings held in memory: an entry's database kind, the connection type, the pool settings.
// An empty entry key is the calling thread's, as in the site configuration.
class TestSite final : public SiteLookups {
 public:
  std::string connType = "CORELAB";
  std::map<std::string, std::string> used{{"211", "ORACLE"}};
  bool pooling = false;
  int32_t maxPool = 100, minPool = 0;

  std::string DBConnType() const override { return connType; }
  std::string UsedDatabase(const std::string& entryKey) const override {
    std::string key = entryKey.empty() ? frame::CallDatabaseKey() : entryKey;
    for (const auto& [k, v] : used)
      if (os::SameTextIgnoringCase(k, key)) return v;
    auto fallback = used.find("211");
    return fallback == used.end() ? std::string() : fallback->second;
  }
  bool Pooling() const override { return pooling; }
  int32_t MaxPoolSize() const override { return maxPool; }
  int32_t MinPoolSize() const override { return minPool; }

  // Makes every entry (and the default one) resolve to `type`.
  void Use(TXDBType type, const std::string& entry = "211") {
    connType = IsKitType(type) ? "CORELAB" : "ADO";
    used[entry] = (type == xdtCR_Oracle || type == xdtADO_Oracle) ? "ORACLE" : "MSSQL";
  }
};

// Installs a TestSite for the lifetime of the object.
class SiteScope {
 public:
  SiteScope() : previous_(InstallSiteLookups(&site)) {}
  ~SiteScope() { InstallSiteLookups(previous_); }
  TestSite site;

 private:
  const SiteLookups* previous_;
};

inline const char kPassword[] = "s3cr3t-pw";

inline const char* TypeName(TXDBType type) {
  static const char* names[] = {"OracleKit", "SqlServerKit", "AdoOracle", "AdoMSSQL"};
  return names[type];
}

struct LayerCase {
  TXDBType type;
  Engine engine;
  friend void PrintTo(const LayerCase& c, std::ostream* os) {
    *os << TypeName(c.type) << " on " << test_engines::EngineName(c.engine);
  }
};
inline std::string CaseName(const testing::TestParamInfo<LayerCase>& info) {
  return std::string(TypeName(info.param.type)) + "_on_" + test_engines::EngineName(info.param.engine);
}
inline std::vector<LayerCase> KitCases() {
  return {{xdtCR_Oracle, Engine::SQLite}, {xdtCR_Oracle, Engine::PostgreSQL},
          {xdtCR_MSSQL, Engine::SQLite}, {xdtCR_MSSQL, Engine::PostgreSQL}};
}
// ADO through the "SQLite3" and "PostgreSQL Unicode" ODBC drivers.
inline std::vector<LayerCase> AdoCases() {
  return {{xdtADO_Oracle, Engine::SQLite}, {xdtADO_Oracle, Engine::PostgreSQL},
          {xdtADO_MSSQL, Engine::SQLite}, {xdtADO_MSSQL, Engine::PostgreSQL}};
}
inline std::vector<LayerCase> AllCases() {
  std::vector<LayerCase> cases = KitCases();
  for (const LayerCase& c : AdoCases()) cases.push_back(c);
  return cases;
}
// A server type of the other dialect, on a kit.
inline TXDBType OtherDialectKit(TXDBType type) {
  return type == xdtCR_Oracle || type == xdtADO_Oracle ? xdtCR_MSSQL : xdtCR_Oracle;
}

// The connect string of a server type for a database, in that engine's form.
inline std::string ConnectStringFor(TXDBType type, const TestDatabase& db) {
  switch (type) {
    case xdtCR_Oracle: return std::string("velmora/") + kPassword + "@" + db.DataSource();
    case xdtCR_MSSQL: return "Data Source=" + db.DataSource() + ";User ID=velmora;Password=" + kPassword;
    default:
      if (db.engine() == Engine::SQLite) return "Driver=SQLite3;Database=" + db.Path();
      return std::string("Driver={PostgreSQL Unicode};Servername=") + std::getenv("VELMORA_TEST_PGHOST") +
             ";Port=" + std::getenv("VELMORA_TEST_PGPORT") + ";Database=velmora;Username=velmora;Password=" +
             kPassword + ";ConnSettings=SET search_path TO " + db.Schema();
  }
}

// A data module with a fresh database, the site set to the case's server type, and a connection whose
// BeforeConnect gives the connect string of its current server type (as the data modules do).
class LayerFixture {
 public:
  void SetUpLayer(TXDBType type, Engine engine) {
    scope_ = std::make_unique<SiteScope>();
    scope_->site.Use(type);
    db_ = TestDatabase::Create(engine);
    dm_ = std::make_unique<vcl::TDataModule>();
    dm_->SetName("dmTeste");
  }
  void TearDownLayer() {
    dm_.reset();
    db_.reset();
    scope_.reset();
  }
  bool HaveDatabase() const { return db_ != nullptr; }
  TestSite& site() { return scope_->site; }
  TestDatabase& db() { return *db_; }
  vcl::TDataModule& dm() { return *dm_; }

  TXConnection* NewConnection(const std::string& name = "adcConexao") {
    auto* connection = new TXConnection(dm_.get());
    connection->SetName(name);
    connection->BeforeConnect = [this, connection](vcl::TComponent*) {
      connection->SetConnectString(ConnectStringFor(connection->ServerType(), *db_));
    };
    return connection;
  }
  TXQuery* NewQuery(TXConnection* connection, const std::string& sql, const std::string& name = "adqTeste") {
    auto* query = new TXQuery(dm_.get());
    query->SetName(name);
    query->SetConnection(connection);
    query->SetSQL(sql);
    return query;
  }
  TXCommand* NewCommand(TXConnection* connection, const std::string& sql, const std::string& name = "acmTeste") {
    auto* command = new TXCommand(dm_.get());
    command->SetName(name);
    command->SetConnection(connection);
    command->SetSQL(sql);
    return command;
  }
  // The single value a statement returns, as text ("<null>" for null).
  std::string Scalar(TXConnection* connection, const std::string& sql) {
    TXQuery query;
    query.SetConnection(connection);
    query.SetSQL(sql);
    query.Open();
    vcl::TField* field = query.Query()->Fields(0);
    return field->IsNull() ? "<null>" : field->AsString();
  }

 private:
  std::unique_ptr<SiteScope> scope_;
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<vcl::TDataModule> dm_;
};

// Parameterised over server type and engine; skips PostgreSQL when no test server is set.
class LayerTest : public testing::TestWithParam<LayerCase>, public LayerFixture {
 protected:
  void SetUp() override {
    SetUpLayer(GetParam().type, GetParam().engine);
    if (!HaveDatabase()) GTEST_SKIP() << "VELMORA_TEST_PG is not set";
  }
  void TearDown() override { TearDownLayer(); }
  TXDBType type() const { return GetParam().type; }
};

}  // namespace layer_test
