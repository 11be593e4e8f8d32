// DispInvoke's argument conversion on argument blocks made from the input: any method id and flags,
// any number of arguments of any variant type and value, by value or by reference. References and
// interface pointers are always valid; a by-reference variant points at an argument built before it.
// Input: DispID byte, flags byte, count byte, then per argument a type word and its value.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/com/dispatch.h"
#include "platform/com/safecall.h"
#include "platform/com/variant_ops.h"

namespace {

const IID IID_IFuzz = MakeGuid("{5B7C2E90-6A41-4F0D-8C3E-2D9A7F1B4E60}");

struct IFuzz : IDispatch {
  virtual HRESULT Echo(BSTR text, VARIANT* RESULT) = 0;
  virtual HRESULT Add(int32_t a, int32_t b, VARIANT* RESULT) = 0;
  virtual HRESULT Fail(BSTR message) = 0;
  virtual HRESULT Nothing() = 0;
  virtual HRESULT Mixed(const VARIANT* args, VARIANT* RESULT) = 0;
};

// Reads every converted argument, so a bad conversion shows as a bad read.
size_t Touch(const VARIANT& v) {
  if (v.vt == VT_BSTR) return BstrText(v.bstrVal).size();
  if (v.vt == VT_R8 || v.vt == VT_DATE) return std::isnan(v.dblVal) ? 1 : 0;
  return size_t(v.llVal & 1);
}

class FuzzObject final : public IFuzz {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IFuzz) {
      *object = static_cast<IFuzz*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }  // lives for the whole run
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(uint32_t* count) override { return *count = 1, S_OK; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** info) override { return *info = com::TypeInfoOf(Desc()), S_OK; }
  HRESULT GetIDsOfNames(REFIID, char16_t** names, uint32_t count, LCID, DISPID* ids) override {
    return com::DispGetIDsOfNames(Desc(), names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* e,
                 uint32_t* argErr) override {
    return com::DispInvoke(static_cast<IFuzz*>(this), Desc(), id, flags, params, result, e, argErr);
  }

  HRESULT Echo(BSTR text, VARIANT* RESULT) override {
    RESULT->vt = VT_BSTR;
    RESULT->bstrVal = SysAllocString(BstrText(text) + u"!");
    return S_OK;
  }
  HRESULT Add(int32_t a, int32_t b, VARIANT* RESULT) override {
    RESULT->vt = VT_I4;
    RESULT->lVal = int32_t(uint32_t(a) + uint32_t(b));
    return S_OK;
  }
  HRESULT Fail(BSTR message) override {
    return com::SafeCall(u"Fuzz.Object", IID_IFuzz, [&] { throw vcl::Exception(os::WideToAnsi(BstrText(message))); });
  }
  HRESULT Nothing() override { return S_OK; }
  HRESULT Mixed(const VARIANT* args, VARIANT* RESULT) override {
    size_t n = 0;
    for (size_t i = 0; i < kMixed.size(); ++i) n += Touch(args[i]);
    RESULT->vt = VT_I4;
    RESULT->lVal = int32_t(n);
    return S_OK;
  }

  static const com::InterfaceDesc& Desc() {
    static const com::InterfaceDesc desc{
        u"IFuzz", IID_IFuzz, u"Fuzz.Object",
        {{u"Echo", 1, 1, {{u"text", VT_BSTR}}, true,
          [](IDispatch* i, VARIANT* a, VARIANT* r) { return static_cast<IFuzz*>(i)->Echo(a[0].bstrVal, r); }},
         {u"Add", 2, 2, {{u"a", VT_I4}, {u"b", VT_I4}}, true,
          [](IDispatch* i, VARIANT* a, VARIANT* r) { return static_cast<IFuzz*>(i)->Add(a[0].lVal, a[1].lVal, r); }},
         {u"Fail", 3, 3, {{u"message", VT_BSTR}}, false,
          [](IDispatch* i, VARIANT* a, VARIANT*) { return static_cast<IFuzz*>(i)->Fail(a[0].bstrVal); }},
         {u"Nothing", 4, 4, {}, false, [](IDispatch* i, VARIANT*, VARIANT*) { return static_cast<IFuzz*>(i)->Nothing(); }},
         {u"Mixed", 5, 5, MixedParams(), true,
          [](IDispatch* i, VARIANT* a, VARIANT* r) { return static_cast<IFuzz*>(i)->Mixed(a, r); }}}};
    return desc;
  }

 private:
  // Every type the conversion knows, as parameters of one method.
  static constexpr std::array<VARTYPE, 12> kMixed = {VT_I2, VT_I4, VT_I8, VT_UI1, VT_INT, VT_BOOL,
                                                     VT_R8, VT_DATE, VT_BSTR, VT_VARIANT, VT_UNKNOWN, VT_DISPATCH};
  static std::vector<com::ParamDesc> MixedParams() {
    std::vector<com::ParamDesc> params;
    for (VARTYPE t : kMixed) params.push_back({u"p" + os::AnsiToWide(std::to_string(params.size())), t});
    return params;
  }
};

FuzzObject object;

// Builds the arguments and owns what they point at.
class Arguments {
 public:
  ~Arguments() {
    for (BSTR s : strings_) SysFreeString(s);
  }
  // The type word: its low byte picks the base type (the byte itself past the table), bit 14 makes
  // it a reference; a string is a length and UTF-16 text, an interface the object or null, any other
  // value 8 raw bytes.
  VARIANT Argument(fuzz::Input& in, const std::deque<VARIANT>& built) {
    static constexpr VARTYPE kTypes[] = {VT_EMPTY, VT_NULL, VT_I2,   VT_I4,   VT_R4,  VT_R8,  VT_CY,
                                         VT_DATE,  VT_BSTR, VT_DISPATCH, VT_ERROR, VT_BOOL, VT_VARIANT,
                                         VT_UNKNOWN, VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8, VT_INT, VT_UINT};
    uint16_t word = in.U16();
    uint8_t pick = uint8_t(word);
    VARTYPE base = pick < std::size(kTypes) ? kTypes[pick] : VARTYPE(pick);
    bool byRef = word & VT_BYREF;
    VARIANT v{};
    v.vt = VARTYPE(base | (byRef ? VT_BYREF : 0));
    if (base == VT_VARIANT && byRef) {
      // A reference to an argument built before this one (or to a fresh number), so no cycle forms.
      if (built.empty()) {
        VARIANT& number = Slot();
        number.vt = VT_I4;
        number.lVal = in.Raw<int32_t>();
        v.pvarVal = &number;
      } else {
        v.pvarVal = const_cast<VARIANT*>(&built[in.Byte() % built.size()]);
      }
      return v;
    }
    if (base == VT_VARIANT) v.vt = VT_EMPTY;  // a variant by value holds no variant
    VARIANT value{};
    if (base == VT_BSTR) {
      value.bstrVal = strings_.emplace_back(SysAllocString(in.Text16()));
    } else if (base == VT_UNKNOWN || base == VT_DISPATCH) {
      value.punkVal = in.Byte() & 1 ? static_cast<IUnknown*>(static_cast<IFuzz*>(&object)) : nullptr;
    } else {
      value.llVal = in.Raw<int64_t>();
    }
    if (!byRef) {
      value.vt = v.vt;
      return value;
    }
    // Every member of the union starts at the same place: one slot serves any referenced type.
    v.plVal = &(Slot() = value).lVal;
    return v;
  }

