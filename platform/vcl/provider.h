// A dataset provider: hands the records of one dataset to a client dataset. Only the link to its
// dataset lives here; what it packs is the client side's business.
#pragma once
#include "platform/vcl/component.h"
#include "platform/vcl/dataset.h"

namespace vcl {

class TDataSetProvider : public TComponent {
 public:
  explicit TDataSetProvider(TComponent* owner = nullptr) : TComponent(owner) {}
  ~TDataSetProvider() override { SetDataSet(nullptr); }
  std::string ClassName() const override { return "TDataSetProvider"; }

  // Cleared by itself when the dataset is destroyed.
  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet) {
    if (dataSet_ == dataSet) return;
    if (dataSet_) RemoveFreeNotification(dataSet_);
    dataSet_ = dataSet;
    if (dataSet_) FreeNotification(dataSet_);
  }

 protected:
  void Notification(TComponent* component, Operation operation) override {
    TComponent::Notification(component, operation);
    if (operation == Operation::Remove && component == dataSet_) dataSet_ = nullptr;
  }

 private:
  TDataSet* dataSet_ = nullptr;
};

}  // namespace vcl
