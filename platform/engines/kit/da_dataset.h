// The kits' query: a dataset whose records are the rows of its SQL statement, run on its connection
// with its parameters bound (parameters come from the statement's :NAME markers, one per marker).
// All rows are fetched when it opens. Records can't be edited (CanModify is false).
#pragma once
#include <functional>
#include <string>

#include "platform/engines/driver/params.h"
#include "platform/engines/kit/da_connection.h"
#include "platform/vcl/component.h"
#include "platform/vcl/dataset.h"
#include "platform/vcl/datasource.h"
#include "platform/vcl/param.h"

namespace engines {

enum TUpdateKind { ukModify, ukInsert, ukDelete };
enum TUpdateAction { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
enum TStatementType { stQuery, stInsert, stUpdate, stDelete, stLock, stRefresh };
using TStatementTypes = uint32_t;  // 1u << TStatementType

using TAfterExecuteEvent = std::function<void(vcl::TObject* sender, bool result)>;
using TAfterFetchEvent = std::function<void(vcl::TDataSet* dataSet)>;
using TBeforeFetchEvent = std::function<void(vcl::TDataSet* dataSet, bool& cancel)>;
using TUpdateErrorEvent = std::function<void(vcl::TDataSet* dataSet, vcl::EDatabaseError& e, TUpdateKind kind,
                                             TUpdateAction& action)>;
using TUpdateRecordEvent = std::function<void(vcl::TDataSet* dataSet, TUpdateKind kind, TUpdateAction& action)>;
using TUpdateExecuteEvent = std::function<void(vcl::TDataSet* sender, TStatementTypes types, const vcl::TParams& params)>;

struct TDADataSetOptions {
  bool RequiredFields = true;  // fields of NOT NULL columns are Required
  bool KeepPrepared = false;   // kept as set; statements stay prepared per connection anyway
  bool AutoPrepare = false;    // SQL Server kit: prepare before the first execution
};

class TCustomDADataSet : public vcl::TDataSet {
 public:
  explicit TCustomDADataSet(vcl::TComponent* owner = nullptr);
  ~TCustomDADataSet() override;
  std::string ClassName() const override { return "TCustomDADataSet"; }

  TCustomDAConnection* Connection() const { return connection_; }
  void SetConnection(TCustomDAConnection* connection);

  // The statement; changing it rebuilds Params from its markers when ParamCheck is on (values of
  // parameters whose names remain are kept).
  vcl::TStrings& SQL() { return sql_; }
  const vcl::TStrings& SQL() const { return sql_; }
  vcl::TParams& Params() { return params_; }
  bool ParamCheck() const { return paramCheck_; }
  void SetParamCheck(bool value);
  vcl::TParam& ParamByName(const std::string& name) { return params_.ParamByName(name); }

  bool ReadOnly = false;
  bool UniDirectional = false;
  bool CachedUpdates = false;
  bool FetchAll = false;  // rows are always all fetched at open
  bool AutoCommit = true;
  TDADataSetOptions Options;
  // Master dataset: before opening, parameters without a value take the master's current field of
  // the same name.
  vcl::TDataSource* MasterSource() const { return masterSource_; }
  void SetMasterSource(vcl::TDataSource* source);

  // Runs the statement; a statement that returns rows opens the dataset.
  void Execute();
  int64_t RowsAffected() const { return rowsAffected_; }

  TAfterExecuteEvent AfterExecute;
  TAfterFetchEvent AfterFetch;
  TBeforeFetchEvent BeforeFetch;
  TUpdateErrorEvent OnUpdateError;
  TUpdateRecordEvent OnUpdateRecord;
  TUpdateExecuteEvent AfterUpdateExecute, BeforeUpdateExecute;

 protected:
  void InternalInitFieldDefs() override;  // runs the statement and describes its columns
  void InternalOpen() override;           // takes its rows
  void InternalClose() override;
  void Notification(vcl::TComponent* component, vcl::Operation operation) override;

 private:
  void SqlChanged();
  bool Run();

  TCustomDAConnection* connection_ = nullptr;
  vcl::TStrings sql_;
  std::string text_;  // the statement of sql_, kept by the change handler
  vcl::TParams params_;
  StatementMarkers markers_;
  bool paramCheck_ = true;
  vcl::TDataSource* masterSource_ = nullptr;
  ResultSet result_;
  bool pending_ = false;  // result_ holds the rows of a statement Execute already ran
  int64_t rowsAffected_ = -1;
};

// The kits' stored procedure: calls StoredProcName with Params as input values ("CALL name(...)").
class TCustomDAStoredProc : public TCustomDADataSet {
 public:
  using TCustomDADataSet::TCustomDADataSet;
  std::string ClassName() const override { return "TCustomDAStoredProc"; }
  const std::string& StoredProcName() const { return procName_; }
  void SetStoredProcName(const std::string& name);
  void ExecProc();

 private:
  std::string procName_;
};

}  // namespace engines
