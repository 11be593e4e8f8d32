// TXQuery and TXCommand on the kits over SQLite and PostgreSQL: parameter synchronisation, statements
// filling Params, the engine switch keeping data source, provider and persistent fields, events and
// the failures the layer lets through.
#include <gtest/gtest.h>

#include "dataaccess/form_reader.h"
#include "layer_support.h"
#include "platform/vcl/datasource.h"
#include "platform/vcl/provider.h"

namespace layer_test {
namespace {

// Returns the parameter names in list order, which lets the tests check both order and duplicates.
std::vector<std::string> Names(const vcl::TParams& params) {
  std::vector<std::string> names;
  for (int i = 0; i < params.Count(); ++i) names.push_back(params[i].Name());
  return names;
}

// Connects in SetUp. It returns early when LayerTest skipped the case, because there is then no
// database to connect to.
class QueryTest : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    if (IsSkipped()) return;
    connection = NewConnection();
    connection->SetConnected(true);
  }
  // Gives the kit of the other dialect; ADO types map by their dialect.
  TXDBType Other() const { return OtherDialectKit(type()); }
  TXConnection* connection = nullptr;
};

// A query gives one value to every marker of a name, while a command lists the name once and binds
// only its first marker.
TEST_P(QueryTest, SeveralInnerParametersOfOneName) {
  // A query gives the value to every marker of the name...
  TXQuery* query = NewQuery(connection, "SELECT :V AS A, :V AS B FROM PARAMEMPRESA WHERE CDEMPRESA = '001'");
  // The name lookup ignores case: "v" finds "V".
  query->ParamByName("v").SetAsString("x");
  query->Open();
  EXPECT_EQ(query->FieldByName("A")->AsString(), "x");
  EXPECT_EQ(query->FieldByName("B")->AsString(), "x");

  // ...a command to the first only.
  TXCommand* insert = NewCommand(connection, "INSERT INTO PARAMEMPRESA (CDEMPRESA, CDPICTBEM) VALUES (:V, :V)");
  // Two markers of one name give a single entry in the command's Params.
  EXPECT_EQ(Names(insert->Params()), std::vector<std::string>{"V"});
  insert->ParamByName("V").SetAsString("077");
  insert->Execute();
  // The second marker gets no value, so CDPICTBEM is stored as null.
  EXPECT_EQ(Scalar(connection, "SELECT CDPICTBEM FROM PARAMEMPRESA WHERE CDEMPRESA = '077'"), "<null>");
}

// Each case sets E, sets P its own way, executes and reads back CDPICTBEM. Only text and integers
// reach the database. Empty text, unassigned values, large integers, non-numeric text typed as
// integer, and bytes are all stored as null.
TEST_P(QueryTest, ValuesReachTheDatabaseInTheKindOfTheirDataType) {
  struct Case {
    const char* what;
    std::function<void(vcl::TParam&)> set;
    const char* stored;
  } cases[] = {
      {"text", [](vcl::TParam& p) { p.SetAsString("abc"); }, "abc"},
      {"empty text is null", [](vcl::TParam& p) { p.SetAsString(""); }, "<null>"},
      {"null", [](vcl::TParam& p) { p.Clear(); }, "<null>"},
      {"unassigned", [](vcl::TParam& p) { p.SetDataType(vcl::ftString); }, "<null>"},
      {"ftLargeint has no kind", [](vcl::TParam& p) { p.SetAsLargeInt(123456); }, "<null>"},
      {"64-bit value takes ftLargeint", [](vcl::TParam& p) { p.SetValue(vcl::Variant(int64_t{42})); }, "<null>"},
      {"integer as text", [](vcl::TParam& p) { p.SetAsInteger(17); }, "17"},
      {"text that is no integer", [](vcl::TParam& p) { p.SetAsString("x1"); p.SetDataType(vcl::ftInteger); }, "<null>"},
      {"bytes have no kind",
       [](vcl::TParam& p) {
         p.SetValue(vcl::Variant(vcl::Bytes{'a'}));
         p.SetDataType(vcl::ftBytes);
       },
       "<null>"},
  };
  TXCommand* update = NewCommand(connection, "UPDATE PARAMEMPRESA SET CDPICTBEM = :P WHERE CDEMPRESA = :E");
  for (const Case& c : cases) {
    // E is set again on every pass, so each update hits the same row.
    update->ParamByName("E").SetAsString("002");
    c.set(update->ParamByName("P"));
    update->Execute();
    EXPECT_EQ(Scalar(connection, "SELECT CDPICTBEM FROM PARAMEMPRESA WHERE CDEMPRESA = '002'"), c.stored) << c.what;
  }
}

