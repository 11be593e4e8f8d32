// The per-call work that wraps a method when its data module owns a database connection: preparing
// the connection before the method, and completing and releasing after it. The frame calls these at
// fixed points of every late-bound call; a server without a connection uses the no-op handling.
#pragma once
#include <memory>

#include "frame/caller_identity.h"

namespace frame {

class TServerDataModule;
class TVCLAutoObject;

struct CallContext {
  TVCLAutoObject& object;
  TServerDataModule& dataModule;
  const CallerIdentity& identity;
  DISPID dispid;
  // State the handling keeps for the length of one call (its own type).
  std::shared_ptr<void> state;
};

class CallHandling {
 public:
  virtual ~CallHandling() = default;
  // Before the method: choose the engine, trace, reconnect, register the session.
  virtual void Prepare(CallContext&) {}
  // After the method, whatever it did: pending transaction, session row, deactivate, close datasets.
  virtual void Complete(CallContext&) {}
  // In every case, also when a step above raised: release what Prepare made.
  virtual void Release(CallContext&) {}
};

CallHandling& NoCallHandling();

}  // namespace frame
