// The automation object: one per client object, wrapping one data module. Its Invoke is the call
// frame around every late-bound call: caller identity, the call's database key, Tag, the per-call
// connection handling, the dispatch, and the clean-up that runs whatever the method did.
#pragma once
#include <atomic>
#include <mutex>

#include "frame/server_class.h"
#include "frame/server_data_module.h"

namespace frame {

// It answers ISupportErrorInfo too: every failure of its interfaces, late or early bound, leaves the
// thread's error information.
class TVCLAutoObject final : public IDispatch, public ISupportErrorInfo {
 public:
  TVCLAutoObject(const ServerClass& serverClass, TServerDataModule* dataModule, bool ownsDataModule);
  TVCLAutoObject(const TVCLAutoObject&) = delete;
  TVCLAutoObject& operator=(const TVCLAutoObject&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(uint32_t* count) override;
  HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, char16_t** names, uint32_t count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, uint32_t* argErr) override;
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

  const ServerClass& Class() const { return serverClass_; }
  TServerDataModule* DataModule() const { return dataModule_; }

  // Live automation objects of this module (DllCanUnloadNow looks at it).
  static int LiveObjects();

 private:
  ~TVCLAutoObject();

  const ServerClass& serverClass_;
  TServerDataModule* dataModule_;
  bool ownsDataModule_;
  std::atomic<ULONG> refs_{1};
  // One call at a time on an object: its data module, connection and Tag belong to that call.
  std::mutex callLock_;
};

}  // namespace frame