 private:
  VARIANT& Slot() { return slots_.emplace_back(); }
  std::vector<BSTR> strings_;
  std::deque<VARIANT> slots_;  // stable addresses
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  DISPID id = in.Byte() % 7;
  WORD flags = in.Byte() & 0x0F;
  size_t count = in.Byte() % 16;
  Arguments owner;
  std::deque<VARIANT> built;
  for (size_t i = 0; i < count; ++i) built.push_back(owner.Argument(in, built));
  std::vector<VARIANT> args(built.begin(), built.end());

  DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, uint32_t(args.size()), 0};
  ComVariant result;
  EXCEPINFO e;
  com::ClearExcepInfo(&e);
  uint32_t argErr = ~0u;
  HRESULT hr = object.Invoke(id, IID_NULL, 0, flags, &params, &result, &e, &argErr);
  SysFreeString(e.bstrDescription);
  SysFreeString(e.bstrSource);
  SysFreeString(e.bstrHelpFile);

  bool sound = true;
  if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW) sound = argErr < args.size();
  if (SUCCEEDED(hr)) {
    const com::MethodDesc* m = FuzzObject::Desc().FindByDispid(id);
    sound = m && (m->hasResult ? result.vt != VT_EMPTY : result.vt == VT_EMPTY);
  }
  if (!sound) std::abort();
  return 0;
}
