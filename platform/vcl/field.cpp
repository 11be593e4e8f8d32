/*
 * Links each field to a dataset's field list and to an object field's children, reports its parent
 * for streaming, and gives access to its value. Every read goes through the dataset's
 * current-record value. Every write is first brought to the stored kind for the field's type by
 * Coerce and then handed to the dataset. DefaultFieldClass picks the field class a dataset creates
 * for a column type when it has no persistent fields.
 */
#include "platform/vcl/field.h"

#include <algorithm>

#include "platform/os/clock.h"
#include "platform/vcl/dataset.h"
#include "platform/vcl/datetime.h"
#include "platform/vcl/fields.h"

namespace vcl {

// Unlinks in a fixed order: first from the parent field, then from the dataset's field list, and,
// for a default field owned by a dataset, from that dataset's fields kept for the next open. This
// way no list keeps a pointer to the destroyed field.
TField::~TField() {
  SetParentField(nullptr);
  if (dataSet_) dataSet_->DetachField(this);
  if (default_)
    if (auto owner = dynamic_cast<TDataSet*>(Owner())) owner->ForgetSpare(this);
}

// The open check applies only to the dataset being joined, so leaving an open dataset is allowed.
// Passing nullptr only detaches, and dataSet_ is not written here.
void TField::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet && dataSet->Active()) dataSet->DatabaseError("Opera\xE7\xE3o n\xE3o permitida num dataset aberto");
  if (dataSet_) dataSet_->DetachField(this);
  if (dataSet) dataSet->AttachField(this);
}

// The early return keeps a field from being listed twice under the same parent. The old parent's
// list is purged before the new parent gains the field.
void TField::SetParentField(TObjectField* parent) {
  if (parent == parentField_) return;
  if (parentField_) {
    auto& c = parentField_->children_;
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
  }
  parentField_ = parent;
  if (parent) parent->children_.push_back(this);
}

TComponent* TField::GetParentComponent() const {
  if (parentField_) return parentField_;
  return dataSet_;
}

// Ignored while loading, when ReadState links the field instead. A parent that is neither an
// object field nor a dataset casts to nullptr and so takes the field out of its dataset.
void TField::SetParentComponent(TComponent* parent) {
  if (Loading()) return;
  if (auto object = dynamic_cast<TObjectField*>(parent))
    SetParentField(object);
  else
    SetDataSet(dynamic_cast<TDataSet*>(parent));
}

// Unlike SetParentComponent, a reader parent of any other class leaves the links unchanged.
void TField::ReadState(TComponent* readerParent) {
  if (auto object = dynamic_cast<TObjectField*>(readerParent))
    SetParentField(object);
  else if (auto dataSet = dynamic_cast<TDataSet*>(readerParent))
    SetDataSet(dataSet);
}

const Variant& TField::CurrentValue() const {
  // A static null lets the returned reference stay valid after the call when there is no dataset.
  static const Variant null = Variant::NullValue();
  return dataSet_ ? dataSet_->CurrentValue(*this) : null;
}

Variant TField::Value() const { return CurrentValue(); }

void TField::SetValue(const Variant& value) {
  if (!dataSet_) throw EDatabaseError("Campo '" + fieldName_ + "' sem dataset");
  // The value is coerced before the dataset stores it, so the record always holds the kind that
  // belongs to the field's type.
  dataSet_->WriteCurrent(*this, Coerce(value));
}

Variant TField::Coerce(const Variant& v) const {
  if (v.IsNull()) return Variant::NullValue();
  switch (dataType_) {
    case ftString: case ftFixedChar: case ftMemo: case ftFmtMemo: case ftGuid: case ftOraClob:
      return Variant(v.AsString());
    case ftWideString: return Variant(v.AsWideString());
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: return Variant(v.AsInteger());
    case ftLargeint: return Variant(v.AsInt64());
    case ftFloat: return Variant(v.AsDouble());
    case ftCurrency: case ftBCD: return Variant(v.AsCurrency());
    case ftBoolean: return Variant(v.AsBoolean());
    case ftDate: case ftTime: case ftDateTime:
      // A string is read as ISO text first; text in any other layout falls back to the variant's
      // own date conversion.
      if (v.kind() == Variant::Kind::String) {
        if (auto d = ParseIsoText(v.AsString())) return Variant(*d);
      }
      return Variant(v.AsDateTime());
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary: case ftOraBlob:
      return Variant(v.AsBytes());
    // Types not listed, such as ftVariant and the object types, keep the value exactly as given.
    default: return v;
  }
}