// Params is cleared and rebuilt by hand with "@P". Only the SQL Server kit matches it to the
// statement's :P; elsewhere P gets no value and the column stays null.
TEST_P(QueryTest, OnlySqlServerKitCommandsMatchANameWrittenWithAt) {
  TXCommand* update = NewCommand(connection, "UPDATE PARAMEMPRESA SET CDPICTBEM = :P WHERE CDEMPRESA = :E");
  update->Params().Clear();
  update->Params().CreateParam(vcl::ftString, "@P", vcl::ptInput).SetAsString("via-at");
  update->Params().CreateParam(vcl::ftString, "E", vcl::ptInput).SetAsString("001");
  update->Execute();
  const bool matched = type() == xdtCR_MSSQL;
  EXPECT_EQ(Scalar(connection, "SELECT CDPICTBEM FROM PARAMEMPRESA WHERE CDEMPRESA = '001'"),
            matched ? "via-at" : "<null>");
  // The statement's own name joins the list either way; "@P" stays only where it matched.
  EXPECT_EQ(Names(update->Params()),
            matched ? (std::vector<std::string>{"@P", "E", "P"}) : (std::vector<std::string>{"E", "P"}));
}

// Setting SQL outside loading rebuilds Params from the statement's markers, in statement order.
// That drops "UNUSED" together with its value.
TEST_P(QueryTest, CommandStatementFillsParamsInStatementOrderButNotWhileLoading) {
  TXCommand* command = NewCommand(connection, "SELECT 1 FROM PARAMEMPRESA");
  command->Params().CreateParam(vcl::ftString, "UNUSED", vcl::ptInput).SetAsString("dropped");
  command->SetSQL("INSERT INTO INDICE (CDTPINDICE, IDPERVALOR, CDINDICE) VALUES (:TIPO, :PER, :IND)");
  EXPECT_EQ(Names(command->Params()), (std::vector<std::string>{"TIPO", "PER", "IND"}));

  // Filled by position, as session registration does.
  command->Params()[0].SetAsString("9");
  command->Params()[1].SetAsString("M");
  command->Params()[2].SetAsString("NOVO");
  command->Execute();
  EXPECT_EQ(Scalar(connection, "SELECT CDINDICE FROM INDICE WHERE CDTPINDICE = '9'"), "NOVO");

  // During loading SetSQL leaves Params empty. The Fixup runs at Finish and attaches the
  // connection.
  TXCommand* loaded = nullptr;
  {
    FormReader form(&dm());
    loaded = form.Add<TXCommand>("acmCarregado");
    form.Fixup([&] { loaded->SetConnection(connection); });
    loaded->SetSQL("DELETE FROM INDICE WHERE CDTPINDICE = :TIPO");
    EXPECT_EQ(loaded->Params().Count(), 0);
    form.Finish();
  }
  EXPECT_EQ(loaded->Params().Count(), 0);  // synchronised at the next change or Execute
  // Execute synchronises the parameters before running, so TIPO appears only now.
  loaded->Execute();
  EXPECT_EQ(Names(loaded->Params()), std::vector<std::string>{"TIPO"});
}

// "OLD" is appended after the statement's "COD".
TEST_P(QueryTest, ReadingSqlResynchronisesTheParameters) {
  TXQuery* query = NewQuery(connection, "SELECT NMIMPRESSORA FROM IMPRESSORA WHERE CDIMPRESSORA = :COD");
  query->Params().CreateParam(vcl::ftString, "OLD", vcl::ptInput);
  query->ParamByName("COD").SetAsString("BEM02");
  ASSERT_EQ(Names(query->Params()), (std::vector<std::string>{"COD", "OLD"}));

  // Reading SQL resynchronises Params. It drops "OLD" and keeps COD's value, which the Open below
  // then uses to find BEM02.
  EXPECT_EQ(query->SQL().Count(), 1);
  EXPECT_EQ(Names(query->Params()), std::vector<std::string>{"COD"});
  query->Open();
  EXPECT_EQ(query->FieldByName("NMIMPRESSORA")->AsString(), "Termica 80 mm");
}

// Runs only on the two kits, since the check reads the kit data set's own SQL list.
class KitQueryTest : public QueryTest {};

TEST_P(KitQueryTest, OnlyTheSqlServerKitReassignsAnUnchangedStatementBeforeOpening) {
  TXQuery* query = NewQuery(connection, "SELECT CDEMPRESA FROM PARAMEMPRESA");
  // Wraps the inner SQL list's OnChange to count assignments while still calling the engine's own
  // handler.
  vcl::TStrings& inner = dynamic_cast<engines::TCustomDADataSet*>(query->Query())->SQL();
  int assignments = 0;
  auto engineHandler = inner.OnChange;
  inner.OnChange = [&] {
    ++assignments;
    engineHandler();
  };
  query->Open();
  if (type() == xdtCR_Oracle)
    EXPECT_EQ(assignments, 0);
  else
    EXPECT_GT(assignments, 0);
  // PARAMEMPRESA holds two rows.
  EXPECT_EQ(query->Query()->RecordCount(), 2);
}

