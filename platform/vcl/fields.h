// The field classes of the platform, one per kind of data, and the default class for each field type.
// Each class only fixes its data type (and the value kind it stores, through TField::Coerce).
#pragma once
#include <vector>

#include "platform/vcl/field.h"

namespace vcl {

// Declares a field class with a public constructor (owner) and a protected one (owner, type) for
// the classes derived from it.
#define VCL_FIELD_CLASS(Name, Base, Type)                                                        \
  class Name : public Base {                                                                     \
   public:                                                                                       \
    explicit Name(TComponent* owner = nullptr) : Base(owner, Type) {}                            \
    std::string ClassName() const override { return #Name; }                                     \
                                                                                                 \
   protected:                                                                                    \
    Name(TComponent* owner, TFieldType type) : Base(owner, type) {}                              \
  };

VCL_FIELD_CLASS(TStringField, TField, ftString)
VCL_FIELD_CLASS(TWideStringField, TStringField, ftWideString)
VCL_FIELD_CLASS(TGuidField, TStringField, ftGuid)
VCL_FIELD_CLASS(TNumericField, TField, ftUnknown)
VCL_FIELD_CLASS(TIntegerField, TNumericField, ftInteger)
VCL_FIELD_CLASS(TSmallintField, TIntegerField, ftSmallint)
VCL_FIELD_CLASS(TWordField, TIntegerField, ftWord)
VCL_FIELD_CLASS(TAutoIncField, TIntegerField, ftAutoInc)
VCL_FIELD_CLASS(TLargeintField, TNumericField, ftLargeint)
VCL_FIELD_CLASS(TFloatField, TNumericField, ftFloat)
VCL_FIELD_CLASS(TCurrencyField, TFloatField, ftCurrency)
VCL_FIELD_CLASS(TBCDField, TNumericField, ftBCD)
VCL_FIELD_CLASS(TBooleanField, TField, ftBoolean)
VCL_FIELD_CLASS(TDateTimeField, TField, ftDateTime)
VCL_FIELD_CLASS(TDateField, TDateTimeField, ftDate)
VCL_FIELD_CLASS(TTimeField, TDateTimeField, ftTime)
VCL_FIELD_CLASS(TBinaryField, TField, ftUnknown)
VCL_FIELD_CLASS(TBytesField, TBinaryField, ftBytes)
VCL_FIELD_CLASS(TVarBytesField, TBytesField, ftVarBytes)
VCL_FIELD_CLASS(TBlobField, TField, ftBlob)
VCL_FIELD_CLASS(TMemoField, TBlobField, ftMemo)
VCL_FIELD_CLASS(TGraphicField, TBlobField, ftGraphic)
VCL_FIELD_CLASS(TVariantField, TField, ftVariant)
VCL_FIELD_CLASS(TInterfaceField, TField, ftInterface)
VCL_FIELD_CLASS(TIDispatchField, TInterfaceField, ftIDispatch)

// A field made of fields (object, array, reference, nested dataset): its children name it as their
// ParentField.
class TObjectField : public TField {
 public:
  explicit TObjectField(TComponent* owner = nullptr) : TField(owner, ftADT) {}
  ~TObjectField() override;
  std::string ClassName() const override { return "TObjectField"; }
  int FieldCount() const { return int(children_.size()); }
  TField* Fields(int index) const { return children_.at(size_t(index)); }

 protected:
  TObjectField(TComponent* owner, TFieldType type) : TField(owner, type) {}

 private:
  friend class TField;
  std::vector<TField*> children_;
};

VCL_FIELD_CLASS(TADTField, TObjectField, ftADT)
VCL_FIELD_CLASS(TArrayField, TObjectField, ftArray)
VCL_FIELD_CLASS(TDataSetField, TObjectField, ftDataSet)
VCL_FIELD_CLASS(TReferenceField, TDataSetField, ftReference)

#undef VCL_FIELD_CLASS

// The platform's field class for a field type: string types -> TStringField, ftOraClob -> TMemoField,
// ...; nullptr for ftUnknown and ftCursor, which have no field.
TFieldClass DefaultFieldClass(TFieldType type);

}  // namespace vcl
