/*
 * Converts a Variant between its kinds: numbers move through double or int64 with rounding, text
 * is parsed after trimming, and a conversion with no meaning raises vcl::Exception naming both
 * kinds.
 */
#include "platform/vcl/variant.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/os/codepage.h"
#include "platform/vcl/exception.h"

namespace vcl {
namespace {

const char* KindName(Variant::Kind k) {
  // Indexed by Kind, so the names must stay in the enum's order.
  static const char* names[] = {"Empty",  "Null",     "Boolean", "Integer", "Int64",  "Double",
                                "Currency", "Date",   "String",  "OleStr",  "Array of Byte"};
  return names[int(k)];
}

[[noreturn]] void CannotConvert(Variant::Kind from, const char* to) {
  throw Exception(std::string("Could not convert variant of type (") + KindName(from) + ") into type (" + to + ")");
}

std::string FormatDouble(double d) {
  char buf[64];
  // Fifteen significant digits drop binary noise: 0.1 prints as 0.1 and 1e20 as 1e+20.
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

bool ParseDouble(const std::string& s, double& out) {
  std::string t = os::Trim(s);
  if (t.empty()) return false;
  // Every comma becomes a point, so "3,75" reads as 3.75, but "1,234.5" becomes "1.234.5" and
  // fails at its second point.
  for (char& c : t)
    if (c == ',') c = '.';
  char* end = nullptr;
  out = std::strtod(t.c_str(), &end);
  return end && *end == 0;
}

}  // namespace

std::string Variant::AsString() const {
  switch (kind()) {
    case Kind::Unassigned:
    case Kind::Null: return {};
    case Kind::Boolean: return std::get<bool>(value_) ? "True" : "False";
    case Kind::Integer: return std::to_string(std::get<int32_t>(value_));
    case Kind::Int64: return std::to_string(std::get<int64_t>(value_));
    case Kind::Double: return FormatDouble(std::get<double>(value_));
    // Four decimals are scaled in: scaled 12345 prints as 1.2345.
    case Kind::Currency: return FormatDouble(double(std::get<Currency>(value_).scaled) / 10000.0);
    case Kind::DateTime: return FormatDouble(std::get<DateTime>(value_).days);
    case Kind::String: return std::get<std::string>(value_);
    case Kind::WideString: return os::WideToAnsi(std::get<std::u16string>(value_));
    case Kind::Bytes: {
      const Bytes& b = std::get<Bytes>(value_);
      return std::string(b.begin(), b.end());
    }
  }
  return {};
}

std::u16string Variant::AsWideString() const {
  if (auto w = get_if<std::u16string>()) return *w;
  return os::AnsiToWide(AsString());
}

int64_t Variant::AsInt64() const {
  switch (kind()) {
    // True converts to -1, so AsDouble and AsBoolean see it as nonzero.
    case Kind::Boolean: return std::get<bool>(value_) ? -1 : 0;
    case Kind::Integer: return std::get<int32_t>(value_);
    case Kind::Int64: return std::get<int64_t>(value_);
    // llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    case Kind::Double: return std::llround(std::get<double>(value_));
    case Kind::Currency: return std::llround(double(std::get<Currency>(value_).scaled) / 10000.0);
    case Kind::DateTime: return std::llround(std::get<DateTime>(value_).days);
    case Kind::String:
    case Kind::WideString: {
      std::string s = os::Trim(AsString());
      char* end = nullptr;
      long long v = std::strtoll(s.c_str(), &end, 10);
      // Only base-10 digits are read, after trimming: " 42 " gives 42, while "", "4.2" and "12a"
      // raise.
      if (s.empty() || *end) CannotConvert(kind(), "Integer");
      return v;
    }
    default: CannotConvert(kind(), "Integer");
  }
}

int32_t Variant::AsInteger() const {
  int64_t v = AsInt64();
  // A value out of the 32-bit range, such as Int64 3000000000, raises instead of wrapping.
  if (v < INT32_MIN || v > INT32_MAX) CannotConvert(kind(), "Integer");
  return int32_t(v);
}

double Variant::AsDouble() const {
  switch (kind()) {
    case Kind::Double: return std::get<double>(value_);
    case Kind::Currency: return double(std::get<Currency>(value_).scaled) / 10000.0;
    case Kind::DateTime: return std::get<DateTime>(value_).days;
    case Kind::String:
    case Kind::WideString: {
      double d;
      if (!ParseDouble(AsString(), d)) CannotConvert(kind(), "Double");
      return d;
    }
    case Kind::Boolean:
    case Kind::Integer:
    case Kind::Int64: return double(AsInt64());
    default: CannotConvert(kind(), "Double");
  }
}

bool Variant::AsBoolean() const {
  switch (kind()) {
    case Kind::Boolean: return std::get<bool>(value_);
    case Kind::String:
    case Kind::WideString: {
      std::string s = os::AsciiUpper(os::Trim(AsString()));
      if (s == "TRUE") return true;
      if (s == "FALSE") return false;
      // Text other than TRUE or FALSE, in any letter case, is read as a number: "0,5" is true and
      // "abc" raises.
      return AsDouble() != 0;
    }
    case Kind::Unassigned:
    case Kind::Null:
    case Kind::Bytes: CannotConvert(kind(), "Boolean");
    default: return AsDouble() != 0;
  }
}

Currency Variant::AsCurrency() const {
  if (auto c = get_if<Currency>()) return *c;
  // Other kinds round to four decimals through AsDouble: 1.23456 becomes scaled 12346.
  return Currency{std::llround(AsDouble() * 10000.0)};
}

DateTime Variant::AsDateTime() const {
  if (auto d = get_if<DateTime>()) return *d;
  // Text is refused even when it holds a number; numeric kinds give their value as days, so
  // Integer 45000 becomes 45000.0.
  if (kind() == Kind::String || kind() == Kind::WideString) CannotConvert(kind(), "Date");
  return DateTime{AsDouble()};
}

Bytes Variant::AsBytes() const {
  if (auto b = get_if<Bytes>()) return *b;
  if (IsNull()) CannotConvert(kind(), "Array of Byte");
  // Other kinds yield the bytes of their text form: Integer 42 becomes the two bytes of "42".
  std::string s = AsString();
  return Bytes(s.begin(), s.end());
}

}  // namespace vcl