// BeforeOpen runs before the parameters are bound, so the value set there (ELG03) is the one used.
TEST_P(QueryTest, BeforeOpenMaySetParametersAndEventsComeFromTheInnerQuery) {
  TXQuery* query = NewQuery(connection, "SELECT NMIMPRESSORA FROM IMPRESSORA WHERE CDIMPRESSORA = :COD");
  vcl::TDataSet* afterOpenSender = nullptr;
  int executes = 0, fetches = 0;
  query->BeforeOpen = [&](vcl::TDataSet*) { query->ParamByName("COD").SetAsString("ELG03"); };
  query->AfterOpen = [&](vcl::TDataSet* sender) { afterOpenSender = sender; };
  query->AfterExecute = [&](vcl::TObject*, bool) { ++executes; };
  query->AfterFetch = [&](vcl::TDataSet*) { ++fetches; };
  query->Open();
  EXPECT_EQ(query->FieldByName("NMIMPRESSORA")->AsString(), "Termica 58 mm");
  // Data set events come from the inner query, so AfterOpen's sender is the inner query.
  EXPECT_EQ(afterOpenSender, query->Query());
  // ADO raises none of the kits' own events.
  EXPECT_EQ(executes, IsKitType(type()) ? 1 : 0);
  EXPECT_EQ(fetches, IsKitType(type()) ? 1 : 0);
  // The cast is null for ADO, so the forwarder check applies only to the kits.
  if (auto* kit = dynamic_cast<engines::TCustomDADataSet*>(query->Query())) {
    // The SQL Server kit never raises the update-execute events; no forwarder is installed there.
    EXPECT_EQ(bool(kit->AfterUpdateExecute), type() == xdtCR_Oracle);
  }
}

// The messages are compared byte for byte, including the non-ASCII byte. FieldByName raises
// EDatabaseError, while ParamByName raises a plain vcl::Exception.
TEST_P(QueryTest, UnknownNamesFailWithTheSystemsMessages) {
  TXQuery* query = NewQuery(connection, "SELECT CDEMPRESA FROM PARAMEMPRESA");
  query->Open();
  try {
    query->FieldByName("NOPE");
    FAIL() << "no failure";
  } catch (const vcl::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Query: Campo 'NOPE' n\xE3o encontrado");
  }
  try {
    query->ParamByName("NOPE");
    FAIL() << "no failure";
  } catch (const vcl::Exception& e) {
    EXPECT_STREQ(e.what(), "Parametro 'NOPE' n\xE3o encontrado");
  }
  TXQuery* bad = NewQuery(connection, "SELECT NOPE FROM NO_SUCH_TABLE");
  EXPECT_THROW(bad->Open(), vcl::EDatabaseError);  // the engine's error, unchanged
}

// The form declares a persistent field inside the query. Its Fixup links a provider, a data source
// and a master source, and an engine switch must carry all of them over to the rebuilt inner
// query.
TEST_P(QueryTest, EngineSwitchKeepsDataSourceProviderMasterAndPersistentFields) {
  auto* source = new vcl::TDataSource(&dm());
  auto* provider = new vcl::TDataSetProvider(&dm());
  auto* master = new vcl::TDataSource(&dm());
  TXQuery* query = nullptr;
  TXStringField* field = nullptr;
  {
    FormReader form(&dm());
    query = form.Add<TXQuery>("adqPortas");
    query->SetSQL("SELECT CDIMPRESSORA, NMIMPRESSORA FROM IMPRESSORA ORDER BY CDIMPRESSORA");
    field = form.AddField<TXStringField>("adqPortasNMIMPRESSORA", "NMIMPRESSORA", query);
    form.Fixup([&] {
      query->SetConnection(connection);
      // The provider names the inner query ("adqPortas.Query"); the data source goes through the query.
      provider->SetDataSet(query->Query());
      query->SetDataSource(source);
      query->SetMasterSource(master);
    });
    form.Finish();
  }
  ASSERT_EQ(field->DataSet(), query->Query());
  const std::string before = query->Query()->ClassName();

  // Between calls the connection is closed; the next connect asks BeforeConnect for its string.
  connection->SetConnected(false);
  site().Use(Other());
  connection->SelectServerType("");

  vcl::TDataSet* after = query->Query();
  ASSERT_NE(after->ClassName(), before);
  EXPECT_EQ(after->ClassName(), Other() == xdtCR_Oracle ? "TXOraQuery" : "TXMSQuery");
  EXPECT_EQ(before, IsKitType(type()) ? (type() == xdtCR_Oracle ? "TXOraQuery" : "TXMSQuery") : "TXADOQuery");
  // The data source, provider, master source and persistent field now point at the new inner
  // query.
  EXPECT_EQ(source->DataSet(), after);
  EXPECT_EQ(provider->DataSet(), after);
  EXPECT_EQ(query->Provider(), provider);
  EXPECT_EQ(query->MasterSource(), master);
  EXPECT_EQ(field->DataSet(), after);
  EXPECT_EQ(field->GetParentComponent(), query);
  query->Open();
  // Only the persistent field is created, and the unused CDIMPRESSORA column is left out.
  EXPECT_EQ(after->FieldCount(), 1);  // persistent fields only
  EXPECT_EQ(field->AsString(), "Termica 80 mm");
}

