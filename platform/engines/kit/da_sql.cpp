/*
 * Runs a statement that returns no rows through its connection. Every edit of the SQL text goes
 * through SqlChanged, which drops the preparation and, when ParamCheck is on, rebuilds Params from
 * the statement's markers. Prepare and Execute both need a connection.
 */
#include "platform/engines/kit/da_sql.h"

#include "platform/engines/driver/reference.h"

namespace engines {

TCustomDASQL::TCustomDASQL(vcl::TComponent* owner) : vcl::TComponent(owner) {
  // Hooking OnChange here is what makes each edit of SQL() reach SqlChanged.
  sql_.OnChange = [this] { SqlChanged(); };
}

void TCustomDASQL::SqlChanged() {
  prepared_ = false;
  if (paramCheck_) RebuildParams(params_, StatementText(sql_), markers_);
}

void TCustomDASQL::SetParamCheck(bool value) {
  paramCheck_ = value;
  // Switching ParamCheck off leaves Params as they are; switching it on rebuilds them at once.
  if (value) RebuildParams(params_, StatementText(sql_), markers_);
}

void TCustomDASQL::SetConnection(TCustomDAConnection* connection) {
  // The preparation belongs to the old connection, so it is dropped only when ChangeReference
  // reports a change.
  if (ChangeReference(this, connection_, connection)) prepared_ = false;
}

void TCustomDASQL::Notification(vcl::TComponent* component, vcl::Operation operation) {
  vcl::TComponent::Notification(component, operation);
  if (operation == vcl::Operation::Remove && component == connection_) connection_ = nullptr;
}

void TCustomDASQL::Prepare() {
  if (!connection_) throw EDAError("Conex\xE3o n\xE3o atribu\xED" "da", "", this);
  connection_->PrepareStatement(this, StatementText(sql_));
  prepared_ = true;
}

void TCustomDASQL::Execute() {
  if (!connection_) throw EDAError("Conex\xE3o n\xE3o atribu\xED" "da", "", this);
  ResultSet result;
  // On a false result the method returns without updating RowsAffected or calling AfterExecute.
  if (!connection_->RunStatement(this, StatementText(sql_), params_, AutoCommit, result)) return;
  rowsAffected_ = result.rowsAffected;
  if (AfterExecute) AfterExecute(this, true);
}

}  // namespace engines
