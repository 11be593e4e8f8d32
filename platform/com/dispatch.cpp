/*
 * Resolves names and DispIDs against an interface's static method table and runs calls: arguments,
 * given in reverse order, are converted to the declared types, the method runs through its
 * invoker, and its result is moved to the caller; a failing method's error information becomes
 * EXCEPINFO and goes back on the thread.
 */
#include "platform/com/dispatch.h"

#include <cstring>

#include "platform/com/variant_ops.h"

namespace com {
namespace {

// Folds only ASCII lower-case letters, so accented letters must match exactly.
char16_t Fold(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c; }

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

}  // namespace

const MethodDesc* InterfaceDesc::FindByDispid(DISPID id) const {
  for (const MethodDesc& m : methods)
    if (m.dispid == id) return &m;
  return nullptr;
}

const MethodDesc* InterfaceDesc::FindByName(std::u16string_view name) const {
  for (const MethodDesc& m : methods)
    if (SameName(m.name, name)) return &m;
  return nullptr;
}

HRESULT DispGetIDsOfNames(const InterfaceDesc& desc, char16_t** names, uint32_t count, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  if (count == 0) return S_OK;
  HRESULT hr = S_OK;
  // A null first name counts as unknown, which also makes every parameter name unknown.
  const MethodDesc* method = names[0] ? desc.FindByName(names[0]) : nullptr;
  ids[0] = method ? method->dispid : DISPID_UNKNOWN;
  if (!method) hr = DISP_E_UNKNOWNNAME;
  // The other names are parameter names of that method: their positions are their ids.
  for (uint32_t i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    if (!method || !names[i]) { hr = DISP_E_UNKNOWNNAME; continue; }
    for (size_t p = 0; p < method->params.size(); ++p)
      if (SameName(method->params[p].name, names[i])) ids[i] = DISPID(p);
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

void ClearExcepInfo(EXCEPINFO* e) {
  if (!e) return;
  std::memset(e, 0, sizeof *e);
}

void FillExcepInfo(EXCEPINFO* e, HRESULT code) {
  IErrorInfo* info = nullptr;
  GetErrorInfo(0, &info);
  if (e) {
    ClearExcepInfo(e);
    // Every other EXCEPINFO field stays zero.
    e->scode = code;
    if (info) {
      info->GetSource(&e->bstrSource);
      info->GetDescription(&e->bstrDescription);
      info->GetHelpFile(&e->bstrHelpFile);
      info->GetHelpContext(&e->dwHelpContext);
    }
  }
  // The caller of Invoke may still ask the thread for the error information.
  if (info) {
    SetErrorInfo(0, info);
    info->Release();
  }
}

HRESULT DispInvoke(IDispatch* itf, const InterfaceDesc& desc, DISPID id, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, uint32_t* argErr) {
  if (!itf || !params) return E_POINTER;
  const MethodDesc* method = desc.FindByDispid(id);
  if (!method) return DISP_E_MEMBERNOTFOUND;
  // Either a method call or a property get runs the method; a property put alone is refused.
  if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
  // No optional or named arguments: the count must equal the declared count exactly.
  if (params->cArgs != method->params.size()) return DISP_E_BADPARAMCOUNT;
  if (params->cArgs > 0 && !params->rgvarg) return E_POINTER;

  std::vector<ComVariant> args(method->params.size());
  for (size_t i = 0; i < method->params.size(); ++i) {
    uint32_t position = params->cArgs - 1 - uint32_t(i);  // rgvarg holds the arguments in reverse
    // With three arguments, parameter 0 is read from rgvarg[2] and parameter 2 from rgvarg[0];
    // argErr reports the rgvarg index.
    HRESULT hr = VariantChangeType(&args[i], &params->rgvarg[position], 0, method->params[i].type);
    if (FAILED(hr)) {
      if (argErr) *argErr = position;
      // Every conversion failure other than overflow is reported as a type mismatch.
      return hr == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
    }
  }

  ComVariant retval;
  // Clears any earlier error so FillExcepInfo sees only what this call leaves.
  SetErrorInfo(0, nullptr);
  HRESULT hr = method->invoke(itf, args.empty() ? nullptr : args.data(), &retval);
  if (FAILED(hr)) {
    // Out values of a failed call are not handed on: the caller's result stays empty.
    FillExcepInfo(excepInfo, hr);
    return DISP_E_EXCEPTION;
  }
  if (result) {
    // Frees whatever the caller's variant held before it is overwritten.
    VariantClear(result);
    *result = retval;
    VariantInit(&retval);  // ownership moved to the caller
  }
  return hr;
}

}  // namespace com
