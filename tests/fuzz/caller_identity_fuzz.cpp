// Caller identity detection on argument blocks made from the input: how many arguments, of which
// types, by value or by reference, and the texts of the strings.
// Input: a count byte, then per argument a kind byte and its value (see Argument below).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "frame/caller_identity.h"
#include "fuzz/fuzz_input.h"

namespace {

// Owns the strings and the by-reference slots of the arguments it builds.
class Arguments {
 public:
  ~Arguments() {
    for (BSTR s : strings_) SysFreeString(s);
  }
  // Kinds: 0 string, 1 string by reference, 2 null string, 3 string by reference through a null
  // pointer, 4 null string by reference, 5 I4, other: any type code (never a string) with 8 value bytes.
  VARIANT Argument(fuzz::Input& in) {
    VARIANT v{};
    uint8_t kind = in.Byte();
    switch (kind) {
      case 0: v.vt = VT_BSTR; v.bstrVal = Keep(in.Text16()); break;
      case 1: v.vt = VT_BSTR | VT_BYREF; v.pbstrVal = Slot(Keep(in.Text16())); break;
      case 2: v.vt = VT_BSTR; break;
      case 3: v.vt = VT_BSTR | VT_BYREF; break;
      case 4: v.vt = VT_BSTR | VT_BYREF; v.pbstrVal = Slot(nullptr); break;
      case 5: v.vt = VT_I4; v.lVal = in.Raw<int32_t>(); break;
      default:
        v.vt = in.U16();
        if ((v.vt & VT_TYPEMASK) == VT_BSTR) v.vt ^= 1;
        v.llVal = in.Raw<int64_t>();
        break;
    }
    return v;
  }

 private:
  BSTR Keep(const std::u16string& text) { return strings_.emplace_back(SysAllocString(text)); }
  BSTR* Slot(BSTR s) { return slots_.emplace_back(std::make_unique<BSTR>(s)).get(); }
  std::vector<BSTR> strings_;
  std::vector<std::unique_ptr<BSTR>> slots_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  Arguments owner;
  std::vector<VARIANT> args(in.Byte() % 8);
  for (VARIANT& v : args) v = owner.Argument(in);

  DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, uint32_t(args.size()), 0};
  frame::CallerIdentity identity = frame::DetectIdentity(params);
  uint32_t taken = uint32_t(args.size()) - params.cArgs;

  bool sound = identity.IsEmpty() ? taken == 0 : (taken == 1 || taken == 2);
  sound = sound && params.rgvarg == (args.empty() ? nullptr : args.data()) && identity.text.size() <= 50;
  sound = sound && identity.RemoteAddr().size() >= 7 && identity.RemoteHost().size() <= 15 &&
          identity.RemoteAppl().size() <= 10 && identity.RemoteOper().size() <= 12 &&
          (identity.HasOperator() || identity.RemoteOper().empty()) &&
          (identity.kind == frame::IdentityKind::OperatorAndDatabase) == !identity.DatabaseKey().empty();
  if (!sound) std::abort();
  return 0;
}
