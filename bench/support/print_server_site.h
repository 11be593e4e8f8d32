// A print server as a client process meets it: a throwaway drive root and site (registry file, key
// file, the sample company database on SQLite as entry "211" and, when $VELMORA_TEST_PG is set, in a
// PostgreSQL schema of its own as entries "PGMS" and "PGORA"), then Vopri.so loaded from the build
// tree and objects made by its class factory. Settings are read when the module loads, so a program
// builds one site, before anything else loads the module.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/client.h"
#include "platform/com/variant_ops.h"
#include "platform/engines/test_database.h"
#include "printserver/irdmprint.h"
#include "test_support/drive_root.h"
#include "test_support/site_config.h"

namespace bench_support {

inline const char* const kPostgresMssqlEntry = "PGMS";
inline const char* const kPostgresOracleEntry = "PGORA";

class PrintServerSite {
 public:
  // `switches` are WebSrv integers (Pooling, SqlMonitor, ...).
  explicit PrintServerSite(std::vector<std::pair<std::string, uint32_t>> switches = {}) {
    ::setenv("VELMORA_SOURCE_DIR", VELMORA_SOURCE_DIR, 0);
    sqlite_ = test_engines::TestDatabase::Create(test_engines::Engine::SQLite);
    postgres_ = test_engines::TestDatabase::Create(test_engines::Engine::PostgreSQL);
    std::vector<test_support::SiteEntry> entries{{"", "MSSQL", "Data Source=" + sqlite_->DataSource()}};
    if (postgres_) {
      entries.push_back({kPostgresMssqlEntry, "MSSQL", "Data Source=" + postgres_->DataSource()});
      entries.push_back({kPostgresOracleEntry, "ORACLE", "User ID=velmora;Password=;Data Source=" + postgres_->DataSource()});
    }
    registry_ = root_.path() + "registry.reg";
    ::setenv("VELMORA_REGISTRY", registry_.c_str(), 1);
    test_support::WriteSiteConfig(registry_, "CORELAB", entries, switches);

    const std::string path = std::string(VELMORA_BUILD_DIR) + "/modules/Vopri.so";
    com::ClientFailure failure;
    void* module = com::LoadServerModule(path, failure);
    auto getClassObject = module ? reinterpret_cast<DllGetClassObjectFn>(
                                       com::ModuleExport(module, "DllGetClassObject", path, failure))
                                 : nullptr;
    if (!getClassObject) throw std::runtime_error(failure.message);
    constexpr CLSID clsid = MakeGuid("{F55FCA74-A594-4CB4-A2DB-79C98B7808E9}");
    if (FAILED(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory_))))
      throw std::runtime_error("Vopri.so offers no class factory");
  }
  ~PrintServerSite() {
    if (factory_) factory_->Release();
    ::unsetenv("VELMORA_REGISTRY");
  }
  PrintServerSite(const PrintServerSite&) = delete;
  PrintServerSite& operator=(const PrintServerSite&) = delete;

  // A new rdmPrint object (its creation connects the default entry's database).
  IDispatch* CreateObject() {
    IDispatch* object = nullptr;
    if (FAILED(factory_->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object))))
      throw std::runtime_error("rdmPrint cannot be created: " + com::TakeErrorDescription());
    return object;
  }

  std::string DriveRoot() const { return root_.path(); }
  const test_engines::TestDatabase* Postgres() const { return postgres_.get(); }
  const test_engines::TestDatabase& Sqlite() const { return *sqlite_; }

 private:
  test_support::DriveRoot root_;
  std::unique_ptr<test_engines::TestDatabase> sqlite_, postgres_;
  std::string registry_;
  IClassFactory* factory_ = nullptr;
};

// The object's early-bound interface, as a client compiled against the type library holds it.
inline IrdmPrint* EarlyBound(IDispatch* object) {
  constexpr IID iid = MakeGuid("{91F73279-2852-4F44-92D3-A77D1B9CD740}");
  void* dual = nullptr;
  if (FAILED(object->QueryInterface(iid, &dual))) throw std::runtime_error("rdmPrint has no IrdmPrint");
  return static_cast<IrdmPrint*>(dual);
}

inline DISPID DispIdOf(IDispatch* object, std::u16string name) {
  char16_t* names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) throw std::runtime_error("no such method");
  return id;
}

}  // namespace bench_support
