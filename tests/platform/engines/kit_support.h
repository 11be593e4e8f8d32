// Helpers for the kit tests: one database per engine for the whole test program, kit components made
// by kit, and a dataset's rows as text.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engines/mssql/ms.h"
#include "platform/engines/oracle/ora.h"
#include "test_database.h"

namespace test_engines {

enum class Kit { Oracle, SqlServer };
inline const char* KitName(Kit k) { return k == Kit::Oracle ? "Oracle" : "SqlServer"; }

struct KitCase {
  Kit kit;
  Engine engine;
};
inline std::string CaseName(const testing::TestParamInfo<KitCase>& info) {
  return std::string(KitName(info.param.kit)) + "_on_" + EngineName(info.param.engine);
}
inline const std::vector<KitCase> kAllKitCases = {{Kit::Oracle, Engine::SQLite},
                                                  {Kit::Oracle, Engine::PostgreSQL},
                                                  {Kit::SqlServer, Engine::SQLite},
                                                  {Kit::SqlServer, Engine::PostgreSQL}};

// The program's database of an engine (made at first use); nullptr when the engine is not here.
inline TestDatabase* SharedDatabase(Engine engine) {
  static std::map<Engine, std::unique_ptr<TestDatabase>> databases;
  auto it = databases.find(engine);
  if (it == databases.end()) it = databases.emplace(engine, TestDatabase::Create(engine)).first;
  return it->second.get();
}

inline const char kPassword[] = "s3cr3t-pw";

inline std::unique_ptr<engines::TCustomDAConnection> NewConnection(Kit kit, const std::string& dataSource) {
  if (kit == Kit::Oracle) {
    auto s = std::make_unique<engines::TOraSession>();
    s->SetConnectString(std::string("velmora/") + kPassword + "@" + dataSource);
    return s;
  }
  auto c = std::make_unique<engines::TMSConnection>();
  c->SetConnectString("Data Source=" + dataSource + ";User ID=velmora;Password=" + kPassword);
  return c;
}

inline engines::TCustomDADataSet* NewQuery(Kit kit, vcl::TComponent* owner, engines::TCustomDAConnection* c,
                                           const std::string& sql = {}) {
  engines::TCustomDADataSet* q = kit == Kit::Oracle ? static_cast<engines::TCustomDADataSet*>(new engines::TOraQuery(owner))
                                                    : new engines::TMSQuery(owner);
  q->SetName("Query");
  q->SetConnection(c);
  if (!sql.empty()) q->SQL().SetText(sql);
  return q;
}

inline engines::TCustomDASQL* NewCommand(Kit kit, vcl::TComponent* owner, engines::TCustomDAConnection* c,
                                         const std::string& sql = {}) {
  engines::TCustomDASQL* q = kit == Kit::Oracle ? static_cast<engines::TCustomDASQL*>(new engines::TOraSQL(owner))
                                                : new engines::TMSSQL(owner);
  q->SetName("Command");
  q->SetConnection(c);
  if (!sql.empty()) q->SQL().SetText(sql);
  return q;
}

// A connected kit connection on the program's database of the case's engine, and an owner for the
// components a test makes (freed before the connection).
class KitFixture : public testing::TestWithParam<KitCase> {
 protected:
  void SetUp() override {
    db_ = SharedDatabase(GetParam().engine);
    if (!db_) GTEST_SKIP() << "PostgreSQL not available: $VELMORA_TEST_PG is not set";
    conn_ = NewConnection(kit(), db_->DataSource());
    conn_->Connect();
  }
  Kit kit() const { return GetParam().kit; }
  bool oracle() const { return kit() == Kit::Oracle; }

  TestDatabase* db_ = nullptr;
  std::unique_ptr<engines::TCustomDAConnection> conn_;
  vcl::TComponent owner_;
};

using Rows = std::vector<std::vector<std::string>>;

// Every record, every field as text ("<null>" for null), in the dataset's order or sorted.
inline Rows RowsOf(vcl::TDataSet& ds, bool sorted = false) {
  Rows rows;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    std::vector<std::string> row;
    for (int i = 0; i < ds.FieldCount(); ++i)
      row.push_back(ds.Fields(i)->IsNull() ? "<null>" : ds.Fields(i)->AsString());
    rows.push_back(row);
  }
  if (sorted) std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace test_engines
