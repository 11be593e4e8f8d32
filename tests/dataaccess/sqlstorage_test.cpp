// TXSqlStorage: the texts of the current dialect go to the linked query and commands when linked and
// on every refresh message, following the connection's engine.
#include <gtest/gtest.h>

#include "dataaccess/XSqlStorage.h"
#include "dataaccess/form_reader.h"
#include "layer_support.h"

namespace layer_test {
namespace {

class SqlStorageTest : public testing::Test {
 protected:
  void SetUp() override { scope.site.Use(xdtCR_Oracle); }
  TXSqlStorage* NewStorage() {
    auto* storage = new TXSqlStorage(&dm);
    storage->SetName("assTeste");
    storage->SQLORACLE().SetText("SELECT 'ora' FROM DUAL");
    storage->SQLMSSQL().SetText("SELECT 'ms'");
    storage->SQLOTHER().SetText("SELECT 'other'");
    storage->InsertCmdORA().SetText("INSERT ORA\r\nLINE 2");
    storage->InsertCmdMSSQL().SetText("INSERT MS");
    storage->DeleteCmdMSSQL().SetText("DELETE MS");
    return storage;
  }
  SiteScope scope;
  vcl::TDataModule dm;
};

TEST_F(SqlStorageTest, DialectOfAComponentIsItsConnectionsElseItsOwn) {
  auto* oracleQuery = new TXQuery(&dm);
  scope.site.Use(xdtCR_MSSQL);
  auto* msQuery = new TXQuery(&dm);
  auto* msConnection = new TXConnection(&dm);
  EXPECT_EQ(DialectOf(*oracleQuery), "ORACLE");
  EXPECT_EQ(DialectOf(*msQuery), "MSSQL");
  oracleQuery->SetConnection(msConnection);
  EXPECT_EQ(DialectOf(*oracleQuery), "MSSQL");

  TXSqlStorage* storage = NewStorage();
  auto* unlinked = new TXQuery(&dm);
  scope.site.Use(xdtCR_Oracle);
  storage->SetXQuery(unlinked);  // made on the SQL Server kit, no connection: judged by its own type
  EXPECT_EQ(unlinked->SQL().Text(), "SELECT 'ms'\r\n");
}

TEST_F(SqlStorageTest, LinkingAppliesOnceAndRefreshAlwaysReassigns) {
  TXSqlStorage* storage = NewStorage();
  auto* query = new TXQuery(&dm);
  auto* insert = new TXCommand(&dm);
  auto* remove = new TXCommand(&dm);
  storage->SetXQuery(query);
  storage->SetXCmdInsert(insert);
  storage->SetXCmdDelete(remove);
  EXPECT_EQ(query->SQL().Text(), "SELECT 'ora' FROM DUAL\r\n");
  EXPECT_EQ(insert->SQL().Text(), "INSERT ORA\r\nLINE 2\r\n");
  EXPECT_EQ(remove->SQL().Count(), 0);  // no text for this dialect: an empty statement

  query->SetSQL("SELECT 'changed'");
  storage->SetXQuery(query);  // the same query again: nothing happens
  EXPECT_EQ(query->SQL().Text(), "SELECT 'changed'\r\n");

  storage->Dispatch(kRefreshSQLMessage);
  EXPECT_EQ(query->SQL().Text(), "SELECT 'ora' FROM DUAL\r\n");

  storage->Dispatch(kRefreshSQLMessage - 1);  // other messages are not ours
  delete query;  // a destroyed query is unlinked
  EXPECT_EQ(storage->XQuery(), nullptr);
  EXPECT_NO_THROW(storage->RefreshSQL());
  delete insert;
  EXPECT_EQ(storage->XCmdInsert(), nullptr);
}

TEST_F(SqlStorageTest, InDesignModeLinkingLeavesTheTextAlone) {
  TXSqlStorage* storage = NewStorage();
  storage->SetDesigning(true);
  auto* query = new TXQuery(&dm);
  query->SetSQL("SELECT 'designer'");
  storage->SetXQuery(query);
  EXPECT_EQ(query->SQL().Text(), "SELECT 'designer'\r\n");
}

TEST_F(SqlStorageTest, FormReferencesResolvedAfterReadingUseTheFormsTexts) {
  TXQuery* query = nullptr;
  TXSqlStorage* storage = nullptr;
  TXConnection* connection = nullptr;
  {
    FormReader form(&dm);
    connection = form.Add<TXConnection>("adcConexao");
    query = form.Add<TXQuery>("adqParam");
    storage = form.Add<TXSqlStorage>("astParam");
    storage->SQLORACLE().SetText("SELECT CDEMPRESA FROM PARAMEMPRESA WHERE CDEMPRESA = :EMP");
    storage->SQLMSSQL().SetText("SELECT CDEMPRESA FROM PARAMEMPRESA WHERE CDEMPRESA = :EMP AND :EXTRA = 1");
    form.Fixup([&] {
      query->SetConnection(connection);
      storage->SetXQuery(query);
      // The query is still loading: its parameters wait for the next synchronisation.
      EXPECT_EQ(query->Params().Count(), 0);
    });
    form.Finish();
  }
  EXPECT_EQ(query->Params().Count(), 0);
  storage->Dispatch(kRefreshSQLMessage);
  ASSERT_EQ(query->Params().Count(), 1);
  EXPECT_EQ(query->Params()[0].Name(), "EMP");
}

// The refresh before every call gives the query the text it already holds. Whatever the engine, that
// reload must leave the parameters as a reassignment of the text always left them: the layer's values
// sent again to the inner query (converted, as input, bound), layer parameters the text lacks dropped,
// and -- on the SQL Server kit and on ADO outside a detail query, which clear the inner text first --
// inner parameters that start afresh, so a type given to them directly is gone. A changed text still
// rebuilds both lists.
struct ReloadCase {
  TXDBType type;
  bool detail;                    // the ADO query reads a master data source
  vcl::TFieldType untypedInner;  // the inner type of a parameter the layer left untyped, after reload
};

class SqlStorageReloadTest : public testing::TestWithParam<ReloadCase> {
 protected:
  SiteScope scope;
  vcl::TDataModule dm;
};

vcl::TParams& InnerParams(TXQuery& query) {
  if (auto* kit = dynamic_cast<engines::TCustomDADataSet*>(query.Query())) return kit->Params();
  return dynamic_cast<engines::TADOQuery&>(*query.Query()).Parameters();
}

TEST_P(SqlStorageReloadTest, TheSameTextKeepsTheValuesAReassignmentLeavesAndAChangedTextRebuilds) {
  const ReloadCase c = GetParam();
  scope.site.Use(c.type);
  auto* query = new TXQuery(&dm);
  if (c.detail) query->SetMasterSource(new vcl::TDataSource(&dm));
  auto* storage = new TXSqlStorage(&dm);
  const char* text = "SELECT NMIMPRESSORA FROM IMPRESSORA\r\n WHERE CDIMPRESSORA = :COD AND NMIMPRESSORA <> :NOME\r\n"
                     "   AND CDIMPRESSORA <> :cod AND IDMODEIMPRES = :MODO";
  storage->SQLORACLE().SetText(text);
  storage->SQLMSSQL().SetText(text);
  storage->SetXQuery(query);

  query->ParamByName("COD").SetAsString("BEM02");
  query->ParamByName("NOME").SetAsString("");  // an empty text goes as null
  query->Params().CreateParam(vcl::ftString, "SOBRA", vcl::ptInput).SetAsString("x");  // not in the text
  vcl::TParams& inner = InnerParams(*query);
  ASSERT_EQ(inner.Count(), 4);
  inner[0].SetAsString("stale");  // values given to the inner query directly
  inner[3].SetAsInteger(7);       // MODO: the layer's parameter has no type and no value

  for (int reload = 0; reload < 2; ++reload) {
    SCOPED_TRACE(reload);
    storage->Dispatch(kRefreshSQLMessage);
    ASSERT_EQ(query->Params().Count(), 3);
    EXPECT_EQ(query->Params()[0].Name(), "COD");
    EXPECT_EQ(query->Params()[0].AsString(), "BEM02");
    EXPECT_EQ(query->Params()[1].Name(), "NOME");
    EXPECT_EQ(query->Params()[1].DataType(), vcl::ftString);
    EXPECT_EQ(query->Params()[2].Name(), "MODO");
    EXPECT_EQ(query->Params().FindParam("SOBRA"), nullptr);

    vcl::TParams& after = InnerParams(*query);
    ASSERT_EQ(after.Count(), 4);
    const char* names[] = {"COD", "NOME", "cod", "MODO"};
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(names[i]);
      EXPECT_EQ(after[i].Name(), names[i]);
      EXPECT_EQ(after[i].ParamType(), vcl::ptInput);
      EXPECT_TRUE(after[i].Bound());
    }
    EXPECT_EQ(after[0].AsString(), "BEM02");
    EXPECT_EQ(after[2].AsString(), "BEM02");  // both markers of a name take its value
    EXPECT_TRUE(after[1].IsNull());
    EXPECT_EQ(after[1].DataType(), vcl::ftString);
    EXPECT_TRUE(after[3].IsNull());
    EXPECT_EQ(after[3].DataType(), c.untypedInner);
  }