// A data source serves one query at a time. Giving it to a second query clears the first one's
// link.
TEST_P(QueryTest, ADataSourceTakenByAnotherQueryLeavesTheFirst) {
  auto* source = new vcl::TDataSource(&dm());
  TXQuery* first = NewQuery(connection, "SELECT 1 FROM PARAMEMPRESA", "adqPrimeira");
  TXQuery* second = NewQuery(connection, "SELECT 2 FROM PARAMEMPRESA", "adqSegunda");
  first->SetDataSource(source);
  ASSERT_EQ(source->DataSet(), first->Query());

  second->SetDataSource(source);
  EXPECT_EQ(first->DataSource(), nullptr);
  EXPECT_EQ(source->DataSet(), second->Query());

  // Pointed elsewhere by hand, the link is forgotten by its query and left where it was put.
  auto* other = new vcl::TDataSource(&dm());
  first->SetDataSource(other);
  // Moving the source by hand makes the first query forget it, and the source stays where it was
  // put.
  other->SetDataSet(second->Query());
  EXPECT_FALSE(first->Active());
  EXPECT_EQ(first->DataSource(), nullptr);
  EXPECT_EQ(other->DataSet(), second->Query());

  // Deleting the data source also clears the link held by the query that had it.
  delete source;  // a destroyed data source is forgotten too
  EXPECT_EQ(second->DataSource(), nullptr);
}

// Active set during loading is deferred until Loaded. By then the Fixup has attached the
// connection and the query can open.
TEST_P(QueryTest, ActiveGivenByTheFormOpensAtLoaded) {
  TXQuery* query = nullptr;
  {
    FormReader form(&dm());
    query = form.Add<TXQuery>("adqAtiva");
    query->SetSQL("SELECT CDEMPRESA FROM PARAMEMPRESA WHERE CDEMPRESA = :E");
    query->Params().CreateParam(vcl::ftString, "E", vcl::ptInput).SetAsString("002");
    query->SetActive(true);
    // The inner query stays closed while the form is still loading.
    EXPECT_FALSE(query->Query()->Active());
    form.Fixup([&] { query->SetConnection(connection); });
    form.Finish();
  }
  EXPECT_TRUE(query->Active());
  EXPECT_EQ(query->FieldByName("CDEMPRESA")->AsString(), "002");
}

TEST_P(QueryTest, WithoutConnectionThereIsNoInnerQueryAndNothingHappens) {
  TXQuery* query = NewQuery(connection, "SELECT 1 FROM PARAMEMPRESA");
  TXCommand* command = NewCommand(connection, "DELETE FROM PARAMEMPRESA");
  query->SetConnection(nullptr);
  command->SetConnection(nullptr);
  EXPECT_EQ(query->Query(), nullptr);
  EXPECT_EQ(command->Command(), nullptr);
  EXPECT_NO_THROW(query->Open());
  EXPECT_NO_THROW(query->Close());
  // IsEmpty answers false when there is no inner query.
  EXPECT_FALSE(query->IsEmpty());
  EXPECT_EQ(query->FieldByName("X"), nullptr);
  EXPECT_NO_THROW(command->Execute());
  // The command did nothing, so both rows are still there.
  EXPECT_EQ(Scalar(connection, "SELECT COUNT(*) FROM PARAMEMPRESA"), "2");
  // Properties are kept all the same and reach the next inner query.
  query->SetFilter("CDEMPRESA = '1'");
  query->SetConnection(connection);
  EXPECT_EQ(query->Query()->Filter(), "CDEMPRESA = '1'");
}

INSTANTIATE_TEST_SUITE_P(Engines, QueryTest, testing::ValuesIn(AllCases()), CaseName);
// Only the kit cases, because KitQueryTest inspects the kit data sets.
INSTANTIATE_TEST_SUITE_P(Kits, KitQueryTest, testing::ValuesIn(KitCases()), CaseName);

}  // namespace
}  // namespace layer_test
