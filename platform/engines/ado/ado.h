// The ADO components over unixODBC: connection, query, command and stored procedure. The connection
// string is an ODBC connection string handed to the driver manager as it stands; statements go to the
// driver unchanged except that :NAME markers become "?", with the parameters bound in marker order.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engines/driver/driver.h"
#include "platform/engines/driver/params.h"
#include "platform/vcl/component.h"
#include "platform/vcl/dataset.h"
#include "platform/vcl/datasource.h"
#include "platform/vcl/param.h"

namespace engines {

class TADOConnection;
class TADOCommand;
class TCustomADODataSet;

enum TEventStatus { esOK, esErrorsOccured, esCantDeny, esCancel, esUnwantedEvent };
enum TCursorLocation { clUseServer, clUseClient };
enum TCursorType { ctUnspecified, ctOpenForwardOnly, ctKeyset, ctDynamic, ctStatic };
enum TADOLockType { ltUnspecified, ltReadOnly, ltPessimistic, ltOptimistic, ltBatchOptimistic };
enum TCommandType { cmdUnknown, cmdText, cmdTable, cmdStoredProc, cmdFile, cmdTableDirect };
using TExecuteOptions = uint32_t;

// ADO parameters are the platform's; their ParamType is the ADO direction, value for value
// (unknown, input, output, input-output, return value).
using TParameter = vcl::TParam;
using TParameters = vcl::TParams;

// The engine's error object of a failed operation.
class ADOError : public vcl::TObject {
 public:
  ADOError(std::string description, std::string sqlState) : description_(std::move(description)), sqlState_(std::move(sqlState)) {}
  std::string ClassName() const override { return "Error"; }
  const std::string& Description() const { return description_; }  // the driver's message, unchanged
  const std::string& SQLState() const { return sqlState_; }

 private:
  std::string description_, sqlState_;
};

// The failure raised by the ADO components; its message is the error's description.
class EADOError : public vcl::EDatabaseError {
 public:
  using vcl::EDatabaseError::EDatabaseError;
  std::string ClassName() const override { return "EOleException"; }
};

// The engine command object behind each ADO command and dataset: the text it runs.
class ADOCommandHandle : public vcl::TObject {
 public:
  std::string ClassName() const override { return "Command"; }
  const std::string& CommandText() const { return commandText_; }
  void SetCommandText(std::string text) { commandText_ = std::move(text); }

 private:
  std::string commandText_;
};

// The engine recordset a statement produced (rows and columns), as the notifications hand it over.
class ADORecordset : public vcl::TObject {
 public:
  std::string ClassName() const override { return "Recordset"; }
  ResultSet rows;
};

using TConnectCompleteEvent = std::function<void(TADOConnection* connection, ADOError* error, TEventStatus& status)>;
using TWillExecuteEvent = std::function<void(TADOConnection* connection, std::string& commandText,
                                             TCursorType& cursorType, TADOLockType& lockType,
                                             TCommandType& commandType, TExecuteOptions& options,
                                             TEventStatus& status, ADOCommandHandle* command,
                                             ADORecordset* recordset)>;
using TExecuteCompleteEvent = std::function<void(TADOConnection* connection, int recordsAffected, ADOError* error,
                                                 TEventStatus& status, ADOCommandHandle* command,
                                                 ADORecordset* recordset)>;
using TTransCompleteEvent = std::function<void(TADOConnection* connection, ADOError* error, TEventStatus& status)>;

class TADOConnection : public vcl::TComponent {
 public:
  explicit TADOConnection(vcl::TComponent* owner = nullptr);
  ~TADOConnection() override;
  std::string ClassName() const override { return "TADOConnection"; }

  // ODBC connection string, e.g. "Driver=SQLite3;Database=/path/x.db".
  const std::u16string& ConnectionString() const { return connectionString_; }
  void SetConnectionString(const std::u16string& text) { connectionString_ = text; }
  bool LoginPrompt = true;  // kept as set; nobody is asked

  bool Connected() const;
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // One transaction level: BeginTrans starts it (returns 1), CommitTrans / RollbackTrans end it.
  int BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  bool InTransaction() const { return transactionLevel_ > 0; }
  int TransactionLevel() const { return transactionLevel_; }

  // Stand-alone commands and datasets whose connection this is, in registration order.
  int CommandCount() const { return int(commands_.size()); }
  TADOCommand* Commands(int index) const { return commands_.at(size_t(index)); }
  int DataSetCount() const { return int(dataSets_.size()); }
  TCustomADODataSet* DataSets(int index) const { return dataSets_.at(size_t(index)); }

  vcl::TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
  TConnectCompleteEvent OnConnectComplete;
  TWillExecuteEvent OnWillExecute;
  TExecuteCompleteEvent OnExecuteComplete;
  TTransCompleteEvent OnBeginTransComplete, OnCommitTransComplete, OnRollbackTransComplete;

