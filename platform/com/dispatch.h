// Type information of a server's dual interface and the dispatcher it drives: a static table per
// interface (methods with name, DispID, slot and parameters) answers GetIDsOfNames and GetTypeInfo,
// and DispInvoke converts the caller's arguments to the declared types, calls the method through the
// interface's function table and turns a failing method into DISP_E_EXCEPTION with EXCEPINFO filled.
#pragma once
#include <string>
#include <vector>

#include "platform/com/interfaces.h"

namespace com {

struct ParamDesc {
  std::u16string name;
  VARTYPE type;  // VT_BSTR or VT_I4 for the [in] parameters of our interfaces
};

// Calls one method through the interface's function table. `args` holds the converted [in] arguments
// in call order; `result` is the method's [out, retval] variant (cleared before the call).
using MethodInvoker = HRESULT (*)(IDispatch* itf, VARIANT* args, VARIANT* result);

struct MethodDesc {
  std::u16string name;
  DISPID dispid;
  int slot;  // position in the interface's function table after IUnknown and IDispatch, from 1
  std::vector<ParamDesc> params;
  bool hasResult;  // a trailing [out, retval] VARIANT named RESULT
  MethodInvoker invoke;
};

struct InterfaceDesc {
  std::u16string name;     // the dual interface, e.g. IrdmPrint
  IID iid;
  std::u16string progId;   // error source of failing calls
  std::vector<MethodDesc> methods;

  const MethodDesc* FindByDispid(DISPID id) const;
  const MethodDesc* FindByName(std::u16string_view name) const;  // without regard to case
};

// The type information object of an interface description (kept alive by the description's owner).
ITypeInfo* TypeInfoOf(const InterfaceDesc& desc);

HRESULT DispGetIDsOfNames(const InterfaceDesc& desc, char16_t** names, uint32_t count, DISPID* ids);

HRESULT DispInvoke(IDispatch* itf, const InterfaceDesc& desc, DISPID id, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, uint32_t* argErr);

// Fills EXCEPINFO from the calling thread's error information (taken over) and the failing code.
void FillExcepInfo(EXCEPINFO* excepInfo, HRESULT code);
void ClearExcepInfo(EXCEPINFO* excepInfo);

}  // namespace com
