/*
 * Converts values between engines and the platform. Text passes through the code page, with an
 * all-ASCII shortcut. Variants become statement text. Declared column types are mapped to field
 * types. Values read from the engine are coerced to a column's field type.
 */
#include "platform/engines/driver/values.h"

#include <cstdio>
#include <cstdlib>

#include "platform/os/codepage.h"
#include "platform/vcl/datetime.h"

namespace engines {

namespace {

bool Ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::string FromUtf8(std::string_view utf8) { return Ascii(utf8) ? std::string(utf8) : os::Utf8ToAnsi(utf8); }
std::string ToUtf8(std::string_view ansi) { return Ascii(ansi) ? std::string(ansi) : os::AnsiToUtf8(ansi); }

std::string ValueText(const vcl::Variant& v, bool wordBooleans) {
  using K = vcl::Variant::Kind;
  switch (v.kind()) {
    case K::Boolean: return *v.get_if<bool>() ? (wordBooleans ? "true" : "1") : (wordBooleans ? "false" : "0");
    case K::Double: {
      char buf[40];
      // 17 significant digits let a double round-trip through text: 0.1 prints as
      // 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.17g", *v.get_if<double>());
      return buf;
    }
    case K::Currency: {
      // Currency holds the value times 10000. Sign and magnitude are written apart, so a value
      // above minus one keeps its minus: -12345 gives "-1.2345", and -50 gives "-0.0050".
      int64_t s = v.get_if<vcl::Currency>()->scaled;
      char buf[40];
      std::snprintf(buf, sizeof buf, "%s%lld.%04lld", s < 0 ? "-" : "", (long long)(std::llabs(s) / 10000),
                    (long long)(std::llabs(s) % 10000));
      return buf;
    }
    case K::DateTime: return vcl::IsoText(*v.get_if<vcl::DateTime>());
    default: return v.AsString();
  }
}

vcl::TFieldType TypeOfDeclaration(std::string_view declared, int& size) {
  std::string d = os::AsciiUpper(declared);
  size = 0;
  auto has = [&](const char* s) { return d.find(s) != std::string::npos; };
  if (d.empty()) return vcl::ftUnknown;
  // Order matters. Text types are tested first, so VARCHAR is never read as a number. BIGINT and
  // SMALLINT come before plain INT, and DATETIME before TIME, so the longer name wins.
  if (has("CHAR") || has("TEXT") || has("CLOB") || has("STRING")) {
    size_t open = d.find('(');
    // atoi reads the digits after the first parenthesis: "VARCHAR(30)" gives 30, and no
    // parenthesis leaves size 0.
    if (open != std::string::npos) size = std::atoi(d.c_str() + open + 1);
    return has("CLOB") ? vcl::ftMemo : vcl::ftString;
  }
  if (has("BIGINT") || has("INT8")) return vcl::ftLargeint;
  if (has("SMALLINT") || has("INT2")) return vcl::ftSmallint;
  if (has("INT")) return vcl::ftInteger;
  if (has("BOOL")) return vcl::ftBoolean;
  if (has("TIMESTAMP") || has("DATETIME") || has("DATE")) return vcl::ftDateTime;
  if (has("TIME")) return vcl::ftTime;
  if (has("BLOB") || has("BYTEA") || has("BINARY")) return vcl::ftBlob;
  if (has("REAL") || has("FLOA") || has("DOUB") || has("NUMERIC") || has("DECIMAL") || has("NUMBER"))
    return vcl::ftFloat;
  return vcl::ftString;
}

vcl::Variant ToColumnType(vcl::Variant v, vcl::TFieldType type) {
  if (v.IsNull()) return vcl::Variant::NullValue();
  using K = vcl::Variant::Kind;
  if ((type == vcl::ftString || type == vcl::ftMemo || type == vcl::ftFixedChar) && v.kind() == K::String) return v;
  try {
    switch (type) {
      case vcl::ftSmallint: case vcl::ftInteger: case vcl::ftWord: case vcl::ftAutoInc: {
        int64_t i = v.AsInt64();
        // Values in the 32-bit range come back as int32; wider ones stay 64-bit rather than being
        // cut.
        if (i >= INT32_MIN && i <= INT32_MAX) return vcl::Variant(int32_t(i));
        return vcl::Variant(i);
      }
      case vcl::ftLargeint: return vcl::Variant(v.AsInt64());
      case vcl::ftFloat: return vcl::Variant(v.AsDouble());
      case vcl::ftBoolean: return vcl::Variant(v.AsBoolean());
      case vcl::ftDate: case vcl::ftTime: case vcl::ftDateTime:
        // Date text that ParseIsoText can't read is returned as the original text.
        if (auto s = v.get_if<std::string>()) {
          if (auto d = vcl::ParseIsoText(*s)) return vcl::Variant(*d);
          return v;
        }
        return vcl::Variant(v.AsDateTime());
      case vcl::ftBlob: return vcl::Variant(v.AsBytes());
      default:
        if (v.kind() == vcl::Variant::Kind::Bytes || v.kind() == vcl::Variant::Kind::String) return v;
        return vcl::Variant(v.AsString());
    }
  } catch (const std::exception&) {
    return v;
  }
}

}  // namespace engines