  // ---- for the ADO components ----
  // Runs the handle's text (markers already "?") with `params` in marker order, raising the
  // notifications around it; a failure raises EADOError.
  void Execute(ADOCommandHandle& command, const vcl::TParams& params, ADORecordset& out,
               TCursorType cursorType = ctUnspecified, TADOLockType lockType = ltUnspecified);
  void Register(TADOCommand* command);
  void Unregister(TADOCommand* command);
  void Register(TCustomADODataSet* dataSet);
  void Unregister(TCustomADODataSet* dataSet);

 protected:
  void Notification(vcl::TComponent* component, vcl::Operation operation) override;

 private:
  void Transaction(Status (Driver::*operation)(), const TTransCompleteEvent& event, int newLevel);
  // "A conexão está fechada", with the driver's message of the last failed connect when there was
  // one: a statement on a connection that could not open says why it could not.
  std::string ClosedMessage() const;
  std::u16string connectionString_;
  std::unique_ptr<Driver> driver_;
  int transactionLevel_ = 0;
  std::string lastConnectError_;  // of the last connect, empty once one succeeds
  std::vector<TADOCommand*> commands_;
  std::vector<TCustomADODataSet*> dataSets_;
};

// A dataset whose records are the rows of its command text.
class TCustomADODataSet : public vcl::TDataSet {
 public:
  explicit TCustomADODataSet(vcl::TComponent* owner = nullptr);
  ~TCustomADODataSet() override;
  std::string ClassName() const override { return "TCustomADODataSet"; }

  TADOConnection* Connection() const { return connection_; }
  void SetConnection(TADOConnection* connection);
  TParameters& Parameters() { return parameters_; }
  bool ParamCheck() const { return paramCheck_; }
  void SetParamCheck(bool value) { paramCheck_ = value; }
  TADOLockType LockType = ltOptimistic;
  TCursorType CursorType = ctKeyset;
  TCursorLocation CursorLocation = clUseClient;
  bool EnableBCD = true;  // numeric columns as BCD fields; off -> float fields
  // Master dataset: parameters without a value take the master's current field of the same name.
  vcl::TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(vcl::TDataSource* source);
  // The engine command this dataset runs.
  ADOCommandHandle& Command() { return command_; }
  const ADORecordset& Recordset() const { return recordset_; }

 protected:
  // Sets the text the dataset runs (markers turned into "?"), rebuilding Parameters when ParamCheck.
  void SetCommandText(const std::string& text);
  const std::string& SourceText() const { return sourceText_; }
  void InternalInitFieldDefs() override;
  void InternalOpen() override;
  void InternalClose() override;
  void Notification(vcl::TComponent* component, vcl::Operation operation) override;
  void Run();

 private:
  TADOConnection* connection_ = nullptr;
  TParameters parameters_;
  StatementMarkers markers_;
  bool paramCheck_ = true;
  vcl::TDataSource* dataSource_ = nullptr;
  ADOCommandHandle command_;
  ADORecordset recordset_;
  std::string sourceText_;
};

class TADOQuery : public TCustomADODataSet {
 public:
  explicit TADOQuery(vcl::TComponent* owner = nullptr);
  std::string ClassName() const override { return "TADOQuery"; }
  vcl::TStrings& SQL() { return sql_; }
  const vcl::TStrings& SQL() const { return sql_; }
  int ExecSQL();  // runs the statement without opening; returns the rows affected

 private:
  vcl::TStrings sql_;
};

class TADOStoredProc : public TCustomADODataSet {
 public:
  using TCustomADODataSet::TCustomADODataSet;
  std::string ClassName() const override { return "TADOStoredProc"; }
  const std::string& ProcedureName() const { return procedureName_; }
  // Runs "{CALL name(?, ...)}" with one marker per parameter.
  void SetProcedureName(const std::string& name);
  void ExecProc();

 private:
  std::string procedureName_;
};

class TADOCommand : public vcl::TComponent {
 public:
  explicit TADOCommand(vcl::TComponent* owner = nullptr) : vcl::TComponent(owner) {}
  ~TADOCommand() override { SetConnection(nullptr); }
  std::string ClassName() const override { return "TADOCommand"; }

  TADOConnection* Connection() const { return connection_; }
  void SetConnection(TADOConnection* connection);
  // Setting the text rebuilds Parameters from its markers when ParamCheck is on.
  const std::string& CommandText() const { return commandText_; }
  void SetCommandText(const std::string& text);
  TParameters& Parameters() { return parameters_; }
  bool ParamCheck() const { return paramCheck_; }
  void SetParamCheck(bool value) { paramCheck_ = value; }
  TCommandType CommandType = cmdText;
  // Runs the command; the recordset it produced (possibly without columns) is returned.
  std::shared_ptr<ADORecordset> Execute();
  int RowsAffected() const { return rowsAffected_; }
  ADOCommandHandle& CommandObject() { return command_; }

 protected:
  void Notification(vcl::TComponent* component, vcl::Operation operation) override;

 private:
  TADOConnection* connection_ = nullptr;
  std::string commandText_;
  TParameters parameters_;
  StatementMarkers markers_;
  bool paramCheck_ = true;
  ADOCommandHandle command_;
  int rowsAffected_ = -1;
};

}  // namespace engines
