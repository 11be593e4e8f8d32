// The base of every component that attaches to a TXConnection (queries, commands, stored procedures,
// SQL monitors): the connection reference, the server type of the inner engine component, and the
// three operations through which the connection rebuilds that component when its engine changes.
#pragma once
#include <string>

#include "dataaccess/xservertype.h"
#include "platform/vcl/component.h"

namespace xdb {

class TXConnection;

class TXDataSet : public vcl::TComponent {
 public:
  explicit TXDataSet(vcl::TComponent* owner = nullptr) : vcl::TComponent(owner) {}
  ~TXDataSet() override;  // detaches from the connection
  std::string ClassName() const override { return "TXDataSet"; }

  TXConnection* Connection() const { return connection_; }
  // Detaches from the current connection and attaches to the new one, which rebuilds and binds the
  // inner component (unless the connection is loading); none frees the inner component.
  void SetConnection(TXConnection* connection);

  // The server type of the inner component that exists now.
  TXDBType ServerType() const { return serverType_; }

  // Destroys and recreates the inner component for that server type.
  virtual void CreateInnerComponent(TXDBType /*type*/) {}
  // Destroys the inner component.
  virtual void FreeInnerComponent() {}
  // Follows the connection's server type, hands the inner component the connection's inner
  // connection and pushes every kept property to it.
  virtual void BindInnerComponent() {}

 protected:
  // A connection that goes away while this component still names it is forgotten.
  void Notification(vcl::TComponent* component, vcl::Operation operation) override;

  TXDBType serverType_ = xdtCR_Oracle;

 private:
  TXConnection* connection_ = nullptr;
};

}  // namespace xdb
