/*
 * Implements the COM object that fronts one data module, with reference counting that deletes the
 * object at zero, IDispatch through the server class's dispatch description, and
 * ISupportErrorInfo. Invoke removes the caller identity from the arguments and runs one call at a
 * time on the object. It sets the thread's database key and the module's Tag, then runs the call
 * handling's Prepare, the dispatch, Complete and Release in that order. A process-wide counter of
 * live objects feeds the unload check.
 */
#include "frame/auto_object.h"

#include "frame/call_database_key.h"
#include "frame/call_handling.h"
#include "platform/com/safecall.h"
#include "platform/com/variant_ops.h"
#include "platform/os/codepage.h"

namespace frame {
namespace {
// Raised by every constructor and lowered by every destructor, so it is zero only when no object
// exists.
std::atomic<int> g_liveObjects{0};
}

CallHandling& NoCallHandling() {
  // One shared instance with the base class's empty steps, for classes that name no handling.
  static CallHandling none;
  return none;
}

TVCLAutoObject::TVCLAutoObject(const ServerClass& serverClass, TServerDataModule* dataModule, bool ownsDataModule)
    : serverClass_(serverClass), dataModule_(dataModule), ownsDataModule_(ownsDataModule) {
  ++g_liveObjects;
  if (dataModule_) dataModule_->SetAutoObject(this);
}

TVCLAutoObject::~TVCLAutoObject() {
  if (dataModule_) {
    dataModule_->SetAutoObject(nullptr);
    // Only a module handed over with ownership is deleted; otherwise it just loses its back-link.
    if (ownsDataModule_) delete dataModule_;
  }
  --g_liveObjects;
}

int TVCLAutoObject::LiveObjects() { return g_liveObjects.load(); }

HRESULT TVCLAutoObject::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IDispatch) {
    *object = static_cast<IDispatch*>(this);
  } else if (dataModule_ && iid == dataModule_->DualInterfaceId()) {
    *object = dataModule_->DualInterface();
  } else if (iid == IID_ISupportErrorInfo) {
    *object = static_cast<ISupportErrorInfo*>(this);
  } else {
    return E_NOINTERFACE;
  }
  // Each successful query adds one reference for the caller to release.
  AddRef();
  return S_OK;
}

ULONG TVCLAutoObject::AddRef() { return ++refs_; }

ULONG TVCLAutoObject::Release() {
  ULONG n = --refs_;
  // The destructor is private, so reaching zero here is the only way the object ends.
  if (n == 0) delete this;
  return n;
}

HRESULT TVCLAutoObject::InterfaceSupportsErrorInfo(REFIID iid) {
  if (iid == IID_IDispatch || (dataModule_ && iid == dataModule_->DualInterfaceId())) return S_OK;
  return S_FALSE;
}

HRESULT TVCLAutoObject::GetTypeInfoCount(uint32_t* count) {
  if (!count) return E_POINTER;
  *count = serverClass_.dispatch ? 1 : 0;
  return S_OK;
}

HRESULT TVCLAutoObject::GetTypeInfo(uint32_t index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  // Only index 0 exists, and only when the class has a dispatch description.
  if (index != 0 || !serverClass_.dispatch) return DISP_E_BADINDEX;
  *info = com::TypeInfoOf(*serverClass_.dispatch);
  return S_OK;
}

HRESULT TVCLAutoObject::GetIDsOfNames(REFIID, char16_t** names, uint32_t count, LCID, DISPID* ids) {
  if (!serverClass_.dispatch) return E_NOTIMPL;
  return com::DispGetIDsOfNames(*serverClass_.dispatch, names, count, ids);
}

HRESULT TVCLAutoObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* excepInfo, uint32_t* argErr) {
  if (!params) return E_POINTER;
  if (!dataModule_ || !serverClass_.dispatch) return E_UNEXPECTED;
  // The identity is taken off params before dispatch, so the method sees only its own arguments.
  CallerIdentity identity = DetectIdentity(*params);
  // Held until return, so Complete and Release of one call finish before the next call's Prepare.
  std::lock_guard<std::mutex> lock(callLock_);
  CallHandling& handling = serverClass_.callHandling ? *serverClass_.callHandling : NoCallHandling();
  CallContext context{*this, *dataModule_, identity, id, nullptr};
  HRESULT hr = E_UNEXPECTED;
  // A failure of the frame's own steps reaches the caller as a failing result, never as an exception.
  auto frameFailure = [&] {
    HRESULT code = com::SetErrorFromException(std::current_exception(), os::AnsiToWide(serverClass_.progId),
                                              dataModule_->DualInterfaceId());
    com::FillExcepInfo(excepInfo, code);
    if (result) VariantClear(result);
    return DISP_E_EXCEPTION;
  };
  try {
    // Only the operator-and-database kind sets a key; other calls leave the thread's key empty.
    if (identity.kind == IdentityKind::OperatorAndDatabase) SetCallDatabaseKey(os::Trim(identity.DatabaseKey()));
    // Tag tells the module's code which method is running.
    dataModule_->Tag = id;
    handling.Prepare(context);
    // No transaction-server object context exists on this platform: nothing to mark complete.
    hr = com::DispInvoke(dataModule_->DualInterface(), *serverClass_.dispatch, id, flags, params, result,
                         excepInfo, argErr);
  } catch (...) {
    hr = frameFailure();
  }
  // Completion runs whatever happened before, so no transaction or session row is left behind.
  try {
    handling.Complete(context);
  } catch (...) {
    // A failing method keeps its own result; a Complete failure replaces only a success.
    if (SUCCEEDED(hr)) hr = frameFailure();
  }
  try {
    // Release failures are dropped, so they never change the result.
    handling.Release(context);
  } catch (...) {
  }
  // Cleared on every path, so a pooled thread carries no key into its next call.
  ClearCallDatabaseKey();
  return hr;
}

namespace forward {
// These helpers accept a null object: queries fail with E_NOINTERFACE, counting returns 1, and the
// rest return E_NOTIMPL.
HRESULT QueryInterface(TVCLAutoObject* o, REFIID iid, void** object) {
  if (o) return o->QueryInterface(iid, object);
  if (object) *object = nullptr;
  return E_NOINTERFACE;
}
ULONG AddRef(TVCLAutoObject* o) { return o ? o->AddRef() : 1; }
ULONG Release(TVCLAutoObject* o) { return o ? o->Release() : 1; }
HRESULT GetTypeInfoCount(TVCLAutoObject* o, uint32_t* count) { return o ? o->GetTypeInfoCount(count) : E_NOTIMPL; }
HRESULT GetTypeInfo(TVCLAutoObject* o, uint32_t index, LCID lcid, ITypeInfo** info) {
  return o ? o->GetTypeInfo(index, lcid, info) : E_NOTIMPL;
}
HRESULT GetIDsOfNames(TVCLAutoObject* o, REFIID iid, char16_t** names, uint32_t count, LCID lcid, DISPID* ids) {
  return o ? o->GetIDsOfNames(iid, names, count, lcid, ids) : E_NOTIMPL;
}
HRESULT Invoke(TVCLAutoObject* o, DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
               VARIANT* result, EXCEPINFO* excepInfo, uint32_t* argErr) {
  return o ? o->Invoke(id, iid, lcid, flags, params, result, excepInfo, argErr) : E_NOTIMPL;
}
}  // namespace forward

}  // namespace frame
