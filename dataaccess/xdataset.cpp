/*
 * Keeps the component's connection link two-way: the connection's attached list and a free
 * notification change together, so either side's destruction clears its reference.
 */
#include "dataaccess/xdataset.h"

#include "dataaccess/xconnection.h"

namespace xdb {

TXDataSet::~TXDataSet() {
  if (connection_) connection_->DetachComponent(this);
}

void TXDataSet::SetConnection(TXConnection* connection) {
  if (connection == connection_) return;
  if (connection_) {
    connection_->DetachComponent(this);
    RemoveFreeNotification(connection_);
  }
  connection_ = connection;
  if (connection_) {
    FreeNotification(connection_);
    connection_->AttachComponent(this);
  } else {
    // With no connection left, the inner component is freed rather than left bound.
    FreeInnerComponent();
  }
}

void TXDataSet::Notification(vcl::TComponent* component, vcl::Operation operation) {
  vcl::TComponent::Notification(component, operation);
  if (operation == vcl::Operation::Remove && component == connection_) connection_ = nullptr;
}

}  // namespace xdb
