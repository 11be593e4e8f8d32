/*
 * Wraps a single inner connection, chosen from an entry's server type: an Oracle kit session, a
 * SQL Server kit connection or an ADO connection. The wrapper keeps its own connect string,
 * credentials, database and requested connected state; each getter refreshes that copy from the
 * inner connection, and each setter writes both. ApplyConnectionSettings pushes the copies and the
 * site's pool settings into the inner connection and sets its connected state. It then installs
 * the event forwarders and rebuilds and rebinds every attached dataset for the current engine. It
 * runs on Loaded and after an engine change. It also runs on the first SetConnected after an inner
 * connection was made or lost.
 */
#include "dataaccess/xconnection.h"

#include <algorithm>

#include "dataaccess/site_lookups.h"
#include "dataaccess/xdataset.h"
#include "platform/os/codepage.h"

namespace xdb {

// The inner connection exists from construction but gets no settings; forwarded_ stays false until
// Loaded or the first SetConnected applies them.
TXConnection::TXConnection(vcl::TComponent* owner) : vcl::TComponent(owner), serverType_(ServerTypeFor({})) {
  CreateInnerConnection();
}

TXConnection::~TXConnection() {
  // From here on DetachComponent returns at once, so attached_ is not edited while inner objects
  // are freed.
  destroying_ = true;
  DestroyInnerConnection();
  attached_.clear();
}

engines::TOraSession* TXConnection::OraSession() const { return dynamic_cast<engines::TOraSession*>(inner_); }
TXMSConnection* TXConnection::MSConnection() const { return dynamic_cast<TXMSConnection*>(inner_); }

// Pointers are cleared before the delete so nothing reached during it sees a half-freed
// connection; forwarded_ false makes the next SetConnected apply settings again.
void TXConnection::DestroyInnerConnection() {
  vcl::TComponent* inner = inner_;
  inner_ = nullptr;
  kit_ = nullptr;
  ado_ = nullptr;
  forwarded_ = false;
  delete inner;
}

void TXConnection::CreateInnerConnection() {
  DestroyInnerConnection();
  switch (serverType_) {
    case xdtCR_Oracle: {
      auto* session = new engines::TOraSession(this);
      session->Options.KeepDesignConnected = false;
      session->LoginPrompt = false;
      inner_ = session;
      break;
    }
    case xdtCR_MSSQL: {
      auto* connection = new TXMSConnection(this);
      connection->Options.KeepDesignConnected = false;
      connection->LoginPrompt = false;
      inner_ = connection;
      break;
    }
    default: {
      auto* connection = new engines::TADOConnection(this);
      connection->LoginPrompt = false;
      inner_ = connection;
      break;
    }
  }
  inner_->SetName("Connection");
  // Exactly one of these is expected to be set; KitConnection and ADOConnection dispatch on them.
  kit_ = dynamic_cast<engines::TCustomDAConnection*>(inner_);
  ado_ = dynamic_cast<engines::TADOConnection*>(inner_);
}

void TXConnection::ApplyConnectionSettings() {
  if (!inner_) return;
  if (auto* ora = OraSession()) {
    ora->SetConnectString(connectString_);
    ora->Options.EnableIntegers = false;
  } else if (auto* ms = MSConnection()) {
    ms->SetDatabase(database_);
    // The SQL Server kit only keeps a string meant for it; any other form (a kit string of another
    // engine) is dropped, and BeforeConnect supplies the right one.
    if (connectString_.find("Provider=") == std::string::npos) connectString_.clear();
    ms->SetConnectString(connectString_);
  } else if (auto* ado = ADOConnection()) {
    ado->SetConnectionString(os::AnsiToWide(connectString_));
  }

  // Pool settings are read from Site on every apply, so installed test lookups take effect on the
  // next apply.
  const SiteLookups& site = Site();
  pooling_ = site.Pooling();
  maxPoolSize_ = site.MaxPoolSize();
  minPoolSize_ = site.MinPoolSize();

  if (auto* kit = KitConnection()) {
    kit->Pooling = pooling_;
    // Disconnected mode follows pooling: both on or both off.
    kit->Options.DisconnectedMode = pooling_;
    kit->PoolingOptions.MaxPoolSize = maxPoolSize_;
    kit->PoolingOptions.MinPoolSize = minPoolSize_;
    kit->SetUsername(userName_);
    kit->SetServer(server_);
    kit->SetPassword(password_);
  }

  // Before the forwarders exist, so a connect caused here raises no BeforeConnect of ours.
  if (auto* kit = KitConnection())
    kit->SetConnected(requestedConnected_);
  else if (auto* ado = ADOConnection())
    ado->SetConnected(requestedConnected_);

  InstallForwarders();

  // Iterates over a copy, since rebuilding or binding a dataset may attach or detach components
  // and change attached_.
  for (TXDataSet* component : std::vector<TXDataSet*>(attached_)) {
    try {
      component->CreateInnerComponent(serverType_);
      component->BindInnerComponent();
    } catch (...) {
      // One component that can't follow the engine must not keep the others from it.
    }
  }
}

void TXConnection::InstallForwarders() {
  // Each forwarder looks its handler up when the event happens, so later assignments are reached.
  auto notify = [this](vcl::TNotifyEvent TXConnection::*event) {
    return [this, event](vcl::TComponent* sender) {
      if (this->*event) (this->*event)(sender);
    };
  };
  if (auto* kit = KitConnection()) {
    kit->AfterConnect = notify(&TXConnection::AfterConnect);
    kit->AfterDisconnect = notify(&TXConnection::AfterDisconnect);
    kit->BeforeConnect = notify(&TXConnection::BeforeConnect);
    kit->BeforeDisconnect = notify(&TXConnection::BeforeDisconnect);
    kit->OnError = [this](vcl::TObject* sender, engines::EDAError& e, bool& fail) {
      if (OnError) OnError(sender, &e, fail);
    };
  } else if (auto* ado = ADOConnection()) {
    ado->AfterConnect = notify(&TXConnection::AfterConnect);
    ado->AfterDisconnect = notify(&TXConnection::AfterDisconnect);
    ado->BeforeConnect = notify(&TXConnection::BeforeConnect);
    ado->BeforeDisconnect = notify(&TXConnection::BeforeDisconnect);
    ado->OnExecuteComplete = [this](engines::TADOConnection*, int, engines::ADOError* error,
                                    engines::TEventStatus&, engines::ADOCommandHandle*, engines::ADORecordset*) {
      if (!error || !OnError) return;
      bool fail = true;  // the statement's outcome is already decided
      OnError(this, error, fail);
    };
    ado->OnCommitTransComplete = [this](engines::TADOConnection*, engines::ADOError* error,
                                        engines::TEventStatus& status) {
      if (OnCommitComplete) OnCommitComplete(this, error, status);
    };
  }
  forwarded_ = true;
}

// requestedConnected_ is mutable and is overwritten with the inner connection's live state.
bool TXConnection::Connected() const {
  if (auto* kit = KitConnection())
    requestedConnected_ = kit->Connected();
  else if (auto* ado = ADOConnection())
    requestedConnected_ = ado->Connected();
  return requestedConnected_;
}

void TXConnection::SetConnected(bool value) {
  // On the first call the apply connects with the previous request before the new value is stored;
  // the call below then sets the new one.
  if (inner_ && !forwarded_) ApplyConnectionSettings();
  requestedConnected_ = value;
  // While loading only the request is kept; Loaded's apply connects with it.
  if (!inner_ || Loading()) return;
  if (auto* kit = KitConnection())
    kit->SetConnected(value);
  else if (auto* ado = ADOConnection())
    ado->SetConnected(value);
}

std::string TXConnection::ConnectString() const {
  if (auto* kit = KitConnection())
    connectString_ = kit->ConnectString();
  else if (auto* ado = ADOConnection())
    connectString_ = os::WideToAnsi(ado->ConnectionString());
  return connectString_;
}

void TXConnection::SetConnectString(const std::string& value) {
  // Connect strings set while loading are dropped; BeforeConnect or a later call supplies the
  // string.
  if (Loading()) return;
  connectString_ = value;
  if (auto* kit = KitConnection())
    kit->SetConnectString(value);
  else if (auto* ado = ADOConnection())
    ado->SetConnectionString(os::AnsiToWide(value));
}

std::string TXConnection::Password() const {
  if (auto* kit = KitConnection()) password_ = kit->Password();
  return password_;
}

void TXConnection::SetPassword(const std::string& value) {
  password_ = value;
  if (auto* kit = KitConnection()) kit->SetPassword(value);
}

std::string TXConnection::Server() const {
  if (auto* kit = KitConnection()) server_ = kit->Server();
  return server_;
}

void TXConnection::SetServer(const std::string& value) {
  server_ = value;
  if (auto* kit = KitConnection()) kit->SetServer(value);
}

std::string TXConnection::UserName() const {
  if (auto* kit = KitConnection()) userName_ = kit->Username();
  return userName_;
}

void TXConnection::SetUserName(const std::string& value) {
  userName_ = value;
  if (auto* kit = KitConnection()) kit->SetUsername(value);
}

// The database name exists only for the SQL Server kit; other engines return the kept copy.
std::string TXConnection::Database() const {
  if (serverType_ == xdtCR_MSSQL)
    if (auto* ms = MSConnection()) database_ = ms->Database();
  return database_;
}

void TXConnection::SetDatabase(const std::string& value) {
  database_ = value;
  if (serverType_ == xdtCR_MSSQL)
    if (auto* ms = MSConnection()) ms->SetDatabase(value);
}

void TXConnection::SetServerType(TXDBType type) {
  // Changes the engine only at design time and only to a different type, disconnecting before the
  // inner connection is replaced.
  if (!Designing() || type == serverType_) return;
  serverType_ = type;
  SetConnected(false);
  CreateInnerConnection();
  ApplyConnectionSettings();
}

// Works at any time, without disconnecting first; the same type changes nothing, so the current
// inner connection and its state stay.
void TXConnection::SelectServerType(const std::string& entryKey) {
  const TXDBType type = ServerTypeFor(entryKey);
  if (type == serverType_) return;
  serverType_ = type;
  DestroyInnerConnection();
  CreateInnerConnection();
  ApplyConnectionSettings();
}

void TXConnection::Loaded() {
  vcl::TComponent::Loaded();
  ApplyConnectionSettings();
}

bool TXConnection::InTransaction() const {
  if (auto* kit = KitConnection()) return kit->InTransaction();
  // For ADO, any nesting level above zero counts as a transaction.
  if (auto* ado = ADOConnection()) return ado->TransactionLevel() > 0;
  return false;
}

void TXConnection::Rollback() {
  if (auto* kit = KitConnection())
    kit->Rollback();
  else if (auto* ado = ADOConnection())
    ado->RollbackTrans();
}

int TXConnection::DataSetCount() const {
  if (auto* kit = KitConnection()) return kit->DataSetCount();
  if (auto* ado = ADOConnection()) return ado->DataSetCount();
  return 0;
}

vcl::TDataSet* TXConnection::DataSets(int index) const {
  if (auto* kit = KitConnection()) return kit->DataSets(index);
  if (auto* ado = ADOConnection()) return ado->DataSets(index);
  return nullptr;
}

void TXConnection::AttachComponent(TXDataSet* component) {
  attached_.push_back(component);
  // A component attached while loading, or with no inner connection, is rebuilt later by
  // ApplyConnectionSettings.
  if (inner_ && !Loading()) {
    component->CreateInnerComponent(serverType_);
    component->BindInnerComponent();
  }
}

void TXConnection::DetachComponent(TXDataSet* component) {
  // During destruction attached_ is left as it is; any failure while erasing is swallowed.
  if (destroying_ || Destroying()) return;
  try {
    attached_.erase(std::remove(attached_.begin(), attached_.end(), component), attached_.end());
  } catch (...) {
  }
}

void TXConnection::Notification(vcl::TComponent* component, vcl::Operation operation) {
  vcl::TComponent::Notification(component, operation);
  // The inner connection was freed elsewhere: everything tied to it is cleared, so the next
  // SetConnected rebuilds nothing but applies settings only if an inner connection is recreated.
  if (operation == vcl::Operation::Remove && component == inner_) {
    inner_ = nullptr;
    kit_ = nullptr;
    ado_ = nullptr;
    forwarded_ = false;
  }
}

}  // namespace xdb
