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

// The refresh after an engine switch, on real engines.
class SqlStorageRefreshTest : public LayerTest {};

TEST_P(SqlStorageRefreshTest, AfterAnEngineSwitchRefreshLoadsTheOtherDialectAndKeepsValues) {
  const TXDBType other = type() == xdtCR_Oracle ? xdtCR_MSSQL : xdtCR_Oracle;
  TXConnection* connection = NewConnection();
  auto* query = new TXQuery(&dm());
  query->SetConnection(connection);
  auto* storage = new TXSqlStorage(&dm());
  storage->SQLORACLE().SetText("SELECT NVL(NMIMPRESSORA, '-') AS NOME FROM IMPRESSORA WHERE CDIMPRESSORA = :COD");
  storage->SQLMSSQL().SetText(
      "SELECT ISNULL(NMIMPRESSORA, '-') AS NOME FROM IMPRESSORA WHERE CDIMPRESSORA = :COD AND :MODO = :MODO");
  storage->SetXQuery(query);
  query->ParamByName("COD").SetAsString("BEM02");
  if (vcl::TParam* modo = query->Params().FindParam("MODO")) modo->SetAsInteger(1);
  connection->SetConnected(true);
  query->Open();
  EXPECT_EQ(query->FieldByName("NOME")->AsString(), "Bematech MP-20");
  connection->SetConnected(false);

  site().Use(other);
  connection->SelectServerType("");
  dm().Components(dm().ComponentCount() - 1)->Dispatch(kRefreshSQLMessage);

  EXPECT_EQ(query->SQL().Text(), storage->Lines(other == xdtCR_Oracle ? TXSqlStorage::kSQLORACLE
                                                                        : TXSqlStorage::kSQLMSSQL).Text());
  ASSERT_NE(query->Params().FindParam("COD"), nullptr);
  EXPECT_EQ(query->ParamByName("COD").AsString(), "BEM02");  // the caller's value survives
  if (other == xdtCR_MSSQL) {
    EXPECT_EQ(query->Params().Count(), 2);
    query->ParamByName("MODO").SetAsInteger(1);
  }
  query->Open();
  EXPECT_EQ(query->FieldByName("NOME")->AsString(), "Bematech MP-20");
}

INSTANTIATE_TEST_SUITE_P(Kits, SqlStorageRefreshTest, testing::ValuesIn(KitCases()), CaseName);

}  // namespace
}  // namespace layer_test
