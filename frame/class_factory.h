// The class factory of a server module: one per module, from load to unload. A creation request makes
// an automation object wrapping a fresh data module, trying up to five times; the first failure is
// written to "bugreport.txt" beside the module.
#pragma once
#include <atomic>

#include "frame/server_class.h"
#include "platform/com/interfaces.h"

namespace frame {

class TComponentFactory final : public IClassFactory {
 public:
  explicit TComponentFactory(const ServerClass& serverClass) : serverClass_(serverClass) {}

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return 2; }  // lives as long as the module
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT LockServer(int lock) override;

  const ServerClass& Class() const { return serverClass_; }
  static int ServerLocks();

 private:
  const ServerClass& serverClass_;
};

// DllCanUnloadNow: S_OK when no automation object is alive and no client holds a server lock.
HRESULT CanUnloadNow();

// Creates the data module with the retries and the report; raises the last failure.
class TServerDataModule;
TServerDataModule* CreateDataModuleWithRetries(const ServerClass& serverClass);

}  // namespace frame
