// TXStoredProc: a stored procedure call on whichever engine serves its connection. Only what the
// data modules' forms name exists: Connection, Params, StoredProcName, and a call with the parameters
// as input values. Its ADO inner class is TXADOStoredProc, whose statements the SQL monitor lists
// with their parameter types.
#pragma once
#include <string>

#include "dataaccess/xdataset.h"
#include "platform/engines/ado/ado.h"
#include "platform/engines/kit/da_dataset.h"
#include "platform/vcl/param.h"

namespace xdb {

class TXADOStoredProc : public engines::TADOStoredProc {
 public:
  using engines::TADOStoredProc::TADOStoredProc;
  std::string ClassName() const override { return "TXADOStoredProc"; }
};

class TXStoredProc : public TXDataSet {
 public:
  explicit TXStoredProc(vcl::TComponent* owner = nullptr);
  ~TXStoredProc() override;
  std::string ClassName() const override { return "TXStoredProc"; }

  // The kits' stored procedure or a TXADOStoredProc ("StoredProc"); none without a connection.
  vcl::TDataSet* StoredProc() const { return proc_; }

  vcl::TParams& Params() { return params_; }
  const vcl::TParams& Params() const { return params_; }
  const std::string& StoredProcName() const { return procName_; }
  void SetStoredProcName(const std::string& name);

  // Calls the procedure with Params, in order, as input values.
  void ExecProc();

  void CreateInnerComponent(TXDBType type) override;
  void FreeInnerComponent() override;
  void BindInnerComponent() override;
  void Loaded() override;

 protected:
  void Notification(vcl::TComponent* component, vcl::Operation operation) override;

 private:
  void DestroyInnerProc();
  void PushState();

  vcl::TDataSet* proc_ = nullptr;
  vcl::TParams params_;
  std::string procName_;
};

}  // namespace xdb
