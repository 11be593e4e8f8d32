// TXConnection on the kits over SQLite and PostgreSQL: the engine chosen from the site settings, the
// settings pushed when they are applied, connecting, switching engines, and the forwarded events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "dataaccess/form_reader.h"
#include "layer_support.h"
#include "siteconfig/Srv_Registro.h"
#include "test_support/temp_dir.h"

namespace layer_test {
namespace {

// Each case sets the connection type and the database kind of entry "211". Only the exact
// upper-case "CORELAB" picks a kit and only the exact "ORACLE" picks Oracle. Any other spelling,
// including lower case or empty, falls to ADO or to MSSQL: {"corelab", "ORACLE"} gives
// xdtADO_Oracle, and {"CORELAB", "Oracle"} gives xdtCR_MSSQL.
TEST(ServerTypeFor, FollowsConnectionTypeAndExactDatabaseKind) {
  struct Case {
    const char* connType;
    const char* used;
    TXDBType expected;
  } cases[] = {
      {"CORELAB", "ORACLE", xdtCR_Oracle},  {"CORELAB", "Oracle", xdtCR_MSSQL},
      {"CORELAB", "MSSQL", xdtCR_MSSQL},    {"CORELAB", "", xdtCR_MSSQL},
      {"ADO", "ORACLE", xdtADO_Oracle},     {"ADO", "oracle", xdtADO_MSSQL},
      {"ADO", "MSSQL", xdtADO_MSSQL},       {"", "ORACLE", xdtADO_Oracle},
      {"corelab", "ORACLE", xdtADO_Oracle},
  };
  // One SiteScope covers the whole loop. Each case replaces the whole `used` map, so "211" is the
  // only entry, and TestSite also falls back to it for any key that does not match.
  SiteScope scope;
  for (const Case& c : cases) {
    scope.site.connType = c.connType;
    scope.site.used = {{"211", c.used}};
    // The empty key goes through the calling thread's call database key and lands on entry "211"
    // here, so every case reads the value just set.
    EXPECT_EQ(ServerTypeFor(""), c.expected) << c.connType << " / " << c.used;
  }
}

// The call database key is held per thread. Setting it in another thread changes only that
// thread's empty-key lookup, and the main thread still resolves to entry "211".
TEST(ServerTypeFor, EmptyKeyIsTheCallingThreadsEntry) {
  SiteScope scope;
  scope.site.used = {{"211", "MSSQL"}, {"212", "ORACLE"}};
  TXDBType inCall = xdtADO_MSSQL, outside = xdtADO_MSSQL;
  std::thread call([&] {
    frame::SetCallDatabaseKey("212");
    inCall = ServerTypeFor("");
    // Clears the key before the thread ends, as a call does when it finishes.
    frame::ClearCallDatabaseKey();
  });
  // Joins before reading `inCall`, because the lambda writes it by reference.
  call.join();
  outside = ServerTypeFor("");
  EXPECT_EQ(inCall, xdtCR_Oracle);
  EXPECT_EQ(outside, xdtCR_MSSQL);
  // An explicit key bypasses the thread's entry altogether.
  EXPECT_EQ(ServerTypeFor("212"), xdtCR_Oracle);
}

// No SiteScope is installed here, so the settings come from the registry export file named by
// VELMORA_REGISTRY. Unlike the TestSite table above, its lower-case "corelab" still yields kit
// types.
TEST(SiteConfiguration, WithoutInstalledLookupsTheRegistryDecides) {
  test_support::TempDir dir;
  const std::string file = dir.path() + "/registry.reg";
  // In the export, UsedDatabase is the default entry and UsedDatabase212 is the entry for key
  // "212". The pool values are dwords, so MaxPoolSize is 7 and MinPoolSize is absent.
  std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n"
                         "[HKEY_LOCAL_MACHINE\\Software\\VELMORA\\Sistemas Integrados Velmora\\WebSrv]\n"
                         "\"DBConnType\"=\"corelab\"\n"
                         "\"UsedDatabase\"=\"MSSQL\"\n"
                         "\"UsedDatabase212\"=\"ORACLE\"\n"
                         "\"Pooling\"=dword:00000001\n"
                         "\"MaxPoolSize\"=dword:00000007\n";
  ::setenv("VELMORA_REGISTRY", file.c_str(), 1);
  // The settings are read here, and the lookups below still see them after the variable is unset.
  siteconfig::LoadSiteSettings();
  ::unsetenv("VELMORA_REGISTRY");

  EXPECT_EQ(ServerTypeFor(""), xdtCR_MSSQL);
  EXPECT_EQ(ServerTypeFor("212"), xdtCR_Oracle);
  // The connection takes its server type from the thread's key when it is constructed. That is why
  // the key can be cleared right after and ServerType still reports Oracle.
  frame::SetCallDatabaseKey("212");
  TXConnection connection;
  frame::ClearCallDatabaseKey();
  EXPECT_EQ(connection.ServerType(), xdtCR_Oracle);
  // Loaded pushes the pool settings onto the kit connection. MinPoolSize stays 0 because the file
  // gives none.
  connection.Loaded();  // applies the settings
  EXPECT_TRUE(connection.KitConnection()->Pooling);
  EXPECT_EQ(connection.KitConnection()->PoolingOptions.MaxPoolSize, 7);
  EXPECT_EQ(connection.KitConnection()->PoolingOptions.MinPoolSize, 0);
}

class ConnectionTest : public LayerTest {};

// A connection made in code never goes through Loaded. SetConnected must therefore apply the site
// settings itself before connecting and before BeforeConnect runs.
TEST_P(ConnectionTest, ConnectingACodeMadeConnectionAppliesSettingsThenFiresBeforeConnectOnce) {
  TXConnection* connection = NewConnection();
  int before = 0, after = 0;
  vcl::TComponent* afterSender = nullptr;
  // Keeps the fixture's handler, which sets the connect string, and wraps it to count calls.
  // Dropping it would leave the connection with no string to connect with.
  auto setString = connection->BeforeConnect;
  connection->BeforeConnect = [&](vcl::TComponent* sender) {
    ++before;
    setString(sender);
  };
  connection->AfterConnect = [&](vcl::TComponent* sender) {
    ++after;
    afterSender = sender;
  };
  // The pool settings change after the connection was created and still reach the kit, so they are
  // read when connecting.
  site().pooling = true;
  site().maxPool = 7;
  site().minPool = 1;

  connection->SetConnected(true);

  EXPECT_TRUE(connection->Connected());
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  // AfterConnect is forwarded from the inner connection, so its sender is the inner component and
  // not the TXConnection.
  EXPECT_EQ(afterSender, connection->InnerConnection());
  EXPECT_EQ(connection->InnerConnection()->Name(), "Connection");
  // KitConnection is null for the ADO types, so that branch checks the ADO connection instead.
  if (auto* kit = connection->KitConnection()) {
    EXPECT_TRUE(kit->Pooling);
    EXPECT_TRUE(kit->Options.DisconnectedMode);
    EXPECT_FALSE(kit->Options.KeepDesignConnected);
    EXPECT_FALSE(kit->LoginPrompt);
    EXPECT_EQ(kit->PoolingOptions.MaxPoolSize, 7);
    EXPECT_EQ(kit->PoolingOptions.MinPoolSize, 1);
    // Only the Oracle kit is set to return integers as floats.
    EXPECT_EQ(kit->IntegersAsFloat(), type() == xdtCR_Oracle);
  } else {
    ASSERT_NE(connection->ADOConnection(), nullptr);
    EXPECT_FALSE(connection->ADOConnection()->LoginPrompt);
  }
  // The seed database holds three IMPRESSORA rows.
  EXPECT_EQ(Scalar(connection, "SELECT COUNT(*) FROM IMPRESSORA"), "3");

  connection->SetConnected(false);
  EXPECT_FALSE(connection->Connected());
  // Disconnecting does not run BeforeConnect again.
  EXPECT_EQ(before, 1);
}

// A site whose entries are on SQL Server through the kits.
class SqlServerSiteTest : public LayerTest {};

// While a form loads, the stored server type and connect string are overridden. The fixture's site
// resolves to xdtCR_MSSQL, and the loaded string ends up empty.
TEST_P(SqlServerSiteTest, AFormStoringTheOracleKitRunsOnTheSiteEngine) {
  // Every form stores xdtCR_Oracle; the site decides.
  TXConnection* connection = nullptr;
  {
    FormReader form(&dm());
    connection = form.Add<TXConnection>("adcConexao");
    connection->SetServerType(xdtCR_Oracle);
    connection->SetConnectString("ignored while loading");
    form.Finish();
  }
  EXPECT_EQ(connection->ServerType(), xdtCR_MSSQL);
  ASSERT_NE(connection->MSConnection(), nullptr);
  EXPECT_EQ(connection->MSConnection()->ClassName(), "TXMSConnection");
  EXPECT_EQ(connection->ConnectString(), "");
  // The kept string is empty, so BeforeConnect has to supply one before connecting.
  connection->BeforeConnect = [&](vcl::TComponent*) {
    connection->SetConnectString(ConnectStringFor(xdtCR_MSSQL, db()));
  };
  connection->SetConnected(true);
  // The SQL Server dialect is what runs.
  EXPECT_EQ(Scalar(connection, "SELECT ISNULL(NULL, 'sql server')"), "sql server");
}

// Two kept strings are checked on the SQL Server kit. The Oracle-form string, which has no
// Provider item, is dropped entirely. The string with a Provider item keeps only
// "Provider=SQLOLEDB;" by the time BeforeConnect runs.
TEST_P(SqlServerSiteTest, SqlServerKitDropsAKeptStringWithoutProvider) {
  struct Case {
    std::string kept;
    bool keptSurvives;
  };
  const Case cases[] = {
      {std::string("velmora/") + kPassword + "@" + db().DataSource(), false},
      {"Provider=SQLOLEDB;Data Source=" + db().DataSource() + ";User ID=velmora", true},
  };
  for (const Case& c : cases) {
    // Owned by the data module but deleted at the end of each pass, so every case starts from a
    // fresh connection.
    auto* connection = new TXConnection(&dm());
    connection->SetConnectString(c.kept);
    // This sentinel stays if BeforeConnect is never called, which makes a missed call show in the
    // failure message.
    std::string seenAtBeforeConnect = "(not called)";
    connection->BeforeConnect = [&](vcl::TComponent*) {
      seenAtBeforeConnect = connection->MSConnection()->ConnectString();
      // Whatever form the handler gives goes on unchanged.
      connection->SetConnectString("Data Source=" + db().DataSource() + ";Provider=Anything");
    };
    connection->SetConnected(true);
    // The kept server name is pushed after the string, so only the string's other items show.
    EXPECT_EQ(seenAtBeforeConnect, c.keptSurvives ? "Provider=SQLOLEDB;" : "") << c.kept;
    EXPECT_TRUE(connection->Connected());
    // The kit stores the handler's string with a trailing semicolon added.
    EXPECT_EQ(connection->ConnectString(), "Data Source=" + db().DataSource() + ";Provider=Anything;");
    delete connection;
  }
}

// SelectServerType("") resolves the type through the site. When the type is unchanged it keeps the
// inner connection connected and raises no disconnect events.
TEST_P(ConnectionTest, SelectingTheSameServerTypeDoesNothing) {
  TXConnection* connection = NewConnection();
  connection->SetConnected(true);
  vcl::TComponent* inner = connection->InnerConnection();
  int disconnects = 0;
  connection->BeforeDisconnect = [&](vcl::TComponent*) { ++disconnects; };

  connection->SelectServerType("");

  EXPECT_EQ(connection->InnerConnection(), inner);
  EXPECT_TRUE(connection->Connected());
  EXPECT_EQ(disconnects, 0);
}

// The new type stays within the same family: kit to kit, or ADO to ADO.
TEST_P(ConnectionTest, SelectingAnotherTypeWhileConnectedReconnectsWithoutBeforeConnect) {
  // Kits switch between kits, ADO between its two types; the kept settings must suit the new engine.
  const TXDBType other = type() == xdtCR_Oracle    ? xdtCR_MSSQL
                         : type() == xdtCR_MSSQL   ? xdtCR_Oracle
                         : type() == xdtADO_Oracle ? xdtADO_MSSQL
                                                   : xdtADO_Oracle;
  // NewConnection is not used here because the kit case must connect without any connect string.
  auto* connection = new TXConnection(&dm());
  int before = 0;
  // The kit case sets server, user and password as kept properties, so they carry over between the
  // Oracle and SQL Server string forms. The ADO case builds its string from type() inside the
  // handler; ConnectStringFor gives both ADO types the same string.
  if (IsKitType(type())) {
    // Kept properties the kits take whatever the connect string's form.
    connection->SetServer(db().DataSource());
    connection->SetUserName("velmora");
    connection->SetPassword(kPassword);
    connection->BeforeConnect = [&](vcl::TComponent*) { ++before; };
  } else {
    connection->BeforeConnect = [&](vcl::TComponent*) {
      ++before;
      connection->SetConnectString(ConnectStringFor(type(), db()));
    };
  }
  connection->SetConnected(true);
  ASSERT_EQ(before, 1);
  TXQuery* query = NewQuery(connection, "SELECT NMIMPRESSORA FROM IMPRESSORA WHERE CDIMPRESSORA = 'EPS01'");
  // The new inner connection starts with Tag 0, so a non-zero Tag afterwards would mean the old
  // one was kept.
  connection->InnerConnection()->Tag = 42;  // marks the old inner connection
  int disconnects = 0;
  connection->AfterDisconnect = [&](vcl::TComponent*) { ++disconnects; };

  // Switches the connection type and the kind of entry "211", which is the entry the empty key
  // falls back to here.
  site().Use(other);
  connection->SelectServerType("");

  EXPECT_EQ(connection->ServerType(), other);
  EXPECT_TRUE(connection->Connected());
  EXPECT_EQ(before, 1);
  // The old inner connection is discarded without the forwarded AfterDisconnect, and reconnecting
  // does not run BeforeConnect again.
  EXPECT_EQ(disconnects, 0);  // the old inner connection went without our events
  EXPECT_EQ(connection->InnerConnection()->Tag, 0);
  // The attached query was rebuilt for the new engine and runs there.
  EXPECT_EQ(query->ServerType(), other);
  // The query's inner class follows the new type: TXOraQuery or TXMSQuery for the kits, TXADOQuery
  // for both ADO types.
  const char* innerClass = other == xdtCR_Oracle ? "TXOraQuery" : other == xdtCR_MSSQL ? "TXMSQuery" : "TXADOQuery";
  EXPECT_EQ(query->Query()->ClassName(), innerClass);
  query->Open();
  EXPECT_EQ(query->FieldByName("NMIMPRESSORA")->AsString(), "Matricial 80 colunas");
}

// Data sets are registered in the order their queries were attached, and transaction state is read
// from the inner connection.
TEST_P(ConnectionTest, TransactionStateRollbackAndRegisteredDataSets) {
  TXConnection* connection = NewConnection();
  connection->SetConnected(true);
  TXQuery* q1 = NewQuery(connection, "SELECT * FROM IMPRESSORA", "adqUm");
  TXQuery* q2 = NewQuery(connection, "SELECT * FROM IMPRLOJA", "adqDois");
  ASSERT_EQ(connection->DataSetCount(), 2);
  EXPECT_EQ(connection->DataSets(0), q1->Query());
  EXPECT_EQ(connection->DataSets(1), q2->Query());

  EXPECT_FALSE(connection->InTransaction());
  // A non-null sentinel proves that the callback really stored nullptr. It is only compared, never
  // dereferenced.
  engines::ADOError* commitError = reinterpret_cast<engines::ADOError*>(1);
  TXConnection* committed = nullptr;
  connection->OnCommitComplete = [&](TXConnection* c, engines::ADOError* error, engines::TEventStatus&) {
    committed = c;
    commitError = error;
  };
  // The layer itself never starts a transaction.
  auto begin = [&] {
    if (auto* kit = connection->KitConnection())
      kit->StartTransaction();
    else
      connection->ADOConnection()->BeginTrans();
  };
  begin();
  TXCommand* insert = NewCommand(connection, "INSERT INTO PARAMEMPRESA (CDEMPRESA, CDPICTBEM) VALUES (:E, 'x')");
  insert->ParamByName("E").SetAsString("009");
  insert->Execute();
  EXPECT_TRUE(connection->InTransaction());
  // Rollback on the TXConnection undoes the uncommitted insert and ends the transaction.
  connection->Rollback();
  EXPECT_FALSE(connection->InTransaction());
  EXPECT_EQ(Scalar(connection, "SELECT COUNT(*) FROM PARAMEMPRESA WHERE CDEMPRESA = '009'"), "0");
  // A rollback raises no commit-complete event.
  EXPECT_EQ(committed, nullptr);

  // Only ADO raises commit-complete, so the commit part runs only for the ADO types.
  if (auto* ado = connection->ADOConnection()) {
    begin();
    insert->Execute();
    ado->CommitTrans();
    EXPECT_EQ(committed, connection);
    EXPECT_EQ(commitError, nullptr);
    EXPECT_EQ(Scalar(connection, "SELECT COUNT(*) FROM PARAMEMPRESA WHERE CDEMPRESA = '009'"), "1");
  }
}

TEST_P(ConnectionTest, EngineErrorsReachOnError) {
  TXConnection* connection = NewConnection();
  connection->SetConnected(true);
  TXCommand* bad = NewCommand(connection, "DELETE FROM NO_SUCH_TABLE");
  // With no OnError handler, the engine's exception comes out as the engine raised it.
  EXPECT_THROW(bad->Execute(), vcl::EDatabaseError);  // no handler: the engine's error, unchanged

  vcl::TObject* sender = nullptr;
  std::string message;
  // The error object depends on the engine: EDAError for the kits, ADOError for ADO. Clearing
  // `fail` tells the engine not to raise.
  connection->OnError = [&](vcl::TObject* s, vcl::TObject* error, bool& fail) {
    sender = s;
    if (auto* kitError = dynamic_cast<engines::EDAError*>(error)) message = kitError->Message();
    if (auto* adoError = dynamic_cast<engines::ADOError*>(error)) message = adoError->Description();
    fail = false;
  };
  if (IsKitType(type())) {
    // A kit handler that clears Fail keeps the kit from raising.
    EXPECT_NO_THROW(bad->Execute());
    // The kits report through the inner connection, so that is the sender.
    EXPECT_EQ(sender, connection->InnerConnection());
  } else {
    // ADO reports through its execute-complete notification: the outcome stays.
    EXPECT_THROW(bad->Execute(), engines::EADOError);
    // ADO reports through the TXConnection itself, and the exception is raised anyway.
    EXPECT_EQ(sender, connection);
  }
  // The message is upper-cased before the search, so the case the engine uses for the table name
  // does not matter.
  EXPECT_NE(os::AsciiUpper(message).find("NO_SUCH_TABLE"), std::string::npos) << message;

  // A successful statement reports nothing.
  sender = nullptr;
  EXPECT_EQ(Scalar(connection, "SELECT COUNT(*) FROM IMPRESSORA"), "3");
  EXPECT_EQ(sender, nullptr);
}

// The inner connection is deleted directly. The TXConnection notices and answers neutral values
// instead of failing.
TEST_P(ConnectionTest, WithoutInnerConnectionTheQueriesAnswerEmpty) {
  TXConnection* connection = NewConnection();
  delete connection->InnerConnection();
  EXPECT_EQ(connection->InnerConnection(), nullptr);
  EXPECT_FALSE(connection->InTransaction());
  EXPECT_EQ(connection->DataSetCount(), 0);
  // Any index gives nullptr when there is no inner connection.
  EXPECT_EQ(connection->DataSets(0), nullptr);
  EXPECT_FALSE(connection->Connected());
  EXPECT_NO_THROW(connection->Rollback());
  EXPECT_NO_THROW(connection->SetConnected(true));
}

// Outside design mode SetServerType is ignored and the site decides. In design mode it rebuilds
// the inner connection as the class of the new type.
TEST_P(ConnectionTest, ServerTypeWriteOnlyTakesEffectInDesignMode) {
  const TXDBType other = type() == xdtCR_Oracle ? xdtCR_MSSQL : xdtCR_Oracle;
  TXConnection* connection = NewConnection();
  connection->SetServerType(other);
  EXPECT_EQ(connection->ServerType(), type());

  connection->SetDesigning(true);
  connection->SetServerType(other);
  EXPECT_EQ(connection->ServerType(), other);
  EXPECT_EQ(connection->KitConnection()->ClassName(), other == xdtCR_Oracle ? "TOraSession" : "TXMSConnection");
}

// Deleting the connection detaches every attached query, so deleting the query later does not
// touch freed memory.
TEST_P(ConnectionTest, AConnectionGoneBeforeItsQueryLeavesTheQueryUnattached) {
  TXConnection* connection = NewConnection();
  TXQuery* query = NewQuery(connection, "SELECT 1 FROM PARAMEMPRESA");
  delete connection;
  EXPECT_EQ(query->Connection(), nullptr);
  delete query;  // must not reach the destroyed connection
}

// These are all eight type and engine pairs. The PostgreSQL ones skip when no test server is set.
INSTANTIATE_TEST_SUITE_P(Engines, ConnectionTest, testing::ValuesIn(AllCases()), CaseName);
// Only the SQL Server kit is run here, over both engines.
INSTANTIATE_TEST_SUITE_P(Kit, SqlServerSiteTest,
                         testing::Values(LayerCase{xdtCR_MSSQL, Engine::SQLite},
                                         LayerCase{xdtCR_MSSQL, Engine::PostgreSQL}),
                         CaseName);

}  // namespace
}  // namespace layer_test
