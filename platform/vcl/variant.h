// Variant values of the component model: parameter values, field values, event arguments.
#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vcl {

struct Currency {  // fixed point, four decimals
  int64_t scaled = 0;
  bool operator==(const Currency&) const = default;
};
struct DateTime {  // days since 1899-12-30, time as the fraction of a day
  double days = 0;
  bool operator==(const DateTime&) const = default;
};
using Bytes = std::vector<uint8_t>;

class Variant {
 public:
  enum class Kind { Unassigned, Null, Boolean, Integer, Int64, Double, Currency, DateTime, String, WideString, Bytes };
  struct UnassignedTag { bool operator==(const UnassignedTag&) const = default; };
  struct NullTag { bool operator==(const NullTag&) const = default; };

  Variant() = default;
  static Variant NullValue() { Variant v; v.value_ = NullTag{}; return v; }
  Variant(bool v) : value_(v) {}
  Variant(int32_t v) : value_(v) {}
  Variant(int64_t v) : value_(v) {}
  Variant(double v) : value_(v) {}
  Variant(Currency v) : value_(v) {}
  Variant(DateTime v) : value_(v) {}
  Variant(std::string v) : value_(std::move(v)) {}
  Variant(const char* v) : value_(std::string(v)) {}
  Variant(std::u16string v) : value_(std::move(v)) {}
  Variant(Bytes v) : value_(std::move(v)) {}

  Kind kind() const { return Kind(value_.index()); }
  bool IsUnassigned() const { return kind() == Kind::Unassigned; }
  bool IsNull() const { return kind() == Kind::Null || kind() == Kind::Unassigned; }

  // Conversions raise vcl::Exception ("Could not convert variant ...") when the value has no such form.
  std::string AsString() const;  // null gives ""
  std::u16string AsWideString() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  bool AsBoolean() const;
  Currency AsCurrency() const;
  DateTime AsDateTime() const;
  Bytes AsBytes() const;

  template <class T> const T* get_if() const { return std::get_if<T>(&value_); }
  bool operator==(const Variant& other) const = default;

 private:
  std::variant<UnassignedTag, NullTag, bool, int32_t, int64_t, double, Currency, DateTime, std::string,
               std::u16string, Bytes>
      value_;
};

}  // namespace vcl
