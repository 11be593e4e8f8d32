/*
 * Initialises, clears, copies and converts VARIANTs. A by-value variant owns its BSTR or interface
 * reference, so VariantClear frees or releases it and VariantCopy duplicates or adds a reference.
 * A by-reference variant only points at storage it does not own, and that storage is never freed.
 * VariantChangeType reads through any VT_BYREF chain, converts through 64-bit integer or text
 * helpers, and writes dest only once the conversion has succeeded.
 */
#include "platform/com/variant_ops.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/codepage.h"

void VariantInit(VARIANT* v) {
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_POINTER;
  if (!(v->vt & VT_BYREF)) {
    switch (v->vt) {
      case VT_BSTR: SysFreeString(v->bstrVal); break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        if (v->punkVal) v->punkVal->Release();
        break;
      default: break;
    }
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_POINTER;
  if (dest == src) return S_OK;
  // A by-reference source is copied as the same pointer, so both variants then refer to one
  // target.
  VARIANT copy = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt == VT_BSTR) copy.bstrVal = src->bstrVal ? SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal)) : nullptr;
    if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) src->punkVal->AddRef();
  }
  // dest's old contents are released only after the copy is ready, so dest must already hold a
  // valid variant, never uninitialised memory.
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

namespace {

// The value of src, dereferenced when it is passed by reference.
HRESULT Deref(const VARIANT* src, VARIANT& out) {
  // The result borrows src's BSTR or interface without copying it or adding a reference, so
  // callers must never clear it.
  VariantInit(&out);
  if (!(src->vt & VT_BYREF)) {
    out = *src;
    return S_OK;
  }
  VARTYPE base = src->vt & VT_TYPEMASK;
  // All pointer members share one union slot, so testing plVal tests whichever pointer the type
  // uses.
  if (!src->plVal) return E_POINTER;
  out.vt = base;
  switch (base) {
    case VT_I2: out.iVal = *src->piVal; break;
    case VT_I4:
    case VT_INT:
    case VT_ERROR: out.lVal = *src->plVal; break;
    case VT_I8: out.llVal = *src->pllVal; break;
    case VT_UI1: out.bVal = *src->pbVal; break;
    case VT_R8:
    case VT_DATE: out.dblVal = *src->pdblVal; break;
    case VT_BOOL: out.boolVal = *src->pboolVal; break;
    case VT_BSTR: out.bstrVal = *src->pbstrVal; break;
    case VT_UNKNOWN:
    case VT_DISPATCH: out.punkVal = *src->ppunkVal; break;
    case VT_VARIANT: return Deref(src->pvarVal, out);
    default: return DISP_E_BADVARTYPE;
  }
  return S_OK;
}

bool ToInt64(const VARIANT& v, int64_t& out, HRESULT& hr) {
  switch (v.vt) {
    case VT_EMPTY: out = 0; return true;
    case VT_I2: out = v.iVal; return true;
    case VT_I4:
    case VT_INT: out = v.lVal; return true;
    case VT_I8: out = v.llVal; return true;
    case VT_UI1: out = v.bVal; return true;
    case VT_BOOL: out = v.boolVal ? -1 : 0; return true;
    case VT_R8:
    case VT_DATE: {
      double r = std::nearbyint(v.dblVal);
      // The bound stays below the int64 limit of about 9.22e18 so the cast is defined, and NaN
      // fails both tests; with default rounding 2.5 gives 2 and 3.5 gives 4.
      if (!(r >= -9.2e18 && r <= 9.2e18)) { hr = DISP_E_OVERFLOW; return false; }
      out = int64_t(r);
      return true;
    }
    case VT_BSTR: {
      std::string s = os::Trim(os::WideToAnsi(BstrText(v.bstrVal)));
      if (s.empty()) { hr = DISP_E_TYPEMISMATCH; return false; }
      // strtoll sets errno only on a range error, so it is cleared first.
      errno = 0;
      char* end = nullptr;
      long long n = std::strtoll(s.c_str(), &end, 10);
      if (*end == 0) {
        if (errno == ERANGE) { hr = DISP_E_OVERFLOW; return false; }
        out = n;
        return true;
      }
      // Text that is not a whole integer is retried as a double: "12.6" gives 13 and "1e3" gives
      // 1000, while "abc" is a mismatch.
      double d = std::strtod(s.c_str(), &end);
      if (*end != 0) { hr = DISP_E_TYPEMISMATCH; return false; }
      if (!(d >= -9.2e18 && d <= 9.2e18)) { hr = DISP_E_OVERFLOW; return false; }
      out = int64_t(std::nearbyint(d));
      return true;
    }
    default: hr = DISP_E_TYPEMISMATCH; return false;
  }
}

std::u16string ToText(const VARIANT& v, HRESULT& hr, bool& ok) {
  ok = true;
  switch (v.vt) {
    case VT_EMPTY: return u"";
    case VT_BSTR: return BstrText(v.bstrVal);
    case VT_BOOL: return v.boolVal ? u"True" : u"False";
    case VT_R8:
    case VT_DATE: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", v.dblVal);
      return os::AnsiToWide(buf);
    }
    default: {
      int64_t n;
      // Integer-like types print in decimal; anything ToInt64 refuses, such as an interface, sets
      // ok to false.
      if (ToInt64(v, n, hr)) return os::AnsiToWide(std::to_string(n));
      ok = false;
      return u"";
    }
  }
}

}  // namespace

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t, VARTYPE vt) {
  if (!dest || !src) return E_POINTER;
  VARIANT value;
  HRESULT hr = Deref(src, value);
  if (FAILED(hr)) return hr;
  VARIANT result;
  VariantInit(&result);
  result.vt = vt;
  hr = DISP_E_TYPEMISMATCH;
  // A null source converts only to VT_NULL or VT_VARIANT; even VT_EMPTY is refused.
  if (value.vt == VT_NULL && vt != VT_NULL && vt != VT_VARIANT) return DISP_E_TYPEMISMATCH;
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_VARIANT: {
      // Any value is a variant: copy it as it is.
      VARIANT copy;
      VariantInit(&copy);
      VariantCopy(&copy, &value);
      VariantClear(dest);
      *dest = copy;
      return S_OK;
    }
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_INT: {
      int64_t n;
      if (!ToInt64(value, n, hr)) return hr;
      // Range checks follow the 64-bit conversion: "300" fits VT_I2 but overflows VT_UI1, and
      // VT_INT is held in lVal like VT_I4.
      if (vt == VT_I2 && (n < INT16_MIN || n > INT16_MAX)) return DISP_E_OVERFLOW;
      if ((vt == VT_I4 || vt == VT_INT) && (n < INT32_MIN || n > INT32_MAX)) return DISP_E_OVERFLOW;
      if (vt == VT_UI1 && (n < 0 || n > 255)) return DISP_E_OVERFLOW;
      if (vt == VT_I2) result.iVal = int16_t(n);
      else if (vt == VT_UI1) result.bVal = uint8_t(n);
      else if (vt == VT_I8) result.llVal = n;
      else result.lVal = int32_t(n);
      break;
    }
    case VT_BOOL: {
      if (value.vt == VT_BSTR) {
        // Case and surrounding spaces are ignored; other text goes on to ToInt64, where "0" is
        // false, "2" is true and "yes" is a mismatch.
        std::string s = os::AsciiUpper(os::Trim(os::WideToAnsi(BstrText(value.bstrVal))));
        if (s == "TRUE") { result.boolVal = VARIANT_TRUE; break; }
        if (s == "FALSE") { result.boolVal = VARIANT_FALSE; break; }
      }
      int64_t n;
      if (!ToInt64(value, n, hr)) return hr;
      result.boolVal = n ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_R8:
    case VT_DATE: {
      if (value.vt == VT_R8 || value.vt == VT_DATE) {
        result.dblVal = value.dblVal;
      } else if (value.vt == VT_BSTR) {
        std::string s = os::Trim(os::WideToAnsi(BstrText(value.bstrVal)));
        char* end = nullptr;
        result.dblVal = std::strtod(s.c_str(), &end);
        // strtod on empty text returns 0 with end already at the terminator, so only the empty
        // check rejects it.
        if (s.empty() || *end) return DISP_E_TYPEMISMATCH;
      } else {
        int64_t n;
        if (!ToInt64(value, n, hr)) return hr;
        result.dblVal = double(n);
      }
      break;
    }
    case VT_BSTR: {
      bool ok;
      std::u16string text = ToText(value, hr, ok);
      if (!ok) return hr;
      result.bstrVal = SysAllocString(text);
      break;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      if (value.vt != VT_UNKNOWN && value.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
      // A null interface stays null without a query; otherwise QueryInterface supplies the
      // reference that result owns.
      if (!value.punkVal) {
        result.punkVal = nullptr;
        break;
      }
      void* p = nullptr;
      HRESULT q = value.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p);
      if (FAILED(q)) return DISP_E_TYPEMISMATCH;
      result.punkVal = static_cast<IUnknown*>(p);
      break;
    }
    default: return DISP_E_BADVARTYPE;
  }
  // Every failure above returns with dest untouched; result owns its own string or reference, so
  // dest may even be the same variant as src.
  VariantClear(dest);
  *dest = result;
  return S_OK;
}
