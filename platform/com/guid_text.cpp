// GUIDs as text, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", both ways. Compiled into the runtime (for
// CLSIDFromString) and into the C++ side of the project.
#include <cstdio>
#include <cstring>

#include "platform/com/types.h"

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

// Accepts only exactly 38 characters with braces at both ends and dashes at indices 9, 14, 19 and
// 24, then reads the 32 hex digits as 16 bytes; `out` is written only on success.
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
  // Dashes at other indices are skipped by the loop and leave too few bytes or a broken pair, so
  // such text fails here or inside the loop.
  if (n != 16) return false;
  out.Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  out.Data2 = uint16_t(bytes[4] << 8 | bytes[5]);
  out.Data3 = uint16_t(bytes[6] << 8 | bytes[7]);
  std::memcpy(out.Data4, bytes + 8, 8);
  return true;
}

std::string GuidToString(const GUID& g) {
  // 38 characters plus the terminating zero fit in 40; digits come out upper case, and parsing the
  // result gives back an equal GUID.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

