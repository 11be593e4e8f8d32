// The runtime's identifiers and OLE strings.
#include <cstdlib>
#include <cstring>

#include "platform/com/interfaces.h"

// constinit requires each MakeGuid to be evaluated at compile time, so these identifiers are set
// before any load-time code reads them.
VELMORA_OLEAUT constinit const IID IID_NULL{};
VELMORA_OLEAUT constinit const IID IID_IUnknown = MakeGuid("{00000000-0000-0000-C000-000000000046}");
VELMORA_OLEAUT constinit const IID IID_IDispatch = MakeGuid("{00020400-0000-0000-C000-000000000046}");
VELMORA_OLEAUT constinit const IID IID_IClassFactory = MakeGuid("{00000001-0000-0000-C000-000000000046}");
VELMORA_OLEAUT constinit const IID IID_ITypeInfo = MakeGuid("{00020401-0000-0000-C000-000000000046}");
VELMORA_OLEAUT constinit const IID IID_IErrorInfo = MakeGuid("{1CF2B120-547D-101B-8E65-08002B2BD119}");
VELMORA_OLEAUT constinit const IID IID_ICreateErrorInfo = MakeGuid("{22F03340-547D-101B-8E65-08002B2BD119}");
VELMORA_OLEAUT constinit const IID IID_ISupportErrorInfo = MakeGuid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");

// One block holds a uint32_t byte count, the characters and a zero character, and the pointer
// returned is to the characters: length 3 takes 4 + 8 = 12 bytes with 6 in the prefix.
BSTR SysAllocStringLen(const char16_t* text, uint32_t length) {
  // Four bytes of length (in bytes) sit right before the characters, as the platform lays them out.
  auto* block = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) + (size_t(length) + 1) * sizeof(char16_t)));
  if (!block) return nullptr;
  block[0] = length * uint32_t(sizeof(char16_t));
  BSTR s = reinterpret_cast<BSTR>(block + 1);
  // A null text yields a string of `length` zero characters rather than no string.
  if (text) std::memcpy(s, text, length * sizeof(char16_t));
  else std::memset(s, 0, length * sizeof(char16_t));
  s[length] = 0;
  return s;
}

BSTR SysAllocString(const char16_t* text) {
  // A null input gives a null BSTR, not an empty string.
  if (!text) return nullptr;
  uint32_t n = 0;
  while (text[n]) ++n;
  return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR text) {
  // Steps back over the length prefix to free the block malloc returned.
  if (text) std::free(reinterpret_cast<uint32_t*>(text) - 1);
}

uint32_t SysStringLen(BSTR text) {
  // Reads the byte count just before the characters and halves it; a null BSTR counts as empty.
  return text ? reinterpret_cast<uint32_t*>(text)[-1] / uint32_t(sizeof(char16_t)) : 0;
}

uint32_t SysStringByteLen(BSTR text) {
  return text ? reinterpret_cast<uint32_t*>(text)[-1] : 0;
}
