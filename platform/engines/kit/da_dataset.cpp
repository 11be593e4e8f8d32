/*
 * The kit query and stored procedure on top of the connection. Changing SQL closes the dataset,
 * refreshes text_ and rebuilds Params. Opening runs the statement through RunStatement in
 * InternalInitFieldDefs and builds field definitions from its columns, and InternalOpen moves the
 * fetched rows into records. Execute runs the statement first and sets pending_, so the Open that
 * follows reuses those rows instead of running the statement again.
 */
#include "platform/engines/kit/da_dataset.h"

#include "platform/engines/driver/reference.h"
#include "platform/engines/kit/da_sql.h"

namespace engines {

TCustomDADataSet::TCustomDADataSet(vcl::TComponent* owner) : vcl::TDataSet(owner) {
  sql_.OnChange = [this] { SqlChanged(); };
}

TCustomDADataSet::~TCustomDADataSet() {
  Close();
  SetMasterSource(nullptr);
  SetConnection(nullptr);
}

void TCustomDADataSet::SetConnection(TCustomDAConnection* connection) {
  // The old connection is left before ChangeReference swaps the pointer; the new one registers
  // this dataset only when the reference really changed.
  if (connection_ && connection != connection_) connection_->UnregisterDataSet(this);
  if (ChangeReference(this, connection_, connection) && connection_) connection_->RegisterDataSet(this);
}

void TCustomDADataSet::SetMasterSource(vcl::TDataSource* source) { ChangeReference(this, masterSource_, source); }

void TCustomDADataSet::Notification(vcl::TComponent* component, vcl::Operation operation) {
  vcl::TDataSet::Notification(component, operation);
  if (operation != vcl::Operation::Remove) return;
  if (component == connection_) connection_ = nullptr;
  if (component == masterSource_) masterSource_ = nullptr;
}

void TCustomDADataSet::SqlChanged() {
  Close();
  text_ = StatementText(sql_);
  if (paramCheck_) RebuildParams(params_, text_, markers_);
}

void TCustomDADataSet::SetParamCheck(bool value) {
  paramCheck_ = value;
  if (value) RebuildParams(params_, text_, markers_);
}

bool TCustomDADataSet::Run() {
  if (!connection_) DatabaseError("Conex\xE3o n\xE3o atribu\xED" "da");
  FillFromMaster(params_, masterSource_);
  if (!connection_->RunStatement(this, text_, params_, AutoCommit, result_)) return false;
  rowsAffected_ = result_.rowsAffected;
  if (AfterExecute) AfterExecute(this, true);
  return true;
}

void TCustomDADataSet::InternalInitFieldDefs() {
  vcl::TDataSet::InternalInitFieldDefs();
  if (!pending_) {
    // When Run returns false (OnError cleared fail), the dataset gets no field definitions.
    if (!Run()) {
      result_.Clear();
      return;
    }
  }
  pending_ = false;
  if (!result_.HasColumns()) DatabaseError("O comando n\xE3o retornou registros");
  for (const Column& c : result_.columns) AddFieldDef(vcl::TFieldDef{c.name, c.type, c.size, false});
}

void TCustomDADataSet::InternalOpen() {
  bool cancel = false;
  if (BeforeFetch) BeforeFetch(this, cancel);
  if (!cancel)
    for (auto& row : result_.rows) AppendRecord(std::move(row));
  result_.Clear();
  if (AfterFetch) AfterFetch(this);
}

void TCustomDADataSet::InternalClose() {
  result_.Clear();
  pending_ = false;
}

void TCustomDADataSet::Execute() {
  Close();
  if (!Run()) return;
  // A statement without columns, such as an UPDATE, leaves the dataset closed.
  if (result_.HasColumns()) {
    pending_ = true;  // the rows are here already: open on them
    Open();
  } else {
    result_.Clear();
  }
}

void TCustomDAStoredProc::SetStoredProcName(const std::string& name) {
  procName_ = name;
}

void TCustomDAStoredProc::ExecProc() {
  std::string call = "CALL " + procName_ + "(";
  for (int i = 0; i < Params().Count(); ++i) call += (i ? ", :" : ":") + Params()[i].Name();
  call += ")";
  // SetText fires the change handler, which rebuilds Params from the call's markers; the saved
  // list puts the caller's values back.
  vcl::TParams keep = Params();
  SQL().SetText(call);  // rebuilds Params from the call: put the values back
  Params() = keep;
  Execute();
}

}  // namespace engines
