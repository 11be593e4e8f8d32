/*
 * TParam keeps a value, its data type and a bound flag, and every setter marks it bound; TParams
 * owns its parameters through unique_ptr, so a parameter's address holds until it is deleted or
 * the list is cleared or reassigned, and lookups by name or by address scan the list from the
 * front.
 */
#include "platform/vcl/param.h"

#include "platform/os/codepage.h"
#include "platform/vcl/exception.h"

namespace vcl {
namespace {

// Unassigned and Null fall to ftUnknown, so a null value gives an untyped parameter no type.
TFieldType TypeOfValue(const Variant& v) {
  switch (v.kind()) {
    case Variant::Kind::Boolean: return ftBoolean;
    case Variant::Kind::Integer: return ftInteger;
    case Variant::Kind::Int64: return ftLargeint;
    case Variant::Kind::Double: return ftFloat;
    case Variant::Kind::Currency: return ftCurrency;
    case Variant::Kind::DateTime: return ftDateTime;
    case Variant::Kind::String: return ftString;
    case Variant::Kind::WideString: return ftWideString;
    case Variant::Kind::Bytes: return ftBlob;
    default: return ftUnknown;
  }
}

}  // namespace

void TParam::SetValue(const Variant& value) {
  // An existing type wins: a parameter of type ftString that is given Integer 5 stays ftString.
  if (dataType_ == ftUnknown) dataType_ = TypeOfValue(value);
  value_ = value;
  bound_ = true;
}

void TParam::Clear() {
  value_ = Variant::NullValue();
  bound_ = true;
}

void TParam::SetTyped(TFieldType type, Variant value) {
  dataType_ = type;
  value_ = std::move(value);
  bound_ = true;
}

TParam& TParams::CreateParam(TFieldType dataType, const std::string& name, TParamType paramType) {
  items_.push_back(std::make_unique<TParam>(name, dataType, paramType));
  return *items_.back();
}

void TParams::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
}

void TParams::Assign(const TParams& other) {
  // The copy is built in full before it replaces the items, so a failure while copying leaves this
  // list as it was.
  std::vector<std::unique_ptr<TParam>> copy;
  copy.reserve(other.items_.size());
  for (const auto& p : other.items_) copy.push_back(std::make_unique<TParam>(*p));
  items_ = std::move(copy);
}

TParam* TParams::FindParam(const std::string& name) const {
  for (const auto& p : items_)
    if (SameName(p->Name(), name)) return p.get();
  return nullptr;
}

TParam& TParams::ParamByName(const std::string& name) const {
  if (TParam* p = FindParam(name)) return *p;
  throw Exception("Parametro '" + name + "' n\xE3o encontrado");
}

int TParams::IndexOf(const TParam* param) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == param) return int(i);
  return -1;
}

}  // namespace vcl
