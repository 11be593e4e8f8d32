// TXConnection: the company database on a data module. It creates and owns the connection of the
// engine that the site configuration names for the calling thread (the Oracle kit's session, the SQL
// Server kit's connection or an ADO connection), forwards its properties and events, and rebuilds it
// -- and every component attached to it -- when the server type changes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dataaccess/xservertype.h"
#include "platform/engines/ado/ado.h"
#include "platform/engines/mssql/ms.h"
#include "platform/engines/oracle/ora.h"
#include "platform/vcl/component.h"
#include "platform/vcl/dataset.h"

namespace xdb {

class TXConnection;
class TXDataSet;

// The SQL Server kit's connection as the layer creates it.
class TXMSConnection : public engines::TMSConnection {
 public:
  using engines::TMSConnection::TMSConnection;
  std::string ClassName() const override { return "TXMSConnection"; }
};

// Sender and error as the engine raised them (kits: the connection and its EDAError; ADO: this
// TXConnection and the ADO error object). A handler that clears `fail` keeps a kit from raising.
using TXConnectionErrorEvent = std::function<void(vcl::TObject* sender, vcl::TObject* error, bool& fail)>;
using TCommitCompleteEvent =
    std::function<void(TXConnection* connection, engines::ADOError* error, engines::TEventStatus& status)>;

class TXConnection : public vcl::TComponent {
 public:
  // Takes the server type of the calling thread's entry and creates the inner connection.
  explicit TXConnection(vcl::TComponent* owner = nullptr);
  ~TXConnection() override;
  std::string ClassName() const override { return "TXConnection"; }

  // Setting Connected on a connection whose settings were never applied applies them first.
  bool Connected() const;
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // Kept values, passed on to the inner connection (ConnectString: ignored while loading; Password,
  // Server, UserName: kits only; Database: the SQL Server kit only). Reads come from the inner
  // connection where it has the property, refreshing the kept value.
  std::string ConnectString() const;
  void SetConnectString(const std::string& value);
  std::string Password() const;  // never logged
  void SetPassword(const std::string& value);
  std::string Server() const;
  void SetServer(const std::string& value);
  std::string UserName() const;
  void SetUserName(const std::string& value);
  std::string Database() const;
  void SetDatabase(const std::string& value);

  TXDBType ServerType() const { return serverType_; }
  // Takes effect in design mode only: reconnecting on the new engine happens at the next Connected.
  void SetServerType(TXDBType type);
  // Brings the engine in line with the entry (empty: the calling thread's). Another server type
  // rebuilds the inner connection and every attached component, and reconnects without BeforeConnect
  // when the connection was meant to be connected.
  void SelectServerType(const std::string& entryKey = {});

  bool InTransaction() const;
  void Rollback();
  // The engine datasets registered with the inner connection (the inner queries), not the layer's.
  int DataSetCount() const;
  vcl::TDataSet* DataSets(int index) const;

  // Called by TXDataSet::SetConnection only.
  void AttachComponent(TXDataSet* component);
  void DetachComponent(TXDataSet* component);
  int AttachedCount() const { return int(attached_.size()); }
  TXDataSet* Attached(int index) const { return attached_.at(size_t(index)); }

  // The engine's connection: one of the three below is non-null while an inner connection exists.
  vcl::TComponent* InnerConnection() const { return inner_; }
  engines::TCustomDAConnection* KitConnection() const { return kit_; }
  engines::TOraSession* OraSession() const;
  TXMSConnection* MSConnection() const;
  engines::TADOConnection* ADOConnection() const { return ado_; }

  void Loaded() override;

  vcl::TNotifyEvent AfterConnect, AfterDisconnect, BeforeConnect, BeforeDisconnect;  // Sender: inner
  TXConnectionErrorEvent OnError;
  TCommitCompleteEvent OnCommitComplete;  // ADO only

 protected:
  void Notification(vcl::TComponent* component, vcl::Operation operation) override;

 private:
  void CreateInnerConnection();
  void DestroyInnerConnection();
  void ApplyConnectionSettings();
  void InstallForwarders();

  std::vector<TXDataSet*> attached_;
  vcl::TComponent* inner_ = nullptr;
  // inner_ as the kit's or as ADO's connection (one of them, or neither), asked on every call.
  engines::TCustomDAConnection* kit_ = nullptr;
  engines::TADOConnection* ado_ = nullptr;
  bool forwarded_ = false;  // the inner connection has the event forwarders (settings applied)
  TXDBType serverType_;
  mutable bool requestedConnected_ = false;
  mutable std::string connectString_;
  bool pooling_ = false;
  mutable std::string database_;
  int32_t maxPoolSize_ = 100;
  int32_t minPoolSize_ = 0;
  mutable std::string userName_, server_, password_;
  bool destroying_ = false;
};

}  // namespace xdb
