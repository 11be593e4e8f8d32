// The kits' command: runs a statement that returns no rows, with its parameters bound.
#pragma once
#include <string>

#include "platform/engines/kit/da_connection.h"
#include "platform/engines/driver/params.h"
#include "platform/engines/kit/da_dataset.h"
#include "platform/vcl/component.h"
#include "platform/vcl/param.h"

namespace engines {

class TCustomDASQL : public vcl::TComponent {
 public:
  explicit TCustomDASQL(vcl::TComponent* owner = nullptr);
  ~TCustomDASQL() override { SetConnection(nullptr); }
  std::string ClassName() const override { return "TCustomDASQL"; }

  TCustomDAConnection* Connection() const { return connection_; }
  void SetConnection(TCustomDAConnection* connection);

  // Changing the statement rebuilds Params from its markers when ParamCheck is on (values of
  // parameters whose names remain are kept) and drops a preparation.
  vcl::TStrings& SQL() { return sql_; }
  const vcl::TStrings& SQL() const { return sql_; }
  vcl::TParams& Params() { return params_; }
  bool ParamCheck() const { return paramCheck_; }
  void SetParamCheck(bool value);
  vcl::TParam& ParamByName(const std::string& name) { return params_.ParamByName(name); }
  bool AutoCommit = true;

  void Prepare();  // checks the statement on the engine now
  void Unprepare() { prepared_ = false; }
  bool Prepared() const { return prepared_; }
  void Execute();  // AfterExecute(this, true) after success
  int64_t RowsAffected() const { return rowsAffected_; }

  TAfterExecuteEvent AfterExecute;

 protected:
  void Notification(vcl::TComponent* component, vcl::Operation operation) override;

 private:
  void SqlChanged();
  TCustomDAConnection* connection_ = nullptr;
  vcl::TStrings sql_;
  vcl::TParams params_;
  StatementMarkers markers_;
  bool paramCheck_ = true;
  bool prepared_ = false;
  int64_t rowsAffected_ = -1;
};

}  // namespace engines
