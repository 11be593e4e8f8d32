// The layer's field classes: every field of a query is of a layer class, fields declared inside a
// TXQuery live on its inner query but name the TXQuery as parent, and nested fields keep their object
// field.
#include <gtest/gtest.h>

#include "dataaccess/form_reader.h"
#include "layer_support.h"

namespace layer_test {
namespace {

TEST(XFieldClass, SpecialRowsOfTheTypeTable) {
  struct Row {
    vcl::TFieldType type;
    const char* className;  // nullptr: no field
  } rows[] = {
      {vcl::ftUnknown, nullptr},          {vcl::ftCursor, nullptr},
      {vcl::ftFixedChar, "TXStringField"}, {vcl::ftFmtMemo, "TXBlobField"},
      {vcl::ftParadoxOle, "TXBlobField"},  {vcl::ftTypedBinary, "TXBlobField"},
      {vcl::ftOraBlob, "TXBlobField"},     {vcl::ftOraClob, "TXMemoField"},
      {vcl::ftLargeint, "TXLargeIntField"}, {vcl::ftGuid, "TXGUIDField"},
      {vcl::ftReference, "TXReferenceField"}, {vcl::ftIDispatch, "TXIDispatchField"},
  };
  for (const Row& row : rows) {
    vcl::TFieldClass make = XFieldClass(row.type);
    if (!row.className) {
      EXPECT_EQ(make, nullptr) << vcl::FieldTypeName(row.type);
      continue;
    }
    ASSERT_NE(make, nullptr) << vcl::FieldTypeName(row.type);
    std::unique_ptr<vcl::TField> field(make(nullptr));
    EXPECT_EQ(field->ClassName(), row.className) << vcl::FieldTypeName(row.type);
  }
  // Each class is its platform class at run time.
  std::unique_ptr<vcl::TField> memo(XFieldClass(vcl::ftOraClob)(nullptr));
  EXPECT_NE(dynamic_cast<vcl::TMemoField*>(memo.get()), nullptr);
  EXPECT_EQ(memo->DataType(), vcl::ftMemo);
  // Every type but the two without a field has a layer class.
  for (int t = vcl::ftUnknown; t <= vcl::ftGuid; ++t) {
    vcl::TFieldClass make = XFieldClass(vcl::TFieldType(t));
    if (t == vcl::ftUnknown || t == vcl::ftCursor) continue;
    ASSERT_NE(make, nullptr) << vcl::FieldTypeName(vcl::TFieldType(t));
    std::unique_ptr<vcl::TField> field(make(nullptr));
    EXPECT_EQ(field->ClassName().rfind("TX", 0), 0u) << field->ClassName();
  }
}

class FieldParentTest : public testing::Test {
 protected:
  SiteScope scope;
  vcl::TDataModule dm;
};

TEST_F(FieldParentTest, AFieldDeclaredInsideAQueryLivesOnItsInnerQuery) {
  TXQuery* query = nullptr;
  TXStringField* name = nullptr;
  TXADTField* object = nullptr;
  TXIntegerField* nested = nullptr;
  {
    FormReader form(&dm);
    query = form.Add<TXQuery>("adqImpressora");
    name = form.AddField<TXStringField>("adqImpressoraNMIMPRESSORA", "NMIMPRESSORA", query);
    object = form.AddField<TXADTField>("adqImpressoraENDERECO", "ENDERECO", query);
    nested = form.AddField<TXIntegerField>("adqImpressoraNUMERO", "NUMERO", object);
    // Reading the parent while loading changes nothing.
    name->SetParentComponent(nullptr);
    form.Finish();
  }
  EXPECT_EQ(name->DataSet(), query->Query());
  EXPECT_EQ(name->GetParentComponent(), query);
  EXPECT_EQ(object->GetParentComponent(), query);
  EXPECT_EQ(nested->ParentField(), object);
  EXPECT_EQ(nested->GetParentComponent(), object);

  // Outside loading the parent can be given: an object field, or a query (its inner query).
  name->SetParentComponent(object);
  EXPECT_EQ(name->GetParentComponent(), object);
  name->SetParentField(nullptr);
  name->SetParentComponent(nullptr);
  EXPECT_EQ(name->DataSet(), nullptr);
  EXPECT_EQ(name->GetParentComponent(), nullptr);
  name->SetParentComponent(query);
  EXPECT_EQ(name->DataSet(), query->Query());
  EXPECT_THROW(name->SetParentComponent(&dm), vcl::Exception);
}

class FieldClassTest : public LayerTest {};

TEST_P(FieldClassTest, OpeningAQueryMakesFieldsOfTheLayerClasses) {
  TXConnection* connection = NewConnection();
  connection->SetConnected(true);
  TXQuery* query = NewQuery(connection,
                            "SELECT F.CDFILIAL, F.DTPROCESSA, COUNT(*) AS LOJAS FROM PARAMFILIAL F "
                            "WHERE F.CDFILIAL = '0001' GROUP BY F.CDFILIAL, F.DTPROCESSA");
  query->Open();
  EXPECT_EQ(query->FieldByName("CDFILIAL")->ClassName(), "TXStringField");
  EXPECT_EQ(query->FieldByName("DTPROCESSA")->ClassName(), "TXDateTimeField");
  // The Oracle kit is set up without integer fields.
  const std::string count = query->FieldByName("LOJAS")->ClassName();
  if (type() == xdtCR_Oracle)
    EXPECT_EQ(count, "TXFloatField");
  else
    EXPECT_TRUE(count == "TXIntegerField" || count == "TXLargeIntField") << count;
  EXPECT_EQ(query->FieldByName("CDFILIAL")->GetParentComponent(), query);
}

INSTANTIATE_TEST_SUITE_P(Engines, FieldClassTest, testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace layer_test
