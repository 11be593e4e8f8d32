// The data module behind an automation class. It exposes its dual interface; that interface's
// IUnknown and IDispatch operations are answered by the automation object that wraps the data module
// (so late-bound calls made through it still pass through the call frame).
#pragma once
#include <memory>

#include "platform/com/interfaces.h"
#include "platform/vcl/datamodule.h"

namespace frame {

class TVCLAutoObject;
struct ServerClass;

class TServerDataModule : public vcl::TMtsDataModule {
 public:
  explicit TServerDataModule(vcl::TComponent* owner = nullptr) : vcl::TMtsDataModule(owner) {}
  std::string ClassName() const override { return "TServerDataModule"; }

  // The data module's dual interface (IrdmPrint, IrdmZelto), and its id.
  virtual IDispatch* DualInterface() = 0;
  virtual const IID& DualInterfaceId() const = 0;

  TVCLAutoObject* AutoObject() const { return autoObject_; }
  void SetAutoObject(TVCLAutoObject* object) { autoObject_ = object; }

  // What the call handling keeps from one call to the next (its own type), freed before the data
  // module's components.
  std::shared_ptr<void> callHandlingState;

 private:
  TVCLAutoObject* autoObject_ = nullptr;
};

// Forwarding of a dual interface's IUnknown and IDispatch operations to an automation object.
namespace forward {
HRESULT QueryInterface(TVCLAutoObject* o, REFIID iid, void** object);
ULONG AddRef(TVCLAutoObject* o);
ULONG Release(TVCLAutoObject* o);
HRESULT GetTypeInfoCount(TVCLAutoObject* o, uint32_t* count);
HRESULT GetTypeInfo(TVCLAutoObject* o, uint32_t index, LCID lcid, ITypeInfo** info);
HRESULT GetIDsOfNames(TVCLAutoObject* o, REFIID iid, char16_t** names, uint32_t count, LCID lcid, DISPID* ids);
HRESULT Invoke(TVCLAutoObject* o, DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
               VARIANT* result, EXCEPINFO* excepInfo, uint32_t* argErr);
}  // namespace forward

// IUnknown and IDispatch of a data module's dual interface, answered by its automation object
// (E_NOTIMPL without one).
template <class Interface>
class DualInterfaceForwarder : public Interface {
 protected:
  virtual TVCLAutoObject* ForwardTo() const = 0;

 public:
  HRESULT QueryInterface(REFIID iid, void** object) override { return forward::QueryInterface(ForwardTo(), iid, object); }
  ULONG AddRef() override { return forward::AddRef(ForwardTo()); }
  ULONG Release() override { return forward::Release(ForwardTo()); }
  HRESULT GetTypeInfoCount(uint32_t* count) override { return forward::GetTypeInfoCount(ForwardTo(), count); }
  HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) override {
    return forward::GetTypeInfo(ForwardTo(), index, lcid, info);
  }
  HRESULT GetIDsOfNames(REFIID iid, char16_t** names, uint32_t count, LCID lcid, DISPID* ids) override {
    return forward::GetIDsOfNames(ForwardTo(), iid, names, count, lcid, ids);
  }
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, uint32_t* argErr) override {
    return forward::Invoke(ForwardTo(), id, iid, lcid, flags, params, result, excepInfo, argErr);
  }
};

}  // namespace frame
