/*
 * Turns a connection's statement activity into OnSQL events. Under the kits, a kit monitor is
 * created for the server type, and its OnSQL is relayed through Raise. Under ADO,
 * BindInnerComponent installs three connection handlers that reach ConnectComplete or ExecuteEvent
 * through the shared self_ cell, which the destructor empties. ExecuteEvent finds the component
 * behind a command handle with OriginatingComponent and appends ParameterListing, which reads the
 * parameters of the layer component that owns it. ConnectComplete reports the connection string
 * with its password values removed.
 */
#include "dataaccess/xsqlmonitor.h"

#include "dataaccess/xcommand.h"
#include "dataaccess/xconnection.h"
#include "dataaccess/xinnerquery.h"
#include "dataaccess/xquery.h"
#include "dataaccess/xstoredproc.h"
#include "platform/engines/mssql/ms.h"
#include "platform/engines/oracle/ora.h"
#include "platform/os/codepage.h"

namespace xdb {

TXSQLMonitor::TXSQLMonitor(vcl::TComponent* owner)
    : TXDataSet(owner), self_(std::make_shared<TXSQLMonitor*>(this)) {
  serverType_ = ServerTypeFor({});
  CreateInnerComponent(serverType_);
}

TXSQLMonitor::~TXSQLMonitor() {
  *self_ = nullptr;
  DestroyInnerMonitor();
}

void TXSQLMonitor::DestroyInnerMonitor() {
  // monitor_ is cleared before the delete, so nothing reached during the delete sees a pointer to
  // a half-destroyed monitor.
  engines::TCustomDASQLMonitor* monitor = monitor_;
  monitor_ = nullptr;
  delete monitor;
}

void TXSQLMonitor::Raise(vcl::TObject* sender, const std::string& text, TDATraceFlag flag) {
  if (OnSQL) OnSQL(sender, text, flag);
}

void TXSQLMonitor::CreateInnerComponent(TXDBType type) {
  // While loading, nothing is built; Loaded calls BindInnerComponent, which rebuilds the monitor
  // when the connection's type differs from serverType_.
  if (Loading()) return;
  DestroyInnerMonitor();
  // Only the two kit types get a monitor; for the ADO types monitor_ stays null, and events come
  // from the connection handlers instead.
  if (type == xdtCR_Oracle)
    monitor_ = new engines::TOraSQLMonitor(this);
  else if (type == xdtCR_MSSQL)
    monitor_ = new engines::TMSSQLMonitor(this);
  if (monitor_)
    monitor_->OnSQL = [this](vcl::TObject* sender, const std::string& text, TDATraceFlag flag) {
      Raise(sender, text, flag);
    };
  serverType_ = type;
  if (monitor_) monitor_->SetName("SQLMonitor");
}

void TXSQLMonitor::FreeInnerComponent() { DestroyInnerMonitor(); }

void TXSQLMonitor::BindInnerComponent() {
  TXConnection* connection = Connection();
  if (Loading() || !connection) return;
  // A type change rebuilds the monitor first, so the branch below binds a monitor of the
  // connection's engine.
  if (connection->ServerType() != serverType_) CreateInnerComponent(connection->ServerType());

  // Assigning replaces the connection's previous handlers; each captures a copy of the cell rather
  // than this, so it stays callable after the monitor is gone.
  if (engines::TADOConnection* ado = connection->ADOConnection()) {
    std::shared_ptr<TXSQLMonitor*> cell = self_;
    ado->OnConnectComplete = [cell](engines::TADOConnection* c, engines::ADOError* error,
                                    engines::TEventStatus& status) {
      if (TXSQLMonitor* self = *cell) self->ConnectComplete(c, error, status);
    };
    ado->OnWillExecute = [cell](engines::TADOConnection* c, std::string& commandText, engines::TCursorType&,
                                engines::TADOLockType&, engines::TCommandType&, engines::TExecuteOptions&,
                                engines::TEventStatus& status, engines::ADOCommandHandle* command,
                                engines::ADORecordset*) {
      // Will-execute passes its command text argument with tfQPrepare and no error object.
      if (TXSQLMonitor* self = *cell)
        self->ExecuteEvent(c, commandText, command, nullptr, status, engines::tfQPrepare);
    };
    ado->OnExecuteComplete = [cell](engines::TADOConnection* c, int, engines::ADOError* error,
                                    engines::TEventStatus& status, engines::ADOCommandHandle* command,
                                    engines::ADORecordset*) {
      // Execute-complete has no text argument, so the text comes from the command handle when
      // there is one.
      if (TXSQLMonitor* self = *cell)
        self->ExecuteEvent(c, command ? command->CommandText() : std::string(), command, error, status,
                           engines::tfQExecute);
    };
  } else if (monitor_) {
    monitor_->SetConnection(connection->KitConnection());
  }
}

void TXSQLMonitor::ConnectComplete(engines::TADOConnection* connection, engines::ADOError* error,
                                   engines::TEventStatus status) {
  if (!OnSQL) return;
  // A failed connect reports the error description (empty without an error object) as tfError; any
  // other status reports the connection string, converted from wide to ANSI, without its password
  // values.
  if (status == engines::esErrorsOccured)
    Raise(connection, error ? error->Description() : std::string(), engines::tfError);
  else
    Raise(connection, ConnectionStringWithoutPassword(os::WideToAnsi(connection->ConnectionString())),
          engines::tfConnect);
}

void TXSQLMonitor::ExecuteEvent(engines::TADOConnection* connection, const std::string& commandText,
                                engines::ADOCommandHandle* command, engines::ADOError* error,
                                engines::TEventStatus status, TDATraceFlag flag) {
  if (!OnSQL) return;
  vcl::TComponent* sender = OriginatingComponent(*connection, command);
  // Only a failed execute-complete becomes an error event; a will-execute with that status still
  // reports its text.
  if (flag == engines::tfQExecute && status == engines::esErrorsOccured) {
    Raise(sender, error ? error->Description() : std::string(), engines::tfError);
    return;
  }
  // The handle's text wins over the argument; everything from the first NUL on is cut off, e.g.
  // "select 1\0xx" gives "select 1".
  std::string text = command ? command->CommandText() : commandText;
  text = text.substr(0, text.find('\0'));
  // An empty listing still leaves the CR LF after the text.
  Raise(sender, text + "\r\n" + ParameterListing(sender, text), flag);
}

void TXSQLMonitor::Loaded() {
  TXDataSet::Loaded();
  // Binding is deferred to here because CreateInnerComponent and BindInnerComponent both do
  // nothing while loading.
  BindInnerComponent();
}

void TXSQLMonitor::Notification(vcl::TComponent* component, vcl::Operation operation) {
  TXDataSet::Notification(component, operation);
  // Forgets a kit monitor destroyed elsewhere, so DestroyInnerMonitor does not delete it again.
  if (operation == vcl::Operation::Remove && component == monitor_) monitor_ = nullptr;
}

// ---- the pieces of the ADO events ----

vcl::TComponent* OriginatingComponent(engines::TADOConnection& connection, const engines::ADOCommandHandle* command) {
  // Stand-alone commands are searched before datasets; among datasets only TXADOQuery and
  // TXADOStoredProc match, so any other ADO dataset on the connection yields none.
  if (!command) return nullptr;
  for (int i = 0; i < connection.CommandCount(); ++i)
    if (&connection.Commands(i)->CommandObject() == command) return connection.Commands(i);
  for (int i = 0; i < connection.DataSetCount(); ++i) {
    engines::TCustomADODataSet* dataSet = connection.DataSets(i);
    const bool ours = dynamic_cast<TXADOQuery*>(dataSet) || dynamic_cast<TXADOStoredProc*>(dataSet);
    if (ours && &dataSet->Command() == command) return dataSet;
  }
  return nullptr;
}

namespace {

// Every label is ten characters wide, so the names after it line up, e.g. " (Input)  "; a value
// outside the five gives an empty label.
const char* TypeLabel(vcl::TParamType type) {
  switch (type) {
    case vcl::ptUnknown: return " (Unknown)";
    case vcl::ptInput: return " (Input)  ";
    case vcl::ptOutput: return " (OutPut) ";
    case vcl::ptInputOutput: return " (In/Out) ";
    case vcl::ptResult: return " (Return) ";
  }
  return "";
}

}  // namespace

std::string ParameterListing(const vcl::TComponent* sender, const std::string& text) {
  // Without a "?" marker the text has no parameters to show, so no parameter list is read.
  if (!sender || text.find('?') == std::string::npos) return {};
  const vcl::TParams* params = nullptr;
  bool withTypes = false;
  // The sender is an inner component, and its Owner is the layer component whose own list is read,
  // e.g. a TXADOQuery owned by a TXQuery lists TXQuery::Params; an owner of another kind gives no
  // listing.
  if (dynamic_cast<const TXADOQuery*>(sender)) {
    if (auto* query = dynamic_cast<const TXQuery*>(sender->Owner())) params = &query->Params();
  } else if (dynamic_cast<const engines::TADOCommand*>(sender)) {
    if (auto* command = dynamic_cast<const TXCommand*>(sender->Owner())) params = &command->Params();
  } else if (dynamic_cast<const TXADOStoredProc*>(sender)) {
    if (auto* proc = dynamic_cast<const TXStoredProc*>(sender->Owner())) params = &proc->Params();
    withTypes = true;
  }
  if (!params || params->Count() == 0) return {};

  std::string listing = "Parametros: \r\n";
  for (int i = 0; i < params->Count(); ++i) {
    const vcl::TParam& p = (*params)[i];
    listing += "   No.: " + std::to_string(i);
    if (withTypes) listing += TypeLabel(p.ParamType());
    // Example: "   No.: 0 - Nome: ID - Valor: 5" for a query parameter, or "Valor: NULL" when its
    // value is null.
    listing += " - Nome: " + p.Name() + " - Valor: " + (p.IsNull() ? std::string("NULL") : p.AsString()) + "\r\n";
  }
  return listing;
}

// Splits on ";" outside braces and keeps each item up to its "=" when its trimmed key is Password
// or PWD in any case, e.g. "User ID=a;Password={x;y}" gives "User ID=a;Password=".
std::string ConnectionStringWithoutPassword(const std::string& connectionString) {
  std::string out;
  size_t i = 0;
  const size_t n = connectionString.size();
  while (i < n) {
    // One item: up to the next ";" outside braces.
    size_t end = i;
    bool braced = false;
    while (end < n && (braced || connectionString[end] != ';')) {
      const char c = connectionString[end];
      if (!braced && c == '{') {
        braced = true;
      } else if (braced && c == '}') {
        if (end + 1 < n && connectionString[end + 1] == '}')
          ++end;  // "}}" is a brace inside a braced value
        else
          braced = false;
      }
      ++end;
    }
    std::string item = connectionString.substr(i, end - i);
    size_t eq = item.find('=');
    // An item without "=" is copied unchanged; the key keeps its original spacing, because only
    // the comparison trims it.
    if (eq != std::string::npos) {
      std::string key = os::Trim(item.substr(0, eq));
      if (os::SameTextIgnoringCase(key, "Password") || os::SameTextIgnoringCase(key, "PWD"))
        item.erase(eq + 1);
    }
    out += item;
    // A separator is written back only where one was consumed, so "a=b;" keeps its trailing ";"
    // and "a;;b" keeps its empty item.
    if (end < n) out += ';';
    i = end + 1;
  }
  return out;
}

}  // namespace xdb
