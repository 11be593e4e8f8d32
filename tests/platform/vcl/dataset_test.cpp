/*
 * Exercises TDataSet through RowsDataSet, a subclass that takes its field definitions and rows
 * from public vectors, can be switched to editable and can refuse posts. Printers builds the
 * three-row dataset named "Query" that every test starts from, and Names walks it with First, Eof
 * and Next to collect NMIMPR in cursor order. The tests cover the open and close events, default
 * and persistent fields, lookup errors, field parenting, filters and index order, editing with a
 * post retry, and a data source letting go of a destroyed dataset.
 */
#include "platform/vcl/dataset.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/vcl/datasource.h"
#include "platform/vcl/datetime.h"
#include "platform/vcl/fields.h"

using namespace vcl;

namespace {

// A dataset over rows given in code; editable when asked, and it can refuse a post.
class RowsDataSet : public TDataSet {
 public:
  explicit RowsDataSet(TComponent* owner = nullptr) : TDataSet(owner) {}
  // Closing in the destructor runs while this class's overrides still dispatch, before the base
  // destructor runs.
  ~RowsDataSet() override { Close(); }
  std::vector<TFieldDef> defs;
  std::vector<Record> rows;
  bool editable = false;
  // Each refused post decrements this count, so a value of 1 makes only the next InternalPost
  // throw.
  int refusePosts = 0;
  int opens = 0;
  // With editable false, Edit throws, as the editing test checks first.
  bool CanModify() const override { return editable; }

 protected:
  // The base definitions come first and defs follow in order, so Fields(0) is NRSEQ and Fields(3)
  // is DTPROC.
  void InternalInitFieldDefs() override {
    TDataSet::InternalInitFieldDefs();
    for (auto& d : defs) AddFieldDef(d);
  }
  void InternalOpen() override {
    ++opens;
    // The rows are appended again on each open.
    for (auto& r : rows) AppendRecord(r);
  }
  void InternalPost(const Record&, bool) override {
    if (refusePosts > 0) {
      --refusePosts;
      throw EDatabaseError("refused");
    }
  }
};

std::unique_ptr<RowsDataSet> Printers() {
  auto ds = std::make_unique<RowsDataSet>();
  ds->SetName("Query");
  // The size 30 on NMIMPR is what Fields(1)->Size() reports.
  ds->defs = {{"NRSEQ", ftInteger}, {"NMIMPR", ftString, 30}, {"DSENDPORTA", ftString, 60}, {"DTPROC", ftDateTime}};
  DateTime d = EncodeDateTime({2024, 5, 1, 10, 30, 0});
  // NRSEQ runs 3, 1, 2, so sorting on it visibly reorders the rows. DSENDPORTA is null in the
  // first and third rows.
  ds->rows = {{Variant(int32_t(3)), Variant("Cozinha"), Variant::NullValue(), Variant(d)},
              {Variant(int32_t(1)), Variant("Caixa"), Variant("\\\\srv\\cx"), Variant(EncodeDateTime({2024, 5, 1}))},
              {Variant(int32_t(2)), Variant("Bar"), Variant::NullValue(), Variant::NullValue()}};
  return ds;
}

std::vector<std::string> Names(TDataSet& ds) {
  std::vector<std::string> out;
  // First and Next honour the current filter and index, so the list shows what the cursor can
  // reach.
  for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("NMIMPR")->AsString());
  return out;
}

}  // namespace

