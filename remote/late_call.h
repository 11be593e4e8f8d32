// Late-bound calls through the public automation runtime (velmora/oleauto.h), made the way any client
// makes them: the object created by ProgID, the method found by name and invoked with its arguments.
// velmora-call (local calls) and velmora-host (remote calls) share them, so both report a call the
// same way: RESULT, or the HRESULT with its source and description.
#pragma once
#include <velmora/oleauto.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace late_call {

// A variant that clears itself.
struct Variant : VARIANT {
  Variant() { VariantInit(this); }
  explicit Variant(int32_t n) : Variant() { vt = VT_I4, lVal = n; }
  explicit Variant(const std::u16string& text) : Variant() {
    vt = VT_BSTR;
    bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
  }
  Variant(const Variant& other) : Variant() { VariantCopy(this, &other); }
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(this); }
};

// A method's RESULT: integers as numbers, everything else as its text; none when it gave no value.
using Result = std::variant<std::monostate, int64_t, std::string>;

struct Outcome {
  HRESULT hr = S_OK;
  Result result;
  std::string source;
  std::string description;  // UTF-8
  bool Failed() const { return FAILED(hr); }
};

std::string Text(BSTR text);  // UTF-8; "" for a null string

// Creates the object registered under PROGID. On failure the outcome carries the code and the
// description of the thread's error information (taken), or a description naming the ProgID.
Outcome Create(const std::string& progId, IDispatch** object);

// Calls METHOD late-bound with ARGUMENTS in call order (the identity, when there is one, first).
// The thread's error information is taken in every case, so nothing of this call stays on the thread.
Outcome Call(IDispatch* object, const std::string& method, const std::vector<Variant>& callOrder);

// The text velmora-call has always shown for codes that come without a description.
std::string DescribeCode(HRESULT hr);

// The description of the thread's error information (taken), or FALLBACK when there is none.
std::string ErrorDescription(const std::string& fallback);

}  // namespace late_call
