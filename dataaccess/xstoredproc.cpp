/*
 * Wraps a stored procedure component for the engine matching the connection's server type. The
 * procedure name and parameters live on the wrapper, and PushState copies them into the inner
 * component. CreateInnerComponent swaps the inner component when the type changes.
 * BindInnerComponent, run from Loaded, matches the type to the connection and hands over the
 * engine's connection. While the owner is loading, both skip their work, so the inner component
 * reflects the connection only after Loaded.
 */
#include "dataaccess/xstoredproc.h"

#include "dataaccess/xconnection.h"
#include "platform/engines/mssql/ms.h"
#include "platform/engines/oracle/ora.h"

namespace xdb {

TXStoredProc::TXStoredProc(vcl::TComponent* owner) : TXDataSet(owner) {
  serverType_ = ServerTypeFor({});
  CreateInnerComponent(serverType_);
}

TXStoredProc::~TXStoredProc() { DestroyInnerProc(); }

void TXStoredProc::DestroyInnerProc() {
  vcl::TDataSet* proc = proc_;
  proc_ = nullptr;
  delete proc;
}

void TXStoredProc::SetStoredProcName(const std::string& name) {
  procName_ = name;
  // While loading, the name is only stored; Loaded reaches PushState through BindInnerComponent.
  if (proc_ && !Loading()) PushState();
}

void TXStoredProc::PushState() {
  vcl::TParams* inner = nullptr;
  if (auto* kit = dynamic_cast<engines::TCustomDAStoredProc*>(proc_)) {
    kit->SetStoredProcName(procName_);
    inner = &kit->Params();
    inner->Assign(params_);
  } else if (auto* ado = dynamic_cast<engines::TADOStoredProc*>(proc_)) {
    inner = &ado->Parameters();
    inner->Assign(params_);
    ado->SetProcedureName(procName_);
  }
  if (inner)  // values are sent, never read back
    for (int i = 0; i < inner->Count(); ++i) (*inner)[i].SetParamType(vcl::ptInput);
}

void TXStoredProc::ExecProc() {
  // Name and parameters are copied at every call, so changes made after binding still reach the
  // engine.
  PushState();
  if (auto* kit = dynamic_cast<engines::TCustomDAStoredProc*>(proc_))
    kit->ExecProc();
  else if (auto* ado = dynamic_cast<engines::TADOStoredProc*>(proc_))
    ado->ExecProc();
}

void TXStoredProc::CreateInnerComponent(TXDBType type) {
  // During loading the current inner component is kept; BindInnerComponent creates the right one
  // afterwards.
  if (Loading()) return;
  DestroyInnerProc();
  switch (type) {
    case xdtCR_Oracle: proc_ = new engines::TOraStoredProc(this); break;
    case xdtCR_MSSQL: proc_ = new engines::TMSStoredProc(this); break;
    // Any type other than the two kits falls back to the ADO procedure.
    default: proc_ = new TXADOStoredProc(this); break;
  }
  serverType_ = type;
  proc_->SetName("StoredProc");
}

void TXStoredProc::FreeInnerComponent() { DestroyInnerProc(); }

void TXStoredProc::BindInnerComponent() {
  if (Loading()) return;
  if (TXConnection* connection = Connection()) {
    // The inner component is rebuilt only when the connection's type differs from the one it was
    // made for.
    if (connection->ServerType() != serverType_) CreateInnerComponent(connection->ServerType());
    if (auto* kit = dynamic_cast<engines::TCustomDAStoredProc*>(proc_))
      kit->SetConnection(connection->KitConnection());
    else if (auto* ado = dynamic_cast<engines::TADOStoredProc*>(proc_))
      ado->SetConnection(connection->ADOConnection());
  }
  if (proc_) PushState();
}

void TXStoredProc::Loaded() {
  TXDataSet::Loaded();
  BindInnerComponent();
}

void TXStoredProc::Notification(vcl::TComponent* component, vcl::Operation operation) {
  TXDataSet::Notification(component, operation);
  // A removed inner component leaves proc_ null; the casts in PushState and ExecProc then fail,
  // and both do nothing.
  if (operation == vcl::Operation::Remove && component == proc_) proc_ = nullptr;
}

}  // namespace xdb
