/*
 * Wraps automation calls so that each one returns an Outcome instead of failing outright. Create
 * resolves a ProgID to a class and makes an in-process IDispatch. Call resolves a method name to a
 * DISPID, invokes it with the arguments reversed into DISPPARAMS order, and turns the returned
 * variant into a number or text. A failure carries the EXCEPINFO text, the thread's error
 * information or DescribeCode's fixed text. Both paths take the thread's error information with
 * GetErrorInfo, which also clears it, so a later call does not report stale text.
 */
#include "remote/late_call.h"

#include "remote/call_text.h"

namespace late_call {

std::string Text(BSTR text) {
  // SysStringLen bounds the view, so the conversion does not rely on a terminator and keeps
  // embedded nulls.
  return text ? velmora_call::Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : "";
}

std::string ErrorDescription(const std::string& fallback) {
  IErrorInfo* info = nullptr;
  // When no error information is set there is no object, and both checks lead to the fallback.
  if (GetErrorInfo(0, &info) != S_OK || !info) return fallback;
  BSTR description = nullptr;
  info->lpVtbl->GetDescription(info, &description);
  std::string text = Text(description);
  SysFreeString(description);
  info->lpVtbl->Release(info);
  // An error object whose description is empty also yields the fallback.
  return text.empty() ? fallback : text;
}

std::string DescribeCode(HRESULT hr) {
  switch (hr) {
    case DISP_E_BADPARAMCOUNT: return "N\u00FAmero de par\u00E2metros inv\u00E1lido";
    case DISP_E_TYPEMISMATCH: return "Tipo de par\u00E2metro incompat\u00EDvel";
    case DISP_E_OVERFLOW: return "Valor fora do intervalo";
    case DISP_E_MEMBERNOTFOUND: return "M\u00E9todo n\u00E3o encontrado";
    case DISP_E_UNKNOWNNAME: return "Nome desconhecido";
    case E_NOTIMPL: return "N\u00E3o implementado";
    default: return "Falha na chamada";
  }
}

Outcome Create(const std::string& progId, IDispatch** object) {
  *object = nullptr;
  std::u16string name = velmora_call::Utf8ToUtf16(progId);
  CLSID clsid;
  Outcome out;
  out.hr = CLSIDFromProgID(name.c_str(), &clsid);
  if (SUCCEEDED(out.hr))
    out.hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(object));
  if (FAILED(out.hr)) {
    *object = nullptr;
    out.description = ErrorDescription("Falha ao criar o objeto " + progId);
  }
  return out;
}

Outcome Call(IDispatch* object, const std::string& method, const std::vector<Variant>& callOrder) {
  Outcome out;
  std::u16string name = velmora_call::Utf8ToUtf16(method);
  OLECHAR* names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(object->lpVtbl->GetIDsOfNames(object, IID_NULL, names, 1, 0, &id))) {
    // The returned text is discarded: the call only clears error information that the failed
    // lookup may have left on the thread.
    ErrorDescription("");
    out.hr = DISP_E_MEMBERNOTFOUND;
    out.description = DescribeCode(DISP_E_MEMBERNOTFOUND) + ": " + method;
    return out;
  }
  // DISPPARAMS wants the arguments last first.
  std::vector<Variant> reversed(callOrder.rbegin(), callOrder.rend());
  // With no arguments rgvarg is null and cArgs is zero; no named arguments are ever passed.
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
  Variant result;
  EXCEPINFO excep{};
  UINT argErr = 0;
  HRESULT hr = object->lpVtbl->Invoke(object, id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &excep, &argErr);
  // The EXCEPINFO strings are copied out before being freed below.
  out.source = Text(excep.bstrSource);
  out.description = Text(excep.bstrDescription);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrHelpFile);
  ErrorDescription("");  // the same text as EXCEPINFO's, or nothing worth keeping on the thread
  if (FAILED(hr)) {
    if (hr == DISP_E_EXCEPTION) {
      // When the server left scode at zero, DISP_E_EXCEPTION itself is reported, and the EXCEPINFO
      // source and description are kept.
      out.hr = excep.scode ? excep.scode : hr;
    } else {
      out.hr = hr;
      // Any other failure replaces whatever EXCEPINFO held with the fixed text; for example,
      // DISP_E_TYPEMISMATCH gets the incompatible-type message.
      out.description = DescribeCode(hr);
    }
    return out;
  }
  // Only VT_I2, VT_I4, VT_INT and VT_UI1 become numbers: a VT_UI1 of 200 gives 200 and a VT_I2 of
  // -5 gives -5. Other types are converted to text with VariantChangeType, and the result stays
  // empty when that conversion fails.
  switch (result.vt) {
    case VT_EMPTY: break;
    case VT_I2: out.result = int64_t(result.iVal); break;
    case VT_I4: case VT_INT: out.result = int64_t(result.lVal); break;
    case VT_UI1: out.result = int64_t(result.bVal); break;
    default: {
      Variant text;
      if (SUCCEEDED(VariantChangeType(&text, &result, 0, VT_BSTR))) out.result = Text(text.bstrVal);
      break;
    }
  }
  return out;
}

}  // namespace late_call
