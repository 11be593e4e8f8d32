// Variant handling: initialise, clear, copy and convert, as the platform's variant functions do.
#pragma once
#include "platform/com/interfaces.h"

VELMORA_OLEAUT void VariantInit(VARIANT* v);
VELMORA_OLEAUT HRESULT VariantClear(VARIANT* v);
VELMORA_OLEAUT HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Converts src (by value or by reference) to the type `vt` into dest (which is cleared first; dest
// may be src). DISP_E_TYPEMISMATCH when there is no such conversion, DISP_E_OVERFLOW when the value
// does not fit.
VELMORA_OLEAUT HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags, VARTYPE vt);

// A variant that clears itself: the RAII helper for code that holds variants.
class ComVariant : public VARIANT {
 public:
  ComVariant() { VariantInit(this); }
  explicit ComVariant(int32_t value) { VariantInit(this); vt = VT_I4; lVal = value; }
  explicit ComVariant(std::u16string_view text) { VariantInit(this); vt = VT_BSTR; bstrVal = SysAllocString(text); }
  ComVariant(const ComVariant& other) { VariantInit(this); VariantCopy(this, &other); }
  ComVariant& operator=(const ComVariant& other) {
    if (this != &other) VariantCopy(this, &other);
    return *this;
  }
  ~ComVariant() { VariantClear(this); }
};
