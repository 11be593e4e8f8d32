// Error information: the object a failing call leaves behind, and the thread's slot that holds it.
// The slot lives in the runtime library, so the program and every module it loads share one per thread.
#include <atomic>
#include <new>
#include <string>

#include "platform/com/interfaces.h"

namespace {

std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// One object is both sides: the failing code fills it (ICreateErrorInfo), the caller reads it (IErrorInfo).
class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IErrorInfo) {
      *object = static_cast<IErrorInfo*>(this);
    } else if (iid == IID_ICreateErrorInfo) {
      *object = static_cast<ICreateErrorInfo*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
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
  HRESULT GetHelpFile(BSTR* s) override {
    return s ? (*s = helpFile_.empty() ? nullptr : SysAllocString(helpFile_), S_OK) : E_POINTER;
  }
  HRESULT GetHelpContext(uint32_t* h) override { return h ? (*h = help_, S_OK) : E_POINTER; }

  HRESULT SetGUID(REFIID iid) override { return iid_ = iid, S_OK; }
  HRESULT SetSource(char16_t* s) override { return source_ = Text(s), S_OK; }
  HRESULT SetDescription(char16_t* s) override { return description_ = Text(s), S_OK; }
  HRESULT SetHelpFile(char16_t* s) override { return helpFile_ = Text(s), S_OK; }
  HRESULT SetHelpContext(uint32_t h) override { return help_ = h, S_OK; }

 private:
  std::atomic<ULONG> refs_{1};
  std::u16string description_, source_, helpFile_;
  GUID iid_{};
  uint32_t help_ = 0;
};

// Each thread keeps the error information of the last failed call it made or served.
struct ThreadErrorInfo {
  IErrorInfo* info = nullptr;
  ~ThreadErrorInfo() {
    if (info) info->Release();
  }
};

IErrorInfo*& Slot() {
  thread_local ThreadErrorInfo t_error;
  return t_error.info;
}

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (!info) return E_POINTER;
  *info = new (std::nothrow) ErrorInfo;
  return *info ? S_OK : E_OUTOFMEMORY;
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
