// A data source: the link from data-aware components (a detail query, a provider) to a dataset.
#pragma once
#include "platform/vcl/component.h"
#include "platform/vcl/dataset.h"

namespace vcl {

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner = nullptr) : TComponent(owner) {}
  ~TDataSource() override { SetDataSet(nullptr); }
  std::string ClassName() const override { return "TDataSource"; }

  // Cleared by itself when the dataset is destroyed.
  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet) {
    if (dataSet_ == dataSet) return;
    if (dataSet_) RemoveFreeNotification(dataSet_);
    dataSet_ = dataSet;
    if (dataSet_) FreeNotification(dataSet_);
  }
  bool Enabled = true;

 protected:
  void Notification(TComponent* component, Operation operation) override {
    TComponent::Notification(component, operation);
    if (operation == Operation::Remove && component == dataSet_) dataSet_ = nullptr;
  }

 private:
  TDataSet* dataSet_ = nullptr;
};

}  // namespace vcl
