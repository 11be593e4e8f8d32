// The Oracle kit: session, query, command, stored procedure and monitor over the local engines,
// running Oracle-dialect statements (see sql/dialect.h for what is adapted).
#pragma once
#include <string>

#include "platform/engines/kit/da_connection.h"
#include "platform/engines/kit/da_dataset.h"
#include "platform/engines/kit/da_monitor.h"
#include "platform/engines/kit/da_sql.h"

namespace engines {

// Oracle session: reads and writes connect strings in user/password@datasource form and declares
// its statements as Oracle dialect.
class TOraSession : public TCustomDAConnection {
 public:
  explicit TOraSession(vcl::TComponent* owner = nullptr) : TCustomDAConnection(owner) {}
  ~TOraSession() override;
  std::string ClassName() const override { return "TOraSession"; }
  // "user/password@datasource"; a missing part leaves that property empty.
  std::string ConnectString() const override;
  void SetConnectString(const std::string& text) override;
  // Integer columns are reported as floats unless Options.EnableIntegers is set.
  bool IntegersAsFloat() const override { return !Options.EnableIntegers; }
  // Reports that this session treats empty strings as null.
  bool EmptyStringsAreNull() const override { return true; }

 protected:
  // Names the Oracle dialect as the one this connection's statement texts are written in.
  sql::Dialect Dialect() const override { return sql::Dialect::Oracle; }
};

class TOraQuery : public TCustomDADataSet {
 public:
  explicit TOraQuery(vcl::TComponent* owner = nullptr) : TCustomDADataSet(owner) {}
  std::string ClassName() const override { return "TOraQuery"; }
  // Yields null when the connection is unset or is not a TOraSession, since dynamic_cast on a
  // pointer gives null on a mismatch.
  TOraSession* Session() const { return dynamic_cast<TOraSession*>(Connection()); }
  // The session is stored as the dataset's ordinary connection.
  void SetSession(TOraSession* session) { SetConnection(session); }
};

class TOraSQL : public TCustomDASQL {
 public:
  using TCustomDASQL::TCustomDASQL;
  std::string ClassName() const override { return "TOraSQL"; }
  TOraSession* Session() const { return dynamic_cast<TOraSession*>(Connection()); }
  void SetSession(TOraSession* session) { SetConnection(session); }
};

// Only a setter is given here; the session is kept as the inherited connection.
class TOraStoredProc : public TCustomDAStoredProc {
 public:
  using TCustomDAStoredProc::TCustomDAStoredProc;
  std::string ClassName() const override { return "TOraStoredProc"; }
  void SetSession(TOraSession* session) { SetConnection(session); }
};

// Differs from its base only in the class name it reports.
class TOraSQLMonitor : public TCustomDASQLMonitor {
 public:
  using TCustomDASQLMonitor::TCustomDASQLMonitor;
  std::string ClassName() const override { return "TOraSQLMonitor"; }
};

}  // namespace engines
