/*
 * Holds the interface IDs, GUID equality, conversion between GUIDs and braced hexadecimal text,
 * and the OLE string allocator. GuidFromString and GuidToString use the same byte order, so text
 * made by one parses back to an equal GUID. Each BSTR is one malloc block: a 32-bit byte count,
 * then the UTF-16 characters and a zero. The allocate, length and free functions find that block
 * by stepping back one uint32_t from the string pointer.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/com/interfaces.h"

constinit const IID IID_NULL{};
constinit const IID IID_IUnknown = MakeGuid("{00000000-0000-0000-C000-000000000046}");
constinit const IID IID_IDispatch = MakeGuid("{00020400-0000-0000-C000-000000000046}");
constinit const IID IID_IClassFactory = MakeGuid("{00000001-0000-0000-C000-000000000046}");
constinit const IID IID_ITypeInfo = MakeGuid("{00020401-0000-0000-C000-000000000046}");
constinit const IID IID_IErrorInfo = MakeGuid("{1CF2B120-547D-101B-8E65-08002B2BD119}");

bool GUID::operator==(const GUID& o) const {
  return Data1 == o.Data1 && Data2 == o.Data2 && Data3 == o.Data3 && std::memcmp(Data4, o.Data4, 8) == 0;
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool GuidFromString(std::string_view t, GUID& out) {
  // {8-4-4-4-12}: 38 characters with the braces
  if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' || t[19] != '-' || t[24] != '-')
    return false;
  uint8_t bytes[16];
  int n = 0;
  for (size_t i = 1; i < 37;) {
    if (t[i] == '-') { ++i; continue; }
    int hi = HexValue(t[i]), lo = HexValue(t[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[n++] = uint8_t(hi * 16 + lo);
    i += 2;
  }
  // A dash outside the four fixed places is skipped too, which shifts the pairing; such text fails
  // either a hex pair or this count.
  if (n != 16) return false;
  // Text order is most significant first: "{01020304-0506-0708-..." gives Data1 0x01020304, Data2
  // 0x0506 and Data3 0x0708, and Data4 keeps the last eight bytes in text order.
  out.Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  out.Data2 = uint16_t(bytes[4] << 8 | bytes[5]);
  out.Data3 = uint16_t(bytes[6] << 8 | bytes[7]);
  std::memcpy(out.Data4, bytes + 8, 8);
  return true;
}

std::string GuidToString(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

BSTR SysAllocStringLen(const char16_t* text, uint32_t length) {
  // Four bytes of length (in bytes) sit right before the characters, as the platform lays them out.
  auto* block = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) + (size_t(length) + 1) * sizeof(char16_t)));
  if (!block) return nullptr;
  // The prefix counts bytes, not characters: length 5 stores 10, and the block is 4 + 6 * 2 = 16
  // bytes including the terminating zero.
  block[0] = length * uint32_t(sizeof(char16_t));
  BSTR s = reinterpret_cast<BSTR>(block + 1);
  if (text) std::memcpy(s, text, length * sizeof(char16_t));
  else std::memset(s, 0, length * sizeof(char16_t));
  s[length] = 0;
  return s;
}

BSTR SysAllocString(const char16_t* text) {
  if (!text) return nullptr;
  uint32_t n = 0;
  while (text[n]) ++n;
  return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<uint32_t*>(text) - 1);
}

uint32_t SysStringLen(BSTR text) {
  return text ? reinterpret_cast<uint32_t*>(text)[-1] / uint32_t(sizeof(char16_t)) : 0;
}
