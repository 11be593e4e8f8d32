/*
 * Runs statements without a result set through an inner engine command, chosen by server type:
 * TOraSQL for the Oracle kit, TMSSQL for the SQL Server kit, TADOCommand otherwise. The wrapper
 * keeps its own statement text, parameter list and ParamCheck flag. Getters refresh these from the
 * inner command, and setters write both. While the wrapper is loading, creating and binding the
 * inner command are skipped. Loaded and a connection's attachment rebuild the command for the
 * connection's engine and copy the kept state into it. Execute matches parameters just before it
 * runs.
 */
#include "dataaccess/xcommand.h"

#include "dataaccess/xconnection.h"
#include "dataaccess/xparams.h"
#include "platform/engines/driver/params.h"
#include "platform/engines/mssql/ms.h"
#include "platform/engines/oracle/ora.h"

namespace xdb {

TXCommand::TXCommand(vcl::TComponent* owner) : TXDataSet(owner) {
  // Every change to the kept text is pushed to the inner command; the destructor clears the
  // handler after the inner command is gone.
  sql_.OnChange = [this] { SqlChanged(); };
  serverType_ = ServerTypeFor({});
  CreateInnerComponent(serverType_);
}

TXCommand::~TXCommand() {
  DestroyInnerCommand();
  sql_.OnChange = nullptr;
}

// command_ is cleared before the delete, so Kit() and Ado() find no command while it is being
// freed, and the removal notification has nothing to clear.
void TXCommand::DestroyInnerCommand() {
  vcl::TComponent* command = command_;
  command_ = nullptr;
  delete command;
}

vcl::TStrings& TXCommand::SQL() {
  if (auto* kit = Kit())
    sql_.Assign(kit->SQL());
  else if (auto* ado = Ado())
    sql_.SetText(ado->CommandText());
  return sql_;
}

void TXCommand::SetSQL(const vcl::TStrings& lines) {
  sql_.Assign(lines);
  if (auto* kit = Kit())
    kit->SQL().Assign(sql_);
  else if (auto* ado = Ado())
    ado->SetCommandText(engines::StatementText(sql_));
}

void TXCommand::SetSQL(const std::string& text) {
  vcl::TStrings lines;
  lines.SetText(text);
  SetSQL(lines);
}

// paramCheck_ is mutable so this const getter can cache the inner command's current flag.
bool TXCommand::ParamCheck() const {
  if (auto* kit = Kit())
    paramCheck_ = kit->ParamCheck();
  else if (auto* ado = Ado())
    paramCheck_ = ado->ParamCheck();
  return paramCheck_;
}

void TXCommand::SetParamCheck(bool value) {
  paramCheck_ = value;
  if (auto* kit = Kit())
    kit->SetParamCheck(value);
  else if (auto* ado = Ado())
    ado->SetParamCheck(value);
}

// Under ADO the command gets the text without the list's final line break, as an ADO query gets its
// own: the monitor and the error logs show both kinds of statement alike.
void TXCommand::SqlChanged() {
  if (auto* kit = Kit())
    kit->SQL().Assign(sql_);
  else if (auto* ado = Ado())
    ado->SetCommandText(engines::StatementText(sql_));
  if (!Loading()) SyncParams();
}

void TXCommand::SyncParams() {
  if (auto* kit = Kit()) {
    kit->SQL().Assign(sql_);
    // The SQL Server kit is matched with leading '@' ignored; the Oracle kit is not.
    const bool oracle = serverType_ == xdtCR_Oracle;
    MatchParams(params_, kit->Params(),
                {oracle ? ParamEngine::OracleKit : ParamEngine::MSSQLKit, /*firstOnly=*/true,
                 /*ignoreLeadingAt=*/!oracle});
  } else if (auto* ado = Ado()) {
    ado->SetCommandText(engines::StatementText(sql_));
    MatchParams(params_, ado->Parameters(), {ParamEngine::ADO, /*firstOnly=*/true});
  }
}

void TXCommand::Execute() {
  SyncParams();
  if (auto* ado = Ado()) {
    ado->Execute();  // the recordset it hands back is not read
  } else if (auto* kit = Kit()) {
    // Only the SQL Server kit is prepared before each execution.
    if (serverType_ == xdtCR_MSSQL) kit->Prepare();
    kit->Execute();
  }
}

void TXCommand::CreateInnerComponent(TXDBType type) {
  // While loading, no command is rebuilt; the one made in the constructor stays until Loaded
  // binds.
  if (Loading()) return;
  DestroyInnerCommand();
  switch (type) {
    case xdtCR_Oracle: {
      auto* command = new engines::TOraSQL(this);
      // Oracle kit commands commit each statement themselves.
      command->AutoCommit = true;
      command_ = command;
      break;
    }
    case xdtCR_MSSQL: command_ = new engines::TMSSQL(this); break;
    default: command_ = new engines::TADOCommand(this); break;
  }
  serverType_ = type;
  command_->SetName("Command");
}

void TXCommand::FreeInnerComponent() { DestroyInnerCommand(); }

void TXCommand::BindInnerComponent() {
  if (Loading()) return;
  if (TXConnection* connection = Connection()) {
    // A changed engine rebuilds the command, which loses the old one's state; the copies below
    // restore text, parameters and ParamCheck into it.
    if (connection->ServerType() != serverType_) CreateInnerComponent(connection->ServerType());
    if (auto* kit = Kit())
      kit->SetConnection(connection->KitConnection());
    else if (auto* ado = Ado())
      ado->SetConnection(connection->ADOConnection());
  }
  if (auto* ado = Ado()) {
    ado->SetCommandText(engines::StatementText(sql_));
    ado->Parameters().Assign(params_);
    ado->SetParamCheck(paramCheck_);
  } else if (auto* kit = Kit()) {
    kit->SQL().Assign(sql_);
    kit->Params().Assign(params_);
    kit->SetParamCheck(paramCheck_);
    // The forwarder reads AfterExecute when the event fires, so a handler assigned later is still
    // called.
    kit->AfterExecute = [this](vcl::TObject* sender, bool result) {
      if (AfterExecute) AfterExecute(sender, result);
    };
  }
}

void TXCommand::Loaded() {
  TXDataSet::Loaded();
  BindInnerComponent();
}

void TXCommand::Notification(vcl::TComponent* component, vcl::Operation operation) {
  TXDataSet::Notification(component, operation);
  if (operation == vcl::Operation::Remove && component == command_) command_ = nullptr;
}

}  // namespace xdb