TEST(DataSet, OpensWithDefaultFieldsOfTheTypesClassesAndWalksTheRecords) {
  auto ds = Printers();
  std::vector<std::string> events;
  ds->BeforeOpen = [&](TDataSet*) { events.push_back("BeforeOpen"); };
  ds->AfterOpen = [&](TDataSet*) { events.push_back("AfterOpen"); };
  ds->BeforeClose = [&](TDataSet*) { events.push_back("BeforeClose"); };
  ds->AfterClose = [&](TDataSet*) { events.push_back("AfterClose"); };
  EXPECT_FALSE(ds->Active());
  EXPECT_TRUE(ds->IsEmpty());
  ds->Open();
  ASSERT_TRUE(ds->Active());
  ASSERT_EQ(ds->FieldCount(), 4);
  EXPECT_EQ(ds->Fields(0)->ClassName(), "TIntegerField");
  EXPECT_EQ(ds->Fields(1)->ClassName(), "TStringField");
  EXPECT_EQ(ds->Fields(3)->ClassName(), "TDateTimeField");
  EXPECT_EQ(ds->Fields(1)->Size(), 30);
  EXPECT_EQ(ds->Fields(0)->Owner(), ds.get());
  EXPECT_EQ(ds->RecordCount(), 3);
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Cozinha", "Caixa", "Bar"}));
  ds->First();
  // Field lookup ignores case.
  EXPECT_EQ(ds->FieldByName("nrseq")->AsInteger(), 3);
  EXPECT_TRUE(ds->FieldByName("DSENDPORTA")->IsNull());
  // A null field reads as an empty string.
  EXPECT_EQ(ds->FieldByName("DSENDPORTA")->AsString(), "");
  // Dates format day first, then month, then year.
  EXPECT_EQ(ds->FieldByName("DTPROC")->AsString(), "01/05/2024 10:30:00");
  ds->Next();
  EXPECT_EQ(ds->FieldByName("DTPROC")->AsString(), "01/05/2024");  // midnight leaves the time out
  EXPECT_EQ(ds->FieldByName("DSENDPORTA")->AsString(), "\\\\srv\\cx");
  ds->Close();
  // Default fields are made from the definitions on open and dropped on close.
  EXPECT_EQ(ds->FieldCount(), 0);  // default fields go with the records
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "BeforeClose", "AfterClose"}));
}

TEST(DataSet, UnknownFieldNamesTheDataSet) {
  auto ds = Printers();
  ds->Open();
  try {
    ds->FieldByName("NOPE");
    FAIL();
  } catch (const EDatabaseError& e) {
    // The message is prefixed with the dataset's name and ": ".
    EXPECT_STREQ(e.what(), "Query: Campo 'NOPE' n\xE3o encontrado");
  }
  ds->SetName("");
  // Rethrowing lets EXPECT_THROW check the type after the inner block has checked the message,
  // which now has no prefix because the name is empty.
  EXPECT_THROW(
      try { ds->FieldByName("X"); } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Campo 'X' n\xE3o encontrado");
        throw;
      },
      EDatabaseError);
}

TEST(DataSet, PersistentFieldsBindByNameAndOutliveAClose) {
  TComponent module;
  auto ds = Printers();
  auto* name = new TStringField(&module);
  name->SetFieldName("NMIMPR");
  name->SetDataSet(ds.get());
  ds->Open();
  // Once a persistent field is bound, no default fields are made for the other definitions.
  EXPECT_EQ(ds->FieldCount(), 1);  // only the declared field
  EXPECT_EQ(name->AsString(), "Cozinha");
  EXPECT_EQ(name->GetParentComponent(), ds.get());
  ds->Close();
  EXPECT_EQ(ds->FieldCount(), 1);
  // The field outlives Close, but it reads as null without a record.
  EXPECT_TRUE(name->IsNull());

  auto* missing = new TIntegerField(&module);
  missing->SetFieldName("GONE");
  missing->SetDataSet(ds.get());
  // A persistent field whose name matches no definition makes Open throw and leaves the dataset
  // inactive.
  EXPECT_THROW(ds->Open(), EDatabaseError);
  EXPECT_FALSE(ds->Active());
  delete missing;  // a field freed first leaves the dataset's list
  ds->Open();
  EXPECT_EQ(ds->FieldCount(), 1);
  ds.reset();  // and a dataset freed first lets its fields go
  EXPECT_EQ(name->DataSet(), nullptr);
}

TEST(DataSet, FieldParentIsTheObjectFieldWhenNested) {
  TComponent module;
  auto ds = Printers();
  auto* adt = new TADTField(&module);
  auto* child = new TStringField(&module);
  child->SetParentComponent(adt);
  EXPECT_EQ(child->ParentField(), adt);
  EXPECT_EQ(child->GetParentComponent(), adt);
  EXPECT_EQ(adt->FieldCount(), 1);
  child->BeginLoading();
  // BeginLoading makes SetParentComponent a no-op until Loaded, and then ReadState attaches the
  // field to the dataset.
  child->SetParentComponent(ds.get());  // ignored while loading
  EXPECT_EQ(child->DataSet(), nullptr);
  child->Loaded();
  child->ReadState(ds.get());
  EXPECT_EQ(child->DataSet(), ds.get());
}