  // Another text: both lists follow it.
  storage->SQLORACLE().SetText("SELECT NMIMPRESSORA FROM IMPRESSORA WHERE CDIMPRESSORA = :COD AND X = :NOVO");
  storage->SQLMSSQL().SetText("SELECT NMIMPRESSORA FROM IMPRESSORA WHERE CDIMPRESSORA = :COD AND X = :NOVO");
  storage->Dispatch(kRefreshSQLMessage);
  ASSERT_EQ(query->Params().Count(), 2);
  EXPECT_EQ(query->Params()[0].AsString(), "BEM02");
  EXPECT_EQ(query->Params()[1].Name(), "NOVO");
  ASSERT_EQ(InnerParams(*query).Count(), 2);
  EXPECT_EQ(InnerParams(*query)[0].AsString(), "BEM02");
  EXPECT_EQ(InnerParams(*query)[1].Name(), "NOVO");
}

std::string ReloadCaseName(const testing::TestParamInfo<ReloadCase>& info) {
  return std::string(TypeName(info.param.type)) + (info.param.detail ? "_detail" : "");
}

INSTANTIATE_TEST_SUITE_P(Engines, SqlStorageReloadTest,
                         testing::Values(ReloadCase{xdtCR_Oracle, false, vcl::ftUnknown},
                                         ReloadCase{xdtCR_MSSQL, false, vcl::ftUnknown},
                                         ReloadCase{xdtADO_Oracle, false, vcl::ftUnknown},
                                         ReloadCase{xdtADO_MSSQL, false, vcl::ftUnknown},
                                         ReloadCase{xdtADO_MSSQL, true, vcl::ftInteger}),
                         ReloadCaseName);

// The refresh after an engine switch, on real engines.
class SqlStorageRefreshTest : public LayerTest {};

TEST_P(SqlStorageRefreshTest, AfterAnEngineSwitchRefreshLoadsTheOtherDialectAndKeepsValues) {
  const TXDBType other = OtherDialectKit(type());
  TXConnection* connection = NewConnection();
  auto* query = new TXQuery(&dm());
  query->SetConnection(connection);
  auto* storage = new TXSqlStorage(&dm());
  storage->SQLORACLE().SetText("SELECT 'ORACLE' AS D, NMIMPRESSORA FROM IMPRESSORA WHERE CDIMPRESSORA = :COD");
  storage->SQLMSSQL().SetText(
      "SELECT 'MSSQL' AS D, NMIMPRESSORA FROM IMPRESSORA WHERE CDIMPRESSORA = :COD AND CDIMPRESSORA <> :OUTRA");
  storage->SetXQuery(query);
  const bool startsOracle = DialectOf(*query) == "ORACLE";
  EXPECT_EQ(startsOracle, type() == xdtCR_Oracle || type() == xdtADO_Oracle);
  query->ParamByName("COD").SetAsString("BEM02");
  if (vcl::TParam* outra = query->Params().FindParam("OUTRA")) outra->SetAsString("X");
  connection->SetConnected(true);
  query->Open();
  EXPECT_EQ(query->FieldByName("D")->AsString(), startsOracle ? "ORACLE" : "MSSQL");
  EXPECT_EQ(query->FieldByName("NMIMPRESSORA")->AsString(), "Termica 80 mm");
  connection->SetConnected(false);

  site().Use(other);
  connection->SelectServerType("");
  for (int i = 0; i < dm().ComponentCount(); ++i)  // as the call frame does before every call
    if (os::SameTextIgnoringCase(dm().Components(i)->ClassName(), "TXSQLStorage"))
      dm().Components(i)->Dispatch(kRefreshSQLMessage);

  EXPECT_EQ(DialectOf(*query), startsOracle ? "MSSQL" : "ORACLE");
  ASSERT_NE(query->Params().FindParam("COD"), nullptr);
  EXPECT_EQ(query->ParamByName("COD").AsString(), "BEM02");  // the caller's value survives
  EXPECT_EQ(query->Params().Count(), startsOracle ? 2 : 1);  // re-synchronised with the new text
  if (startsOracle) query->ParamByName("OUTRA").SetAsString("X");
  query->Open();
  EXPECT_EQ(query->FieldByName("D")->AsString(), startsOracle ? "MSSQL" : "ORACLE");
  EXPECT_EQ(query->FieldByName("NMIMPRESSORA")->AsString(), "Termica 80 mm");
}

INSTANTIATE_TEST_SUITE_P(Engines, SqlStorageRefreshTest, testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace layer_test
