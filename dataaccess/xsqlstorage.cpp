/*
 * Keeps statement texts per dialect and pushes the matching text into the linked components.
 * DialectOf picks the dialect from the connection's server type, falling back to the component's
 * own. ListFor offsets an ORACLE index by 4 or 8 to reach the same kind of text in MSSQL or OTHER.
 * The setters link a component, ask for its destruction notice and apply its text, and RefreshSQL
 * reapplies all of them.
 */
#include "dataaccess/xsqlstorage.h"

#include "dataaccess/xcommand.h"
#include "dataaccess/xconnection.h"
#include "dataaccess/xquery.h"

namespace xdb {

std::string DialectOf(const TXDataSet& component) {
  const unsigned type = component.Connection() ? unsigned(component.Connection()->ServerType())
                                               : unsigned(component.ServerType());
  switch (type) {
    case xdtCR_Oracle: case xdtADO_Oracle: return "ORACLE";
    case xdtCR_MSSQL: case xdtADO_MSSQL: return "MSSQL";
    default: return "OTHER";
  }
}

const vcl::TStrings& TXSqlStorage::ListFor(Index oracle, const std::string& dialect) const {
  if (dialect == "ORACLE") return Lines(oracle);
  // E.g. kUpdateCmdORA (3) becomes kUpdateCmdMSSQL (7), or kUpdateCmdOTHER (11) for OTHER.
  if (dialect == "MSSQL") return Lines(Index(oracle + 4));
  return Lines(Index(oracle + 8));
}

void TXSqlStorage::ApplyQuery() { query_->SetSQL(ListFor(kSQLORACLE, DialectOf(*query_))); }

void TXSqlStorage::ApplyCommand(TXCommand* command, Index oracle) {
  // Commands take the joined text, while the query takes the list itself.
  command->SetSQL(ListFor(oracle, DialectOf(*command)).Text());
}

void TXSqlStorage::Unwatch(vcl::TComponent* component) {
  // A component still linked in another slot keeps its free notification, so a command used in two
  // slots is still unlinked when destroyed.
  if (component && component != query_ && component != insert_ && component != update_ && component != delete_)
    RemoveFreeNotification(component);
}

void TXSqlStorage::SetXQuery(TXQuery* query) {
  if (query == query_) return;
  TXQuery* old = query_;
  query_ = query;
  Unwatch(old);
  if (!query) return;
  FreeNotification(query);
  if (!Designing()) ApplyQuery();
}

void TXSqlStorage::SetCommand(TXCommand*& slot, TXCommand* command, Index oracle) {
  if (command == slot) return;
  TXCommand* old = slot;
  // The slot is updated before Unwatch, so the old command is not counted as still linked here.
  slot = command;
  Unwatch(old);
  if (!command) return;
  FreeNotification(command);
  if (!Designing()) ApplyCommand(command, oracle);
}

void TXSqlStorage::SetXCmdInsert(TXCommand* command) { SetCommand(insert_, command, kInsertCmdORA); }
void TXSqlStorage::SetXCmdUpdate(TXCommand* command) { SetCommand(update_, command, kUpdateCmdORA); }
void TXSqlStorage::SetXCmdDelete(TXCommand* command) { SetCommand(delete_, command, kDeleteCmdORA); }

void TXSqlStorage::RefreshSQL() {
  if (query_) ApplyQuery();
  if (delete_) ApplyCommand(delete_, kDeleteCmdORA);
  if (update_) ApplyCommand(update_, kUpdateCmdORA);
  if (insert_) ApplyCommand(insert_, kInsertCmdORA);
}

void TXSqlStorage::Dispatch(uint32_t message) {
  if (message == kRefreshSQLMessage) RefreshSQL();
}

void TXSqlStorage::Notification(vcl::TComponent* component, vcl::Operation operation) {
  vcl::TComponent::Notification(component, operation);
  if (operation != vcl::Operation::Remove) return;
  if (component == query_) query_ = nullptr;
  if (component == insert_) insert_ = nullptr;
  if (component == update_) update_ = nullptr;
  if (component == delete_) delete_ = nullptr;
}

}  // namespace xdb
