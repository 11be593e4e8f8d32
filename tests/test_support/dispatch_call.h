// Late-bound calls as a client makes them: arguments in call order, packed in reverse into DISPPARAMS.
#pragma once
#include <string>
#include <variant>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/variant_ops.h"
#include "platform/os/codepage.h"

namespace test_support {

// argErr starts at ~0u so the test can tell whether Invoke set an argument index.
struct CallOutcome {
  HRESULT hr = S_OK;
  ComVariant result;
  std::u16string description, source;
  uint32_t argErr = ~0u;
  // A result that is not a BSTR gives an empty string instead of an error.
  std::string ResultUtf8() const {
    return result.vt == VT_BSTR ? os::WideToUtf8(BstrText(result.bstrVal)) : std::string();
  }
};

using Arg = std::variant<int32_t, std::u16string>;

// DISPPARAMS holds arguments last-first, so the list is packed in reverse: for {a, b}, rgvarg[0]
// is b.
inline CallOutcome Invoke(IDispatch* object, DISPID id, const std::vector<Arg>& args) {
  std::vector<ComVariant> reversed;
  for (auto it = args.rbegin(); it != args.rend(); ++it) {
    if (auto n = std::get_if<int32_t>(&*it)) reversed.emplace_back(*n);
    else reversed.emplace_back(std::get<std::u16string>(*it));
  }
  // With no arguments, rgvarg is null rather than a pointer into an empty vector.
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, uint32_t(reversed.size()), 0};
  CallOutcome out;
  EXCEPINFO e;
  // The EXCEPINFO is cleared first so that freeing its strings afterwards is valid whether or not
  // the call filled them.
  com::ClearExcepInfo(&e);
  out.hr = object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &out.result, &e, &out.argErr);
  out.description = BstrText(e.bstrDescription);
  out.source = BstrText(e.bstrSource);
  // The exception strings are copied into the outcome above, then freed here.
  SysFreeString(e.bstrDescription);
  SysFreeString(e.bstrSource);
  SysFreeString(e.bstrHelpFile);
  return out;
}

// If the name does not resolve, only the HRESULT from GetIDsOfNames is returned and nothing is
// invoked.
inline CallOutcome InvokeByName(IDispatch* object, const std::u16string& name, const std::vector<Arg>& args) {
  // The name is copied because GetIDsOfNames takes non-const character pointers.
  std::u16string n = name;
  char16_t* names[] = {n.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) {
    CallOutcome out;
    out.hr = hr;
    return out;
  }
  return Invoke(object, id, args);
}

}  // namespace test_support
