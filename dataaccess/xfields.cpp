/*
 * Gives the layer's field classes their parent-component behaviour and maps each platform field
 * type to one of them. Parent lookups and assignments translate between the TXQuery that a
 * designer or stream sees and the inner query that holds the fields. The explicit instantiations
 * give each TX field class a compiled TXFieldOf base. XFieldClass is what the inner queries use to
 * create their fields.
 */
#include "dataaccess/xfields.h"

#include "dataaccess/xquery.h"
#include "platform/vcl/dataset.h"

namespace xdb {

template <class Base>
vcl::TComponent* TXFieldOf<Base>::GetParentComponent() const {
  // A nested field reports its object field. Only a top-level field falls back to its dataset's
  // owner, which for an inner query is the TXQuery that created it with itself as owner.
  if (this->ParentField()) return this->ParentField();
  return this->DataSet() ? this->DataSet()->Owner() : nullptr;
}

template <class Base>
void TXFieldOf<Base>::SetParentComponent(vcl::TComponent* parent) {
  // While loading, ReadState places the field, so a streamed parent is not applied twice.
  if (this->Loading()) return;
  if (auto* object = dynamic_cast<vcl::TObjectField*>(parent)) {
    this->SetParentField(object);
  } else if (!parent) {
    this->SetDataSet(nullptr);
  } else if (auto* query = dynamic_cast<TXQuery*>(parent)) {
    this->SetDataSet(query->Query());
  } else {
    // Any other parent, a plain dataset included, is refused, since the field must land on a
    // TXQuery's inner query.
    throw vcl::Exception("Invalid class typecast: " + parent->ClassName() + " is not a TXQuery");
  }
}

template <class Base>
void TXFieldOf<Base>::ReadState(vcl::TComponent* readerParent) {
  // The platform reads the stored properties first; the parent is then set from the reader's
  // parent, the step SetParentComponent skips while loading. A reader parent of any other kind
  // leaves the field where the platform put it.
  Base::ReadState(readerParent);
  if (auto* object = dynamic_cast<vcl::TObjectField*>(readerParent))
    this->SetParentField(object);
  else if (auto* query = dynamic_cast<TXQuery*>(readerParent))
    this->SetDataSet(query->Query());
}

// Each class the header declares needs its base compiled here, because the member definitions
// exist only in this file.
template class TXFieldOf<vcl::TStringField>;
template class TXFieldOf<vcl::TWideStringField>;
template class TXFieldOf<vcl::TSmallintField>;
template class TXFieldOf<vcl::TIntegerField>;
template class TXFieldOf<vcl::TWordField>;
template class TXFieldOf<vcl::TBooleanField>;
template class TXFieldOf<vcl::TFloatField>;
template class TXFieldOf<vcl::TCurrencyField>;
template class TXFieldOf<vcl::TBCDField>;
template class TXFieldOf<vcl::TDateField>;
template class TXFieldOf<vcl::TTimeField>;
template class TXFieldOf<vcl::TDateTimeField>;
template class TXFieldOf<vcl::TBytesField>;
template class TXFieldOf<vcl::TVarBytesField>;
template class TXFieldOf<vcl::TAutoIncField>;
template class TXFieldOf<vcl::TBlobField>;
template class TXFieldOf<vcl::TMemoField>;
template class TXFieldOf<vcl::TGraphicField>;
template class TXFieldOf<vcl::TLargeintField>;
template class TXFieldOf<vcl::TADTField>;
template class TXFieldOf<vcl::TArrayField>;
template class TXFieldOf<vcl::TReferenceField>;
template class TXFieldOf<vcl::TDataSetField>;
template class TXFieldOf<vcl::TVariantField>;
template class TXFieldOf<vcl::TInterfaceField>;
template class TXFieldOf<vcl::TIDispatchField>;
template class TXFieldOf<vcl::TGuidField>;

vcl::TFieldClass XFieldClass(vcl::TFieldType type) {
  using namespace vcl;
  switch (type) {
    case ftString: case ftFixedChar: return MakeField<TXStringField>;
    case ftSmallint: return MakeField<TXSmallintField>;
    case ftInteger: return MakeField<TXIntegerField>;
    case ftWord: return MakeField<TXWordField>;
    case ftBoolean: return MakeField<TXBooleanField>;
    case ftFloat: return MakeField<TXFloatField>;
    case ftCurrency: return MakeField<TXCurrencyField>;
    case ftBCD: return MakeField<TXBCDField>;
    case ftDate: return MakeField<TXDateField>;
    case ftTime: return MakeField<TXTimeField>;
    case ftDateTime: return MakeField<TXDateTimeField>;
    case ftBytes: return MakeField<TXBytesField>;
    case ftVarBytes: return MakeField<TXVarBytesField>;
    case ftAutoInc: return MakeField<TXAutoIncField>;
    // Several binary types share the blob class; only ftMemo and ftOraClob become memo fields.
    case ftBlob: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob:
      return MakeField<TXBlobField>;
    case ftMemo: case ftOraClob: return MakeField<TXMemoField>;
    case ftGraphic: return MakeField<TXGraphicField>;
    case ftWideString: return MakeField<TXWideStringField>;
    case ftLargeint: return MakeField<TXLargeIntField>;
    case ftADT: return MakeField<TXADTField>;
    case ftArray: return MakeField<TXArrayField>;
    case ftReference: return MakeField<TXReferenceField>;
    case ftDataSet: return MakeField<TXDataSetField>;
    case ftVariant: return MakeField<TXVariantField>;
    case ftInterface: return MakeField<TXInterfaceField>;
    case ftIDispatch: return MakeField<TXIDispatchField>;
    case ftGuid: return MakeField<TXGUIDField>;
    case ftUnknown: case ftCursor: return nullptr;
  }
  // Reached only for a value outside the listed enumerators.
  return nullptr;
}

}  // namespace xdb