std::string TField::AsString() const {
  const Variant& v = CurrentValue();
  // The format follows the stored value's kind and, among dates, the field's type: a date field
  // shows only the date, a time field only hh:nn:ss, and any other the full date and time.
  if (auto d = v.get_if<DateTime>()) {
    os::LocalTime t = DecodeDateTime(*d);
    if (dataType_ == ftDate) return os::FormatTime(t, os::ShortDateFormat());
    if (dataType_ == ftTime) return os::FormatTime(t, "hh:nn:ss");
    return os::DateTimeText(t);
  }
  return v.AsString();
}

// The typed getters return 0, false or a default value for null instead of converting it.
int32_t TField::AsInteger() const {
  const Variant& v = CurrentValue();
  return v.IsNull() ? 0 : v.AsInteger();
}
int64_t TField::AsLargeInt() const {
  const Variant& v = CurrentValue();
  return v.IsNull() ? 0 : v.AsInt64();
}
double TField::AsFloat() const {
  const Variant& v = CurrentValue();
  return v.IsNull() ? 0 : v.AsDouble();
}
bool TField::AsBoolean() const {
  const Variant& v = CurrentValue();
  return !v.IsNull() && v.AsBoolean();
}
DateTime TField::AsDateTime() const {
  const Variant& v = CurrentValue();
  if (v.IsNull()) return DateTime{};
  // A stored string is read as ISO text first and falls back to the variant conversion, as Coerce
  // does.
  if (v.kind() == Variant::Kind::String)
    if (auto d = ParseIsoText(v.AsString())) return *d;
  return v.AsDateTime();
}
Currency TField::AsCurrency() const {
  const Variant& v = CurrentValue();
  return v.IsNull() ? Currency{} : v.AsCurrency();
}

TObjectField::~TObjectField() {
  // Children are not destroyed, only unlinked, so their own destructors later do not reach back
  // into this field's list.
  for (TField* child : std::vector<TField*>(children_)) child->parentField_ = nullptr;
}

// ftFixedChar shares TStringField, and the OLE, formatted-memo, typed-binary and ftOraBlob types
// all share TBlobField.
TFieldClass DefaultFieldClass(TFieldType type) {
  switch (type) {
    case ftString: case ftFixedChar: return MakeField<TStringField>;
    case ftSmallint: return MakeField<TSmallintField>;
    case ftInteger: return MakeField<TIntegerField>;
    case ftWord: return MakeField<TWordField>;
    case ftBoolean: return MakeField<TBooleanField>;
    case ftFloat: return MakeField<TFloatField>;
    case ftCurrency: return MakeField<TCurrencyField>;
    case ftBCD: return MakeField<TBCDField>;
    case ftDate: return MakeField<TDateField>;
    case ftTime: return MakeField<TTimeField>;
    case ftDateTime: return MakeField<TDateTimeField>;
    case ftBytes: return MakeField<TBytesField>;
    case ftVarBytes: return MakeField<TVarBytesField>;
    case ftAutoInc: return MakeField<TAutoIncField>;
    case ftBlob: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob:
      return MakeField<TBlobField>;
    case ftMemo: case ftOraClob: return MakeField<TMemoField>;
    case ftGraphic: return MakeField<TGraphicField>;
    case ftWideString: return MakeField<TWideStringField>;
    case ftLargeint: return MakeField<TLargeintField>;
    case ftADT: return MakeField<TADTField>;
    case ftArray: return MakeField<TArrayField>;
    case ftReference: return MakeField<TReferenceField>;
    case ftDataSet: return MakeField<TDataSetField>;
    case ftVariant: return MakeField<TVariantField>;
    case ftInterface: return MakeField<TInterfaceField>;
    case ftIDispatch: return MakeField<TIDispatchField>;
    case ftGuid: return MakeField<TGuidField>;
    case ftUnknown: case ftCursor: return nullptr;
  }
  // Reached only for a value outside the enumeration.
  return nullptr;
}

}  // namespace vcl
