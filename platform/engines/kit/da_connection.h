// The connection of both kits (the Oracle kit's session, the SQL Server kit's connection): opens the
// engine of its data source, alone or from the process-wide pool, runs the statements of the kit's
// queries and commands in its dialect, keeps the transaction and session state, raises the connection
// events and feeds the monitors bound to it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engines/driver/driver.h"
#include "platform/engines/kit/da_error.h"
#include "platform/engines/kit/da_monitor.h"
#include "platform/engines/kit/session_state.h"
#include "platform/engines/sql/dialect.h"
#include "platform/vcl/component.h"
#include "platform/vcl/dataset.h"
#include "platform/vcl/param.h"

namespace engines {

struct Link;  // an engine connection with its session state (kit/link.h)

struct TPoolingOptions {
  int MaxPoolSize = 100;  // connections of one data source and user, idle and in use
  int MinPoolSize = 0;    // kept open once the first one was asked for
  int ConnectionTimeout = 15;  // seconds a connect waits for a free connection of a full pool
};

struct TDAConnectionOptions {
  bool DisconnectedMode = false;     // kept as set; connections stay open while Connected
  bool KeepDesignConnected = true;   // kept as set; there is no design mode here
  bool EnableIntegers = true;        // Oracle kit: integer columns as integer fields; off -> float fields
};

// Sender is the connection; a handler that sets fail to false keeps the kit from raising the error.
using TDAConnectionErrorEvent = std::function<void(vcl::TObject* sender, EDAError& e, bool& fail)>;

class TCustomDAConnection : public vcl::TComponent {
 public:
  explicit TCustomDAConnection(vcl::TComponent* owner = nullptr);
  ~TCustomDAConnection() override;  // disconnects; bound monitors and registered datasets are let go
  std::string ClassName() const override { return "TCustomDAConnection"; }

  // The connect string in the kit's own form; setting it sets the properties it names.
  virtual std::string ConnectString() const = 0;
  virtual void SetConnectString(const std::string& text) = 0;
  const std::string& Username() const { return username_; }
  void SetUsername(const std::string& value) { username_ = value; }
  const std::string& Password() const { return password_; }  // never logged
  void SetPassword(const std::string& value) { password_ = value; }
  // The data source: "sqlite:PATH", a path ending in .db/.sqlite/.sqlite3, or a libpq URI.
  const std::string& Server() const { return server_; }
  void SetServer(const std::string& value) { server_ = value; }

  bool Pooling = false;
  TPoolingOptions PoolingOptions;
  TDAConnectionOptions Options;
  bool LoginPrompt = true;  // kept as set; nobody is asked
  // Statements outside StartTransaction commit as they run; off, the first statement starts a
  // transaction that lasts until Commit or Rollback.
  bool AutoCommit = true;

  bool Connected() const;
  void SetConnected(bool value);
  void Connect() { SetConnected(true); }
  void Disconnect() { SetConnected(false); }

  bool InTransaction() const;
  void StartTransaction();
  void Commit();
  void Rollback();

  // The engine's session id (PostgreSQL backend pid; SQLite: a number unique on this machine); 0
  // while disconnected.
  int64_t SessionId() const;
  // Settings that statements gave the session (ALTER SESSION, SET ROWCOUNT); reset on every connect.
  const SessionState& Session() const;
  // "sqlite", "postgresql" or "null" (not connected).
  std::string EngineName() const;

  // The kit datasets whose connection this is, in registration order.
  int DataSetCount() const { return int(dataSets_.size()); }
  vcl::TDataSet* DataSets(int index) const { return dataSets_.at(size_t(index)); }

  vcl::TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
  TDAConnectionErrorEvent OnError;

  // ---- for the kit's own components ----
  // Runs a statement of the kit's dialect for `component` with the parameters in marker order.
  // Raises EDAError (after OnError and the monitors' tfError) unless OnError cleared fail; then
  // returns false.
  bool RunStatement(vcl::TComponent* component, const std::string& text, const vcl::TParams& params,
                    bool autoCommit, ResultSet& out);
  // Checks that the statement compiles, for Prepare.
  void PrepareStatement(vcl::TComponent* component, const std::string& text);
  void RegisterDataSet(vcl::TDataSet* dataSet);
  void UnregisterDataSet(vcl::TDataSet* dataSet);
  // Raises the error of a failed operation as RunStatement does.
  bool Fail(vcl::TComponent* component, const Status& status);
  // Sends an event to the monitors bound to this connection.
  void Trace(vcl::TObject* sender, const std::string& text, TDATraceFlag flag);
  // Whether a monitor takes events of that kind: a text built only for them is not built otherwise.
  bool Traced(TDATraceFlag flag) const;
  // Whether integer columns become float fields (Oracle kit with EnableIntegers off).
  virtual bool IntegersAsFloat() const { return false; }
  // Whether an empty text value is bound as null (the Oracle kit: Oracle holds no empty texts).
  virtual bool EmptyStringsAreNull() const { return false; }

 protected:
  virtual sql::Dialect Dialect() const = 0;
  // The database named apart from the data source (SQL Server kit's Database), else empty.
  virtual std::string DatabaseName() const { return {}; }
  // The text of connect and disconnect events: user and data source, no password.
  std::string ConnectionText() const;
  void Notification(vcl::TComponent* component, vcl::Operation operation) override;

 private:
  friend class TCustomDASQLMonitor;
  void DoConnect();
  void DoDisconnect();
  void BeginImplicit(bool autoCommit);
  Status RunPlan(const sql::Plan& plan, const vcl::TParams& params, bool autoCommit, ResultSet& out);

  std::string username_, password_, server_;
  std::unique_ptr<Link> link_;
  std::vector<vcl::TDataSet*> dataSets_;
  std::vector<TCustomDASQLMonitor*> monitors_;
  std::string poolKey_;  // the pool key of the last connect (memory only: it holds the password)
};

}  // namespace engines