// Each SetFilter replaces the previous expression. In the third case Caixa has NRSEQ 1, so the OR
// keeps all three rows. In the fourth, null never equals 'x' and Caixa's port differs, so no row
// passes.
TEST(DataSet, FilterExpressionsAndSortOrder) {
  struct Case { const char* filter; std::vector<std::string> names; };
  const Case cases[] = {
      {"NRSEQ >= 2", {"Cozinha", "Bar"}},
      {"DSENDPORTA IS NULL AND NOT (NMIMPR = 'Bar')", {"Cozinha"}},
      {"NMIMPR <> 'Caixa' OR NRSEQ = 1", {"Cozinha", "Caixa", "Bar"}},
      {"DSENDPORTA = 'x'", {}},
      {"[NMIMPR] = 'Bar'", {"Bar"}},
  };
  auto ds = Printers();
  ds->Open();
  for (const Case& c : cases) {
    ds->SetFilter(c.filter);
    ds->SetFiltered(true);
    EXPECT_EQ(Names(*ds), c.names) << c.filter;
  }
  ds->SetFiltered(false);
  ds->SetIndexFieldNames("NRSEQ");
  // Sorted on NRSEQ the order is 1 Caixa, 2 Bar, 3 Cozinha.
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Caixa", "Bar", "Cozinha"}));
  ds->SetFilter("");
  // With an empty filter text, OnFilterRecord alone decides, and the index order still holds.
  ds->OnFilterRecord = [](TDataSet* d, bool& accept) { accept = d->FieldByName("NRSEQ")->AsInteger() != 2; };
  ds->SetFiltered(true);
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Caixa", "Cozinha"}));
  // A malformed expression throws in SetFilter itself, not while walking.
  EXPECT_THROW(ds->SetFilter("NRSEQ = = 1"), EDatabaseError);
  EXPECT_THROW(ds->SetFilter("(NRSEQ = 1"), EDatabaseError);
}

TEST(DataSet, EditingNeedsAModifiableDataSetAndRunsTheEvents) {
  auto ds = Printers();
  ds->Open();
  EXPECT_THROW(ds->Edit(), EDatabaseError);
  // Writing a field outside the edit or insert state throws.
  EXPECT_THROW(ds->FieldByName("NMIMPR")->SetAsString("x"), EDatabaseError);  // not in edit state
  ds->Close();
  ds->editable = true;
  std::string log;
  ds->OnNewRecord = [&](TDataSet* d) { d->FieldByName("NRSEQ")->SetAsInteger(9), log += "new;"; };
  // daRetry makes Post call InternalPost again. With refusePosts at 1, the first try throws and
  // logs "refused;", and the retry succeeds.
  ds->OnPostError = [&](TDataSet*, EDatabaseError& e, TDataAction& a) { log += std::string(e.what()) + ";", a = daRetry; };
  ds->Open();
  ds->Append();
  ds->FieldByName("NMIMPR")->SetAsString("Nova");
  ds->refusePosts = 1;
  ds->Post();  // refused once, retried
  EXPECT_EQ(log, "new;refused;");
  // The three rows plus the appended one give 4, and the cursor stays on the new record, where
  // OnNewRecord put 9.
  EXPECT_EQ(ds->RecordCount(), 4);
  EXPECT_EQ(ds->FieldByName("NRSEQ")->AsInteger(), 9);
  ds->First();
  ds->Edit();
  // The int 5 is stored as the text "5", as checked after the later Post.
  ds->FieldByName("NMIMPR")->SetValue(Variant(int32_t(5)));  // coerced to the field's kind
  ds->Cancel();
  EXPECT_EQ(ds->FieldByName("NMIMPR")->AsString(), "Cozinha");
  ds->Edit();
  ds->FieldByName("NMIMPR")->SetValue(Variant(int32_t(5)));
  ds->Post();
  EXPECT_EQ(ds->FieldByName("NMIMPR")->Value(), Variant("5"));
  ds->Delete();
  EXPECT_EQ(ds->RecordCount(), 3);
  // Deleting the first record moves the cursor to the next one in row order.
  EXPECT_EQ(ds->FieldByName("NMIMPR")->AsString(), "Caixa");
}

TEST(DataSet, DataSourceForgetsADestroyedDataSet) {
  TDataSource source;
  {
    auto ds = Printers();
    source.SetDataSet(ds.get());
    EXPECT_EQ(source.DataSet(), ds.get());
  }
  // The data source clears its pointer when the dataset it shows is destroyed.
  EXPECT_EQ(source.DataSet(), nullptr);
}
