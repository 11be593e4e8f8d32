// The layer's field classes: one per platform field class, behaving as it does except for the
// parent component. A field of a TXQuery lives on the query's inner query, yet reports the TXQuery as
// its parent, and a field given a TXQuery as parent goes to its inner query.
#pragma once
#include <string>

#include "platform/vcl/fields.h"

namespace xdb {

// The parent-component operations over any platform field class.
template <class Base>
class TXFieldOf : public Base {
 public:
  explicit TXFieldOf(vcl::TComponent* owner = nullptr) : Base(owner) {}

  // The object field the field is nested in; else the owner of its dataset (for an inner query, the
  // TXQuery).
  vcl::TComponent* GetParentComponent() const override;
  // Ignored while loading. An object field becomes the parent field; a TXQuery hands over its inner
  // query as the field's dataset (none takes the field off its dataset).
  void SetParentComponent(vcl::TComponent* parent) override;
  // After the platform's own reading: the reader's object field or TXQuery becomes the parent.
  void ReadState(vcl::TComponent* readerParent) override;
};

#define XDB_FIELD_CLASS(Name, Base)                                   \
  class Name : public TXFieldOf<vcl::Base> {                          \
   public:                                                            \
    using TXFieldOf<vcl::Base>::TXFieldOf;                            \
    std::string ClassName() const override { return #Name; }          \
  };

XDB_FIELD_CLASS(TXStringField, TStringField)
XDB_FIELD_CLASS(TXWideStringField, TWideStringField)
XDB_FIELD_CLASS(TXSmallintField, TSmallintField)
XDB_FIELD_CLASS(TXIntegerField, TIntegerField)
XDB_FIELD_CLASS(TXWordField, TWordField)
XDB_FIELD_CLASS(TXBooleanField, TBooleanField)
XDB_FIELD_CLASS(TXFloatField, TFloatField)
XDB_FIELD_CLASS(TXCurrencyField, TCurrencyField)
XDB_FIELD_CLASS(TXBCDField, TBCDField)
XDB_FIELD_CLASS(TXDateField, TDateField)
XDB_FIELD_CLASS(TXTimeField, TTimeField)
XDB_FIELD_CLASS(TXDateTimeField, TDateTimeField)
XDB_FIELD_CLASS(TXBytesField, TBytesField)
XDB_FIELD_CLASS(TXVarBytesField, TVarBytesField)
XDB_FIELD_CLASS(TXAutoIncField, TAutoIncField)
XDB_FIELD_CLASS(TXBlobField, TBlobField)
XDB_FIELD_CLASS(TXMemoField, TMemoField)
XDB_FIELD_CLASS(TXGraphicField, TGraphicField)
XDB_FIELD_CLASS(TXLargeIntField, TLargeintField)
XDB_FIELD_CLASS(TXADTField, TADTField)
XDB_FIELD_CLASS(TXArrayField, TArrayField)
XDB_FIELD_CLASS(TXReferenceField, TReferenceField)
XDB_FIELD_CLASS(TXDataSetField, TDataSetField)
XDB_FIELD_CLASS(TXVariantField, TVariantField)
XDB_FIELD_CLASS(TXInterfaceField, TInterfaceField)
XDB_FIELD_CLASS(TXIDispatchField, TIDispatchField)
XDB_FIELD_CLASS(TXGUIDField, TGuidField)

#undef XDB_FIELD_CLASS

// The layer's field class for a field type; nullptr (no field) for ftUnknown and ftCursor.
vcl::TFieldClass XFieldClass(vcl::TFieldType type);

}  // namespace xdb
