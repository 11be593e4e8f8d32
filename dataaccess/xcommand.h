// TXCommand: a statement without a result set, on whichever engine serves its connection. It owns the
// engine's command (component name "Command"), rebuilt every time it is attached or the engine
// changes, and keeps the statement and parameter list that callers fill.
#pragma once
#include <string>

#include "dataaccess/xdataset.h"
#include "platform/engines/ado/ado.h"
#include "platform/engines/kit/da_dataset.h"
#include "platform/engines/kit/da_sql.h"
#include "platform/vcl/param.h"

namespace xdb {

class TXCommand : public TXDataSet {
 public:
  // Takes the server type of the calling thread's entry and creates the inner command at once.
  explicit TXCommand(vcl::TComponent* owner = nullptr);
  ~TXCommand() override;
  std::string ClassName() const override { return "TXCommand"; }

  // TOraSQL, TMSSQL or TADOCommand; none after Connection was cleared.
  vcl::TComponent* Command() const { return command_; }

  // Reading first takes the inner command's text back, which re-synchronises the parameters.
  vcl::TStrings& SQL();
  void SetSQL(const vcl::TStrings& lines);
  void SetSQL(const std::string& text);
  bool ParamCheck() const;
  void SetParamCheck(bool value);
  // Filled by position after a statement is set: the statement's parameters in its order.
  vcl::TParams& Params() { return params_; }
  const vcl::TParams& Params() const { return params_; }
  void SetParams(const vcl::TParams& params) { params_.Assign(params); }
  vcl::TParam& ParamByName(const std::string& name) { return params_.ParamByName(name); }

  // Synchronises the parameters and runs the statement (the SQL Server kit prepares it first).
  void Execute();
  void SyncParams();

  void CreateInnerComponent(TXDBType type) override;
  void FreeInnerComponent() override;
  void BindInnerComponent() override;
  void Loaded() override;

  engines::TAfterExecuteEvent AfterExecute;  // kits only; Sender is the inner command

 protected:
  void Notification(vcl::TComponent* component, vcl::Operation operation) override;

 private:
  engines::TCustomDASQL* Kit() const { return dynamic_cast<engines::TCustomDASQL*>(command_); }
  engines::TADOCommand* Ado() const { return dynamic_cast<engines::TADOCommand*>(command_); }
  void SqlChanged();
  void DestroyInnerCommand();

  vcl::TComponent* command_ = nullptr;
  vcl::TStrings sql_;
  mutable bool paramCheck_ = true;
  vcl::TParams params_;
};

}  // namespace xdb
