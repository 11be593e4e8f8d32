// A field of a dataset: one column of its records, read and written as variants or typed values.
// The field classes of every data type are in fields.h; the dataset they live on in dataset.h.
#pragma once
#include <cstdint>
#include <string>

#include "platform/vcl/component.h"
#include "platform/vcl/fieldtype.h"
#include "platform/vcl/variant.h"

namespace vcl {

class TDataSet;
class TObjectField;
class TField;

// Builds a field of some class with the given owner; nullptr stands for "no field for this type".
using TFieldClass = TField* (*)(TComponent* owner);

class TField : public TComponent {
 public:
  explicit TField(TComponent* owner = nullptr) : TField(owner, ftUnknown) {}
  ~TField() override;  // leaves its dataset's field list and its parent field
  std::string ClassName() const override { return "TField"; }

  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name) { fieldName_ = name; }
  TFieldType DataType() const { return dataType_; }
  int Size() const { return size_; }
  void SetSize(int size) { size_ = size; }
  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }

  // The dataset the field belongs to; setting it moves the field to the end of that dataset's field
  // list (none takes it out). A dataset that is open refuses new fields.
  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet);
  // The object field this field is nested in, or none.
  TObjectField* ParentField() const { return parentField_; }
  void SetParentField(TObjectField* parent);

  // Parent component for form streaming and component-tree walks. The field classes of a layer above
  // override these three to report another parent.
  virtual bool HasParent() const { return true; }
  virtual TComponent* GetParentComponent() const;  // the parent field, else the dataset
  virtual void SetParentComponent(TComponent* parent);  // object field -> parent field; dataset -> dataset
  // Runs after the field was read from a form whose reader stands at readerParent.
  virtual void ReadState(TComponent* readerParent);

  // The value in the dataset's current record; null when the dataset is closed or has no record.
  Variant Value() const;
  // Writes the current record; the dataset must be in edit or insert state.
  void SetValue(const Variant& value);
  bool IsNull() const { return CurrentValue().IsNull(); }
  void Clear() { SetValue(Variant::NullValue()); }

  // Typed access. Reading a null value gives "", 0, false; dates read as text use the short date
  // format and the long time format ("dd/MM/yyyy hh:nn:ss", the time left out at midnight).
  std::string AsString() const;
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  double AsFloat() const;
  bool AsBoolean() const;
  DateTime AsDateTime() const;
  Currency AsCurrency() const;
  Variant AsVariant() const { return Value(); }
  void SetAsString(const std::string& value) { SetValue(Variant(value)); }
  void SetAsInteger(int32_t value) { SetValue(Variant(value)); }
  void SetAsLargeInt(int64_t value) { SetValue(Variant(value)); }
  void SetAsFloat(double value) { SetValue(Variant(value)); }
  void SetAsBoolean(bool value) { SetValue(Variant(value)); }
  void SetAsDateTime(DateTime value) { SetValue(Variant(value)); }
  void SetAsCurrency(Currency value) { SetValue(Variant(value)); }

  // Position of the field's value in its dataset's records, -1 while unbound.
  int FieldIndex() const { return index_; }

 protected:
  TField(TComponent* owner, TFieldType type) : TComponent(owner), dataType_(type) {}
  // The current record's value without a copy.
  const Variant& CurrentValue() const;
  // Brings a value written to the field to the kind the field stores; null stays null.
  virtual Variant Coerce(const Variant& value) const;

 private:
  friend class TDataSet;
  friend class TObjectField;
  std::string fieldName_;
  TFieldType dataType_;
  int size_ = 0;
  bool required_ = false;
  TDataSet* dataSet_ = nullptr;
  TObjectField* parentField_ = nullptr;
  int index_ = -1;
  bool default_ = false;  // made by the dataset at open, put aside at close
  TFieldClass madeBy_ = nullptr;
};

template <class F>
TField* MakeField(TComponent* owner) {
  return new F(owner);
}

}  // namespace vcl
