/*
 * TADOConnection holds one ODBC driver while connected and runs the statements of its registered
 * commands and datasets through it. SetConnected builds a fresh driver on each connect and keeps
 * it only when it opens, remembering the failure text so that later calls can report it through
 * ClosedMessage. Transactions are a single level, 0 or 1, changed only when the driver call
 * succeeds. Execute passes the handle's text and the parameter values to the driver, with
 * OnWillExecute before and OnExecuteComplete after. The registration lists hold no duplicates and
 * are pruned when a component is removed.
 */
#include <algorithm>

#include "platform/engines/ado/ado.h"
#include "platform/engines/odbc/odbc_driver.h"
#include "platform/os/codepage.h"

namespace engines {
namespace {

const char kClosed[] = "A conex\xE3o est\xE1 fechada";

}  // namespace

TADOConnection::TADOConnection(vcl::TComponent* owner) : vcl::TComponent(owner) {}

TADOConnection::~TADOConnection() {
  if (driver_) driver_->Close();  // no events while being destroyed
  // The loop walks a copy, because SetConnection(nullptr) calls Unregister, which erases from
  // commands_ while it is being walked.
  for (TADOCommand* c : std::vector<TADOCommand*>(commands_)) c->SetConnection(nullptr);
  for (TCustomADODataSet* d : std::vector<TCustomADODataSet*>(dataSets_)) d->SetConnection(nullptr);
}

bool TADOConnection::Connected() const { return driver_ && driver_->IsOpen(); }

void TADOConnection::SetConnected(bool value) {
  // Setting the current state again does nothing, so no events fire.
  if (value == Connected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(this);
    // On failure this driver is dropped at scope end and driver_ stays empty, so Connected() stays
    // false.
    auto driver = MakeOdbcDriver();
    Status s = driver->Open(ConnectOptions{os::WideToAnsi(connectionString_), {}, {}, {}});
    ADOError error(s.message, s.code);
    TEventStatus status = s ? esOK : esErrorsOccured;
    if (s) driver_ = std::move(driver);
    lastConnectError_ = s ? std::string() : s.message;
    // The handler gets an error object only on failure, and the throw comes after it, so a failed
    // connect reaches both the handler and the caller.
    if (OnConnectComplete) OnConnectComplete(this, s ? nullptr : &error, status);
    if (!s) throw EADOError(s.message);
    transactionLevel_ = 0;
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    // Datasets are closed before the driver goes away, walking a copy of the list.
    for (TCustomADODataSet* d : std::vector<TCustomADODataSet*>(dataSets_)) d->Close();
    driver_->Close();  // rolls back an open transaction
    driver_.reset();
    transactionLevel_ = 0;
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

std::string TADOConnection::ClosedMessage() const {
  // With no failed connect on record the plain message is used; otherwise the stored driver text
  // is appended in parentheses.
  if (lastConnectError_.empty()) return kClosed;
  return std::string(kClosed) + " (a \xFAltima tentativa de conectar falhou: " + lastConnectError_ + ")";
}

int TADOConnection::BeginTrans() {
  if (!Connected()) throw EADOError(ClosedMessage());
  // Only one level exists, so a second BeginTrans is refused and a successful one returns 1.
  if (transactionLevel_ > 0) throw EADOError("Transa\xE7\xE3o j\xE1 iniciada");
  Transaction(&Driver::Begin, OnBeginTransComplete, 1);
  return transactionLevel_;
}

void TADOConnection::CommitTrans() { Transaction(&Driver::Commit, OnCommitTransComplete, 0); }
void TADOConnection::RollbackTrans() { Transaction(&Driver::Rollback, OnRollbackTransComplete, 0); }

void TADOConnection::Transaction(Status (Driver::*operation)(), const TTransCompleteEvent& event, int newLevel) {
  if (!Connected()) throw EADOError(ClosedMessage());
  Status s = (driver_.get()->*operation)();
  // The level changes only on success, so a failed CommitTrans leaves it at 1 and InTransaction()
  // stays true.
  if (s) transactionLevel_ = newLevel;
  ADOError error(s.message, s.code);
  TEventStatus status = s ? esOK : esErrorsOccured;
  if (event) event(this, s ? nullptr : &error, status);
  if (!s) throw EADOError(s.message);
}

void TADOConnection::Execute(ADOCommandHandle& command, const vcl::TParams& params, ADORecordset& out,
                             TCursorType cursorType, TADOLockType lockType) {
  // Cleared before any check, so a failed call never leaves the previous statement's rows in out.
  out.rows.Clear();
  if (!Connected()) throw EADOError(ClosedMessage());
  std::string text = command.CommandText();
  TCommandType commandType = cmdText;
  TExecuteOptions options = 0;
  TEventStatus status = esOK;
  // The handler may rewrite the text, and the rewritten text is what runs; setting status to
  // esCancel stops the call before the driver is reached.
  if (OnWillExecute) OnWillExecute(this, text, cursorType, lockType, commandType, options, status, &command, &out);
  if (status == esCancel) throw EADOError("Opera\xE7\xE3o cancelada");
  std::vector<vcl::Variant> values;
  values.reserve(size_t(params.Count()));
  // Values follow parameter order, so params[i] binds marker i + 1.
  for (int i = 0; i < params.Count(); ++i) values.push_back(params[i].Value());
  Status s = driver_->Execute(text, values, out.rows);
  ADOError error(s.message, s.code);
  status = s ? esOK : esErrorsOccured;
  // A statement that returns rows reports -1; otherwise the driver's count, e.g. an UPDATE
  // touching 3 rows reports 3.
  int affected = out.rows.HasColumns() ? -1 : int(out.rows.rowsAffected);
  if (OnExecuteComplete) OnExecuteComplete(this, affected, s ? nullptr : &error, status, &command, &out);
  if (!s) throw EADOError(s.message);
}

void TADOConnection::Register(TADOCommand* command) {
  // Registering twice keeps one entry, and Unregister removes every occurrence.
  if (std::find(commands_.begin(), commands_.end(), command) == commands_.end()) commands_.push_back(command);
}
void TADOConnection::Unregister(TADOCommand* command) {
  commands_.erase(std::remove(commands_.begin(), commands_.end(), command), commands_.end());
}
void TADOConnection::Register(TCustomADODataSet* dataSet) {
  if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end()) dataSets_.push_back(dataSet);
}
void TADOConnection::Unregister(TCustomADODataSet* dataSet) {
  dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), dataSet), dataSets_.end());
}

void TADOConnection::Notification(vcl::TComponent* component, vcl::Operation operation) {
  vcl::TComponent::Notification(component, operation);
  if (operation != vcl::Operation::Remove) return;
  // Both lists are pruned by pointer when a component is removed, so no freed command or dataset
  // stays listed.
  commands_.erase(std::remove(commands_.begin(), commands_.end(), component), commands_.end());
  dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), component), dataSets_.end());
}

}  // namespace engines
