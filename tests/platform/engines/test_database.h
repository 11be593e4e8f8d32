// A throwaway company database for the engine tests: a SQLite file in a temporary folder, or a schema
// of its own in the test PostgreSQL server, loaded with site/schema.sql and site/sample-data.sql.
#pragma once
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "test_support/pg_query.h"
#include "test_support/temp_dir.h"

namespace test_engines {

enum class Engine { SQLite, PostgreSQL };
inline const char* EngineName(Engine e) { return e == Engine::SQLite ? "SQLite" : "PostgreSQL"; }

inline std::string SiteFile(const std::string& name) {
  const char* root = std::getenv("VELMORA_SOURCE_DIR");
  std::string path = std::string(root ? root : ".") + "/site/" + name;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path + " (is $VELMORA_SOURCE_DIR set?)");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TestDatabase {
 public:
  // nullptr for PostgreSQL when $VELMORA_TEST_PG is not set.
  static std::unique_ptr<TestDatabase> Create(Engine engine) {
    std::unique_ptr<TestDatabase> db(new TestDatabase(engine));
    if (engine == Engine::SQLite) {
      db->path_ = db->dir_.path() + "/company.db";
      db->dataSource_ = "sqlite:" + db->path_;
    } else {
      const char* uri = std::getenv("VELMORA_TEST_PG");
      if (!uri || !*uri) return nullptr;
      static std::atomic<int> counter{0};
      db->schema_ = "eng_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
      db->baseUri_ = uri;
      db->dataSource_ = db->baseUri_ + (db->baseUri_.find('?') == std::string::npos ? "?" : "&") +
                        "options=-csearch_path%3D" + db->schema_;
      std::string error = db->Exec("CREATE SCHEMA " + db->schema_, db->baseUri_);
      if (!error.empty()) throw std::runtime_error(error);
    }
    std::string error = db->Exec(SiteFile("schema.sql") + SiteFile("sample-data.sql"));
    if (!error.empty()) throw std::runtime_error(error);
    return db;
  }
  ~TestDatabase() {
    if (!schema_.empty()) Exec("SET client_min_messages TO warning; DROP SCHEMA " + schema_ + " CASCADE", baseUri_);
  }

  Engine engine() const { return engine_; }
  // The kits' data source: "sqlite:PATH" or a libpq URI whose search path is this database's schema.
  const std::string& DataSource() const { return dataSource_; }
  const std::string& Path() const { return path_; }
  const std::string& Schema() const { return schema_; }
  const std::string& BaseUri() const { return baseUri_; }

  // Runs SQL through the engine's own library; the error text, or "" on success.
  std::string Exec(const std::string& sql) const { return Exec(sql, dataSource_); }

 private:
  explicit TestDatabase(Engine e) : engine_(e) {}
  std::string Exec(const std::string& sql, const std::string& target) const {
    if (engine_ == Engine::SQLite) {
      sqlite3* db = nullptr;
      sqlite3_open(path_.c_str(), &db);
      char* msg = nullptr;
      std::string error;
      if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) error = msg ? msg : "error";
      sqlite3_free(msg);
      sqlite3_close(db);
      return error;
    }
    return test_support::PgExec(target, sql);
  }

  Engine engine_;
  test_support::TempDir dir_;
  std::string path_, dataSource_, schema_, baseUri_;
};

}  // namespace test_engines
