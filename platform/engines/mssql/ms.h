// The SQL Server kit: connection, query, command, stored procedure and monitor over the local engines,
// running SQL Server-dialect statements (see sql/dialect.h for what is adapted).
#pragma once
#include <string>

#include "platform/engines/kit/da_connection.h"
#include "platform/engines/kit/da_dataset.h"
#include "platform/engines/kit/da_monitor.h"
#include "platform/engines/kit/da_sql.h"

namespace engines {

class TMSConnection : public TCustomDAConnection {
 public:
  explicit TMSConnection(vcl::TComponent* owner = nullptr) : TCustomDAConnection(owner) {}
  ~TMSConnection() override;
  std::string ClassName() const override { return "TMSConnection"; }
  // "key=value;..." with Data Source (or Server), User ID (or UID), Password (or PWD), Initial Catalog
  // (or Database); other keys are kept and given back. Values may be quoted with " or '.
  std::string ConnectString() const override;
  void SetConnectString(const std::string& text) override;
  const std::string& Database() const { return database_; }
  void SetDatabase(const std::string& value) { database_ = value; }

 protected:
  sql::Dialect Dialect() const override { return sql::Dialect::SqlServer; }
  std::string DatabaseName() const override { return database_; }

 private:
  // What a connect string gives: the last text is kept with its items, so the same text again (the
  // data modules give it before every connect) is not parsed again.
  struct ConnectItems {
    std::string server, user, password, other;
    bool hasDatabase = false;
    std::string database;
  };
  static ConnectItems ParseConnectString(const std::string& text);

  std::string database_;
  std::string otherItems_;  // keys the kit does not use, as given
  bool parsed_ = false;
  std::string parsedText_;
  ConnectItems parsedItems_;
};

class TMSQuery : public TCustomDADataSet {
 public:
  explicit TMSQuery(vcl::TComponent* owner = nullptr) : TCustomDADataSet(owner) {}
  std::string ClassName() const override { return "TMSQuery"; }
};

class TMSSQL : public TCustomDASQL {
 public:
  using TCustomDASQL::TCustomDASQL;
  std::string ClassName() const override { return "TMSSQL"; }
};

class TMSStoredProc : public TCustomDAStoredProc {
 public:
  using TCustomDAStoredProc::TCustomDAStoredProc;
  std::string ClassName() const override { return "TMSStoredProc"; }
};

class TMSSQLMonitor : public TCustomDASQLMonitor {
 public:
  using TCustomDASQLMonitor::TCustomDASQLMonitor;
  std::string ClassName() const override { return "TMSSQLMonitor"; }
};

}  // namespace engines
