// Statement parameters: a named, typed value with a direction, and the ordered list of them that a
// query or command carries. Names compare without regard to letter case.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/fieldtype.h"
#include "platform/vcl/variant.h"

namespace vcl {

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam {
 public:
  TParam() = default;
  explicit TParam(std::string name, TFieldType dataType = ftUnknown, TParamType paramType = ptUnknown)
      : name_(std::move(name)), dataType_(dataType), paramType_(paramType) {}

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType type) { dataType_ = type; }
  TParamType ParamType() const { return paramType_; }
  void SetParamType(TParamType type) { paramType_ = type; }
  // True once a value was given (a null value counts).
  bool Bound() const { return bound_; }
  void SetBound(bool bound) { bound_ = bound; }

  const Variant& Value() const { return value_; }
  // Sets the value and marks the parameter bound; a parameter without a data type takes the one of
  // the value's kind (text -> ftString, 32-bit integer -> ftInteger, 64-bit -> ftLargeint, ...).
  void SetValue(const Variant& value);
  bool IsNull() const { return value_.IsNull(); }
  // Null value, bound; the data type stays.
  void Clear();

  // Typed setters set the data type along with the value.
  void SetAsString(const std::string& value) { SetTyped(ftString, Variant(value)); }
  void SetAsWideString(const std::u16string& value) { SetTyped(ftWideString, Variant(value)); }
  void SetAsMemo(const std::string& value) { SetTyped(ftMemo, Variant(value)); }
  void SetAsInteger(int32_t value) { SetTyped(ftInteger, Variant(value)); }
  void SetAsSmallInt(int32_t value) { SetTyped(ftSmallint, Variant(value)); }
  void SetAsLargeInt(int64_t value) { SetTyped(ftLargeint, Variant(value)); }
  void SetAsFloat(double value) { SetTyped(ftFloat, Variant(value)); }
  void SetAsCurrency(Currency value) { SetTyped(ftCurrency, Variant(value)); }
  void SetAsBoolean(bool value) { SetTyped(ftBoolean, Variant(value)); }
  void SetAsDateTime(DateTime value) { SetTyped(ftDateTime, Variant(value)); }
  void SetAsDate(DateTime value) { SetTyped(ftDate, Variant(value)); }
  void SetAsBlob(const Bytes& value) { SetTyped(ftBlob, Variant(value)); }

  std::string AsString() const { return value_.AsString(); }
  int32_t AsInteger() const { return value_.IsNull() ? 0 : value_.AsInteger(); }
  double AsFloat() const { return value_.IsNull() ? 0 : value_.AsDouble(); }
  bool AsBoolean() const { return !value_.IsNull() && value_.AsBoolean(); }
  DateTime AsDateTime() const { return value_.IsNull() ? DateTime{} : value_.AsDateTime(); }

 private:
  void SetTyped(TFieldType type, Variant value);

  std::string name_;
  TFieldType dataType_ = ftUnknown;
  TParamType paramType_ = ptUnknown;
  bool bound_ = false;
  Variant value_;
};

// An ordered list of parameters. Items keep their address while they are in the list; copying a
// list copies its items.
class TParams {
 public:
  TParams() = default;
  TParams(const TParams& other) { Assign(other); }
  TParams& operator=(const TParams& other) {
    if (this != &other) Assign(other);
    return *this;
  }

  int Count() const { return int(items_.size()); }
  TParam& Items(int index) const { return *items_.at(size_t(index)); }
  TParam& operator[](int index) const { return Items(index); }

  TParam& CreateParam(TFieldType dataType, const std::string& name, TParamType paramType);
  void Add(const TParam& param) { items_.push_back(std::make_unique<TParam>(param)); }
  void Delete(int index);
  void Clear() { items_.clear(); }
  void Assign(const TParams& other);

  // First parameter of that name (letter case ignored), or nullptr.
  TParam* FindParam(const std::string& name) const;
  // Same, raising vcl::Exception "Parametro '<name>' não encontrado" when there is none.
  TParam& ParamByName(const std::string& name) const;
  int IndexOf(const TParam* param) const;

 private:
  std::vector<std::unique_ptr<TParam>> items_;
};

}  // namespace vcl
