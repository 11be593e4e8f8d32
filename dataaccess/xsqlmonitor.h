// TXSQLMonitor: the statement activity of whichever engine serves a connection, as one stream of
// OnSQL(Sender, Text, Flag) events. Under the kits the kit's own monitor, bound to the connection's
// kit connection, produces them; under ADO the monitor builds them from three notifications of the
// ADO connection, with a listing of the parameter values.
#pragma once
#include <memory>
#include <string>

#include "dataaccess/xdataset.h"
#include "platform/engines/ado/ado.h"
#include "platform/engines/kit/da_monitor.h"

namespace xdb {

using engines::TDATraceFlag;
using engines::TOnSQLEvent;  // (Sender, Text, Flag); Sender may be none

class TXSQLMonitor : public TXDataSet {
 public:
  // Takes the server type of the calling thread's entry and creates the inner monitor at once.
  explicit TXSQLMonitor(vcl::TComponent* owner = nullptr);
  ~TXSQLMonitor() override;
  std::string ClassName() const override { return "TXSQLMonitor"; }

  // The kit's monitor ("SQLMonitor"); none under ADO.
  engines::TCustomDASQLMonitor* Monitor() const { return monitor_; }

  TOnSQLEvent OnSQL;

  // Rebuilds the inner monitor even for an unchanged type (not while loading).
  void CreateInnerComponent(TXDBType type) override;
  void FreeInnerComponent() override;
  // Follows the connection's type; on an ADO connection takes over its connect-complete,
  // will-execute and execute-complete notifications, on a kit connection binds the kit's monitor.
  void BindInnerComponent() override;
  void Loaded() override;

 protected:
  void Notification(vcl::TComponent* component, vcl::Operation operation) override;

 private:
  void DestroyInnerMonitor();
  void Raise(vcl::TObject* sender, const std::string& text, TDATraceFlag flag);
  void ConnectComplete(engines::TADOConnection* connection, engines::ADOError* error, engines::TEventStatus status);
  void ExecuteEvent(engines::TADOConnection* connection, const std::string& commandText,
                    engines::ADOCommandHandle* command, engines::ADOError* error, engines::TEventStatus status,
                    TDATraceFlag flag);

  engines::TCustomDASQLMonitor* monitor_ = nullptr;
  // The ADO notifications reach the monitor through this cell, emptied when the monitor goes, so a
  // connection that outlives its monitor calls nobody.
  std::shared_ptr<TXSQLMonitor*> self_;
};

// ---- the pieces of the ADO events ----

// The layer's inner component that owns the engine command handle: a stand-alone command registered
// with the connection, else a TXADOQuery or TXADOStoredProc registered with it; none when not found.
vcl::TComponent* OriginatingComponent(engines::TADOConnection& connection, const engines::ADOCommandHandle* command);

// "Parametros: " CR LF, then "   No.: <n>[ (type)] - Nome: <name> - Valor: <value|NULL>" CR LF per
// parameter of the layer component that owns `sender`; empty without a sender, without "?" in the
// text, or when that component has no parameters. Types are listed for stored procedures only.
std::string ParameterListing(const vcl::TComponent* sender, const std::string& text);

// An ODBC connection string with the values of its password items (Password, PWD) left out.
std::string ConnectionStringWithoutPassword(const std::string& connectionString);

}  // namespace xdb
