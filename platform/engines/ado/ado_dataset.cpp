/*
 * The dataset keeps its text twice: the source text with :NAME markers, from which Parameters is
 * rebuilt when ParamCheck is on, and the handle's text with "?" markers, which the driver runs.
 * Opening calls InternalInitFieldDefs, which runs the statement and defines the fields from its
 * columns; InternalOpen then moves the rows into records. Queries, stored procedures and commands
 * all reach TADOConnection::Execute, and the stored procedure builds its CALL text from the
 * parameter count. The connection reference and the connection's registration list are kept in
 * step.
 */
#include "platform/engines/ado/ado.h"
#include "platform/engines/driver/params.h"
#include "platform/engines/driver/reference.h"
#include "platform/engines/sql/dialect.h"

namespace engines {

TCustomADODataSet::TCustomADODataSet(vcl::TComponent* owner) : vcl::TDataSet(owner) {}

TCustomADODataSet::~TCustomADODataSet() {
  Close();
  SetDataSource(nullptr);
  // Dropping the connection unregisters this dataset, so the connection never lists a freed
  // dataset.
  SetConnection(nullptr);
}

void TCustomADODataSet::SetConnection(TADOConnection* connection) {
  // The old connection is unregistered only on a real change; Register runs only when
  // ChangeReference returns true and the new connection is non-null.
  if (connection_ && connection != connection_) connection_->Unregister(this);
  if (ChangeReference(this, connection_, connection) && connection_) connection_->Register(this);
}

void TCustomADODataSet::SetDataSource(vcl::TDataSource* source) { ChangeReference(this, dataSource_, source); }

void TCustomADODataSet::Notification(vcl::TComponent* component, vcl::Operation operation) {
  vcl::TDataSet::Notification(component, operation);
  if (operation != vcl::Operation::Remove) return;
  if (component == connection_) connection_ = nullptr;
  if (component == dataSource_) dataSource_ = nullptr;
}

void TCustomADODataSet::SetCommandText(const std::string& text) {
  // Closed first, since the open records and fields belong to the previous text.
  Close();
  sourceText_ = text;
  command_.SetCommandText(sql::QuestionMarkers(text));
  // Parameters are rebuilt from the original text, where the names are; with ParamCheck off the
  // existing Parameters are kept as they are.
  if (paramCheck_) RebuildParams(parameters_, text, markers_);
}

void TCustomADODataSet::Run() {
  if (!connection_) DatabaseError("Conex\xE3o n\xE3o atribu\xED" "da");
  // Filled on each run, so the master's current record supplies the values.
  FillFromMaster(parameters_, dataSource_);
  connection_->Execute(command_, parameters_, recordset_, CursorType, LockType);
}

void TCustomADODataSet::InternalInitFieldDefs() {
  vcl::TDataSet::InternalInitFieldDefs();
  Run();
  // A statement without columns, such as an UPDATE, cannot open as a dataset.
  if (!recordset_.rows.HasColumns()) DatabaseError("O comando n\xE3o retornou registros");
  for (Column& c : recordset_.rows.columns) {
    // The column type itself is changed, so InternalOpen also skips the currency conversion for
    // it.
    if (c.type == vcl::ftBCD && !EnableBCD) c.type = vcl::ftFloat;
    AddFieldDef(vcl::TFieldDef{c.name, c.type, c.size, false});
  }
}

void TCustomADODataSet::InternalOpen() {
  const auto& columns = recordset_.rows.columns;
  for (auto& row : recordset_.rows.rows) {
    for (size_t c = 0; c < columns.size(); ++c)
      if (columns[c].type == vcl::ftBCD && !row[c].IsNull()) row[c] = vcl::Variant(row[c].AsCurrency());
    AppendRecord(std::move(row));
  }
  // The row vectors have been moved into records, so the leftovers are dropped.
  recordset_.rows.rows.clear();
}

void TCustomADODataSet::InternalClose() { recordset_.rows.Clear(); }

TADOQuery::TADOQuery(vcl::TComponent* owner) : TCustomADODataSet(owner) {
  // Any change to the SQL lines resets the command text, which closes the dataset.
  sql_.OnChange = [this] { SetCommandText(StatementText(sql_)); };
}

int TADOQuery::ExecSQL() {
  Close();
  Run();
  // Read before InternalClose resets the count to -1.
  int affected = int(Recordset().rows.rowsAffected);
  InternalClose();
  return affected;
}

void TADOStoredProc::SetProcedureName(const std::string& name) {
  Close();
  procedureName_ = name;
}

void TADOStoredProc::ExecProc() {
  std::string call = "{CALL " + procedureName_ + "(";
  // With three parameters the text is "{CALL name(?, ?, ?)}", and with none "{CALL name()}";
  // Parameters is not rebuilt.
  for (int i = 0; i < Parameters().Count(); ++i) call += i ? ", ?" : "?";
  Command().SetCommandText(call + ")}");
  Run();
  // Any rows the call returned are discarded.
  InternalClose();
}

void TADOCommand::SetConnection(TADOConnection* connection) {
  if (connection_ && connection != connection_) connection_->Unregister(this);
  if (ChangeReference(this, connection_, connection) && connection_) connection_->Register(this);
}

void TADOCommand::Notification(vcl::TComponent* component, vcl::Operation operation) {
  vcl::TComponent::Notification(component, operation);
  if (operation == vcl::Operation::Remove && component == connection_) connection_ = nullptr;
}

void TADOCommand::SetCommandText(const std::string& text) {
  commandText_ = text;
  command_.SetCommandText(sql::QuestionMarkers(text));
  if (paramCheck_) RebuildParams(parameters_, text, markers_);
}

std::shared_ptr<ADORecordset> TADOCommand::Execute() {
  if (!connection_) throw EADOError("Conex\xE3o n\xE3o atribu\xED" "da");
  // Each call gets its own recordset, owned jointly with the caller, and runs with the default
  // cursor and lock types.
  auto recordset = std::make_shared<ADORecordset>();
  connection_->Execute(command_, parameters_, *recordset);
  rowsAffected_ = int(recordset->rows.rowsAffected);
  return recordset;
}

}  // namespace engines
