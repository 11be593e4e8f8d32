#include <dlfcn.h>

#include <atomic>

#include "platform/com/interfaces.h"

namespace {

class ErrorInfo final : public IErrorInfo {
 public:
  ErrorInfo(std::u16string_view description, std::u16string_view source, const GUID& iid, uint32_t help)
      : description_(description), source_(source), iid_(iid), help_(help) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IErrorInfo) {
      *object = static_cast<IErrorInfo*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetGUID(GUID* guid) override { return guid ? (*guid = iid_, S_OK) : E_POINTER; }
  HRESULT GetSource(BSTR* s) override { return s ? (*s = SysAllocString(source_), S_OK) : E_POINTER; }
  HRESULT GetDescription(BSTR* s) override { return s ? (*s = SysAllocString(description_), S_OK) : E_POINTER; }
  HRESULT GetHelpFile(BSTR* s) override { return s ? (*s = nullptr, S_OK) : E_POINTER; }
  HRESULT GetHelpContext(uint32_t* h) override { return h ? (*h = help_, S_OK) : E_POINTER; }

 private:
  std::atomic<ULONG> refs_{1};
  std::u16string description_, source_;
  GUID iid_;
  uint32_t help_;
};

// Each thread keeps the error information of the last failed call it made or served.
struct ThreadErrorInfo {
  IErrorInfo* info = nullptr;
  ~ThreadErrorInfo() {
    if (info) info->Release();
  }
};

}  // namespace

// The thread's slot. A program exports this function (see CMakeLists.txt); a server module keeps its
// own copy hidden and uses the program's, so that a module and its client share one slot per thread.
extern "C" __attribute__((visibility("default"))) IErrorInfo** velmora_thread_error_slot() {
  thread_local ThreadErrorInfo t_error;
  return &t_error.info;
}

namespace {

IErrorInfo*& Slot() {
  using SlotFn = IErrorInfo** (*)();
  // The program's function when it exports one, else this copy's own.
  static const SlotFn shared = [] {
    void* found = ::dlsym(RTLD_DEFAULT, "velmora_thread_error_slot");
    return found ? reinterpret_cast<SlotFn>(found) : &velmora_thread_error_slot;
  }();
  return *shared();
}

}  // namespace

IErrorInfo* CreateErrorInfo(std::u16string_view description, std::u16string_view source, const GUID& iid,
                            uint32_t helpContext) {
  return new ErrorInfo(description, source, iid, helpContext);
}

HRESULT SetErrorInfo(uint32_t, IErrorInfo* info) {
  if (info) info->AddRef();
  IErrorInfo*& slot = Slot();
  if (slot) slot->Release();
  slot = info;
  return S_OK;
}

HRESULT GetErrorInfo(uint32_t, IErrorInfo** info) {
  if (!info) return E_POINTER;
  IErrorInfo*& slot = Slot();
  *info = slot;  // ownership moves to the caller, and the thread's slot is cleared
  slot = nullptr;
  return *info ? S_OK : S_FALSE;
}
