// TXSQLMonitor: one stream of statement events per connection, whatever engine serves it.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "layer_support.h"

namespace layer_test {
namespace {

// One reported event: the raw sender pointer, the text and flag the monitor passed, plus the
// component a kit error names, which is filled only when the sender is an engines::EDAError.
struct Event {
  vcl::TObject* sender;  // only valid during the event; kept for comparisons
  std::string text;
  TDATraceFlag flag;
  vcl::TComponent* failed = nullptr;  // the component a kit error names
};

// Collects what a monitor reports.
struct Recorder {
  std::vector<Event> events;
  void Attach(TXSQLMonitor& monitor) {
    // The handler captures `this`, so events land in this Recorder only while it is alive; every
    // test keeps its Recorder in scope at least as long as the monitor it attaches to can fire.
    monitor.OnSQL = [this](vcl::TObject* sender, const std::string& text, TDATraceFlag flag) {
      // Only kit errors carry a component; for connect, execute or ADO error events `failed` stays
      // nullptr, so only tfError events from a kit give it a meaning.
      auto* error = dynamic_cast<engines::EDAError*>(sender);
      events.push_back({sender, text, flag, error ? error->Component() : nullptr});
    };
  }
  // Copies the matching events in arrival order, so element 0 is the first event of that flag; an
  // empty result means none arrived.
  std::vector<Event> Of(TDATraceFlag flag) const {
    std::vector<Event> out;
    for (const Event& e : events)
      if (e.flag == flag) out.push_back(e);
    return out;
  }
};

// Only the value after a Password or PWD key is emptied, whatever its case and surrounding spaces;
// a braced value, with `}}` as an escaped brace, goes whole. A key that only starts with Password
// (PasswordHint) is kept, and an empty string stays empty.
TEST(ConnectionStringWithoutPassword, LeavesOutThePasswordValuesOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Driver=SQLite3;Database=/x.db", "Driver=SQLite3;Database=/x.db"},
      {"Driver=X;Password=abc;Uid=u", "Driver=X;Password=;Uid=u"},
      {"Driver=X; password = abc ;Uid=u", "Driver=X; password =;Uid=u"},
      {"Driver=X;PWD={a;b}}c};Uid=u", "Driver=X;PWD=;Uid=u"},
      {"Driver=X;Uid=u;PASSWORD=abc", "Driver=X;Uid=u;PASSWORD="},
      {"Driver=X;PasswordHint=keep", "Driver=X;PasswordHint=keep"},
      {"", ""},
  };
  // Streaming c.in names which input failed.
  for (const Case& c : cases) EXPECT_EQ(ConnectionStringWithoutPassword(c.in), c.out) << c.in;
}

class KitMonitorTest : public LayerTest {};

// The monitor has no owner here, so the test deletes it at the end; SetConnection is what creates
// the engine monitor checked below.
TEST_P(KitMonitorTest, KitEventsAreForwardedUnchanged) {
  TXConnection* connection = NewConnection();
  auto* monitor = new TXSQLMonitor();  // as the trace makes it: no owner
  Recorder recorder;
  recorder.Attach(*monitor);
  monitor->SetConnection(connection);
  ASSERT_NE(monitor->Monitor(), nullptr);
  EXPECT_EQ(monitor->Monitor()->Name(), "SQLMonitor");
  // The Oracle kit case expects TOraSQLMonitor and any other kit case expects TMSSQLMonitor.
  EXPECT_EQ(monitor->Monitor()->ClassName(), type() == xdtCR_Oracle ? "TOraSQLMonitor" : "TMSSQLMonitor");

  connection->SetConnected(true);
  TXQuery* query = NewQuery(connection, "SELECT CDEMPRESA FROM PARAMEMPRESA WHERE CDEMPRESA = :E");
  query->ParamByName("E").SetAsString("001");
  query->Open();
  TXCommand* bad = NewCommand(connection, "DELETE FROM NO_SUCH_TABLE");
  EXPECT_THROW(bad->Execute(), engines::EDAError);

  auto connects = recorder.Of(engines::tfConnect);
  ASSERT_FALSE(connects.empty());
  // Connect events come from the engine's inner connection, not from the layer's TXConnection.
  EXPECT_EQ(connects[0].sender, connection->InnerConnection());
  // No event text of any flag may contain the password.
  for (const Event& e : recorder.events) EXPECT_EQ(e.text.find(kPassword), std::string::npos) << e.text;
  auto executes = recorder.Of(engines::tfQExecute);
  ASSERT_FALSE(executes.empty());
  // Execute events name the inner query, and the next line checks that the layer query owns it.
  EXPECT_EQ(executes[0].sender, query->Query());
  EXPECT_EQ(dynamic_cast<vcl::TComponent*>(executes[0].sender)->Owner(), query);
  auto errors = recorder.Of(engines::tfError);
  ASSERT_EQ(errors.size(), 1u);
  // Exactly one error, and it names the inner command of the failing layer command, not the query
  // opened before it.
  EXPECT_EQ(errors[0].failed, bad->Command());

  delete monitor;  // detaches: nothing more arrives
  // Snapshot taken after the delete; the reopen below must add nothing to it.
  size_t seen = recorder.events.size();
  query->Close();
  query->Open();
  EXPECT_EQ(recorder.events.size(), seen);
  EXPECT_EQ(connection->AttachedCount(), 2);
}

TEST_P(KitMonitorTest, TheMonitorFollowsAnEngineSwitch) {
  // Picks whichever kit the case is not: Oracle becomes MSSQL and MSSQL becomes Oracle.
  const TXDBType other = type() == xdtCR_Oracle ? xdtCR_MSSQL : xdtCR_Oracle;
  TXConnection* connection = NewConnection();
  TXSQLMonitor monitor;
  Recorder recorder;
  recorder.Attach(monitor);
  monitor.SetConnection(connection);

  // The site switches first, then the connection re-selects its server type, and the monitor bound
  // earlier must follow: its ServerType and its engine monitor's connection both change.
  site().Use(other);
  connection->SelectServerType("");
  EXPECT_EQ(monitor.ServerType(), other);
  EXPECT_EQ(monitor.Monitor()->Connection(), connection->KitConnection());
  connection->SetConnected(true);
  // The test database holds three IMPRESSORA rows; events from this statement must still reach the
  // same recorder.
  EXPECT_EQ(Scalar(connection, "SELECT COUNT(*) FROM IMPRESSORA"), "3");
  EXPECT_FALSE(recorder.Of(engines::tfConnect).empty());
  EXPECT_FALSE(recorder.Of(engines::tfQExecute).empty());
}

class MonitorTest : public LayerTest {};

TEST_P(MonitorTest, TwoCallsOnTwoConnectionsTracedAtOnce) {
  // Each thread is one call: its own connection, its own monitor, its own statements.
  constexpr int kStatements = 40;
  // Each Call bundles one connection, its monitor (owned by dm()), its recorder and a marker that
  // ends up in the SQL text.
  struct Call {
    TXConnection* connection;
    TXSQLMonitor* monitor;
    Recorder recorder;
    std::string marker;
  };
  Call calls[2];
  for (int i = 0; i < 2; ++i) {
    // Distinct names keep the two connections apart in the data module.
    calls[i].connection = NewConnection("adcConexao" + std::to_string(i));
    calls[i].monitor = new TXSQLMonitor(&dm());
    calls[i].recorder.Attach(*calls[i].monitor);
    calls[i].monitor->SetConnection(calls[i].connection);
    calls[i].marker = "call" + std::to_string(i);
  }
  std::vector<std::thread> threads;
  for (Call& call : calls)
    threads.emplace_back([&call, this] {
      call.connection->SetConnected(true);
      TXQuery query;
      query.SetConnection(call.connection);
      // The marker sits in the statement text, so an event routed to the wrong monitor shows up as
      // the other call's marker.
      query.SetSQL("SELECT '" + call.marker + "' AS M FROM PARAMEMPRESA WHERE CDEMPRESA = :E");
      for (int n = 0; n < kStatements; ++n) {
        query.ParamByName("E").SetAsString("001");
        query.Open();
        query.Close();
      }
      call.connection->SetConnected(false);
    });
  // The recorders are read only after both threads have joined.
  for (auto& t : threads) t.join();

  for (int i = 0; i < 2; ++i) {
    const Call& call = calls[i];
    // 1 - i picks the other call: i = 0 gives 1, i = 1 gives 0.
    const std::string otherMarker = calls[1 - i].marker;
    auto executes = call.recorder.Of(engines::tfQExecute);
    // One execute event per Open: 40 loop passes give exactly 40 events, none lost or duplicated.
    EXPECT_EQ(executes.size(), size_t(kStatements)) << call.marker;
    for (const Event& e : call.recorder.events) {
      EXPECT_EQ(e.text.find(otherMarker), std::string::npos) << e.text;
      if (e.flag == engines::tfConnect) {
        EXPECT_EQ(e.sender, call.connection->InnerConnection());
      }
    }
  }
}

// ---- ADO: the monitor builds the events from the connection's notifications ----

class AdoMonitorTest : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    // A skipped case creates nothing; TearDown then deletes a null monitor, which is harmless.
    if (IsSkipped()) return;
    connection = NewConnection();
    // A password item in every connect string (the SQLite driver ignores it).
    fullString = ConnectStringFor(type(), db());
    // SQLite gets a PWD item too, so the password scrubbing is exercised on every engine.
    if (db().engine() == Engine::SQLite) fullString += std::string(";PWD=") + kPassword;
    // The connect string is reassigned from fullString before each connect, so a test can change
    // fullString to steer the next connect, as the failed-connect check does.
    connection->BeforeConnect = [this](vcl::TComponent*) { connection->SetConnectString(fullString); };
    monitor = new TXSQLMonitor();
    recorder.Attach(*monitor);
    monitor->SetConnection(connection);
  }
  void TearDown() override {
    // The monitor goes before the base teardown; a test that already deleted it leaves nullptr.
    delete monitor;
    LayerTest::TearDown();
  }
  // The one event of a flag whose sender is `sender`.
  std::vector<std::string> TextsFrom(vcl::TObject* sender, TDATraceFlag flag) const {
    // Collects every text of that flag from that sender in arrival order; an empty vector means
    // the sender reported nothing.
    std::vector<std::string> texts;
    for (const Event& e : recorder.Of(flag))
      if (e.sender == sender) texts.push_back(e.text);
    return texts;
  }
  TXConnection* connection = nullptr;
  TXSQLMonitor* monitor = nullptr;
  Recorder recorder;
  std::string fullString;
};

TEST_P(AdoMonitorTest, ConnectIsReportedWithoutThePasswordValue) {
  EXPECT_EQ(monitor->Monitor(), nullptr);  // no engine monitor under ADO
  connection->SetConnected(true);
  auto connects = recorder.Of(engines::tfConnect);
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].sender, connection->ADOConnection());
  // The reported text is the full string with only the password value removed.
  EXPECT_EQ(connects[0].text, ConnectionStringWithoutPassword(fullString));
  EXPECT_EQ(connects[0].text.find(kPassword), std::string::npos);
  // Guards the check above: the password really is in the string that was connected.
  EXPECT_NE(fullString.find(kPassword), std::string::npos);

  // A failed connect: the error's description, the ADO connection as Sender.
  connection->SetConnected(false);
  // An unknown driver makes the next connect fail; BeforeConnect installs this string.
  fullString = std::string("Driver=NoSuchDriver;PWD=") + kPassword;
  std::string message;
  try {
    connection->SetConnected(true);
  } catch (const engines::EADOError& e) {
    message = e.what();
  }
  auto errors = recorder.Of(engines::tfError);
  // A failed connect yields exactly one error event, and its text is the exception's message.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].sender, connection->ADOConnection());
  EXPECT_EQ(errors[0].text, message);
  EXPECT_FALSE(message.empty());
}

TEST_P(AdoMonitorTest, StatementsAreListedWithTheLayersParameterValues) {
  connection->SetConnected(true);
  TXCommand* update = NewCommand(connection, "UPDATE PARAMEMPRESA SET CDPICTBEM = :P WHERE CDEMPRESA = :E");
  // A cleared parameter is listed as NULL, while the empty string on the next line is listed as an
  // empty value.
  update->ParamByName("P").Clear();
  update->ParamByName("E").SetAsString("");
  update->Execute();
  TXQuery* query = NewQuery(connection, "SELECT CDEMPRESA FROM PARAMEMPRESA WHERE CDEMPRESA = :E");
  query->ParamByName("E").SetAsString("001");
  query->Open();
  TXQuery* plain = NewQuery(connection, "SELECT COUNT(*) FROM IMPRESSORA", "adqSimples");
  plain->Open();
  // The `?` inside a literal is not a parameter, so no listing follows that statement.
  TXQuery* literal = NewQuery(connection, "SELECT '?' AS Q FROM PARAMEMPRESA", "adqLiteral");
  literal->Open();

  // A command's text ends as a query's: one line break before the listing.
  const std::string updateText =
      "UPDATE PARAMEMPRESA SET CDPICTBEM = ? WHERE CDEMPRESA = ?\r\n"
      "Parametros: \r\n"
      "   No.: 0 - Nome: P - Valor: NULL\r\n"
      "   No.: 1 - Nome: E - Valor: \r\n";
  // The listing replaces each `:name` with `?`, then numbers the parameters from 0 in text order;
  // prepare and execute each report it once.
  EXPECT_EQ(TextsFrom(update->Command(), engines::tfQPrepare), std::vector<std::string>{updateText});
  EXPECT_EQ(TextsFrom(update->Command(), engines::tfQExecute), std::vector<std::string>{updateText});
  const std::string queryText =
      "SELECT CDEMPRESA FROM PARAMEMPRESA WHERE CDEMPRESA = ?\r\n"
      "Parametros: \r\n"
      "   No.: 0 - Nome: E - Valor: 001\r\n";
  EXPECT_EQ(TextsFrom(query->Query(), engines::tfQExecute), std::vector<std::string>{queryText});
  EXPECT_EQ(TextsFrom(plain->Query(), engines::tfQExecute),
            std::vector<std::string>{"SELECT COUNT(*) FROM IMPRESSORA\r\n"});
  EXPECT_EQ(TextsFrom(literal->Query(), engines::tfQExecute),
            std::vector<std::string>{"SELECT '?' AS Q FROM PARAMEMPRESA\r\n"});
}

TEST_P(AdoMonitorTest, ACommandTextIsReportedUpToItsFirstNul) {
  connection->SetConnected(true);
  // The literal holds a NUL in the middle; sizeof - 1 drops only the terminating NUL, so the
  // command text keeps the NUL and the `:X` after it.
  static const char kText[] = "DELETE FROM INDICE WHERE 1 = 0\0 AND :X = 1";
  TXCommand* command = NewCommand(connection, std::string(kText, sizeof kText - 1));
  try {
    command->Execute();
  } catch (const vcl::EDatabaseError&) {
    // whether the driver takes the rest is the driver's business
  }
  auto prepares = TextsFrom(command->Command(), engines::tfQPrepare);
  ASSERT_EQ(prepares.size(), 1u);
  // The report stops at the NUL, so neither the tail nor a listing for `:X` appears.
  EXPECT_EQ(prepares[0], "DELETE FROM INDICE WHERE 1 = 0\r\n");
}

TEST_P(AdoMonitorTest, AFailedStatementIsReportedWithItsComponent) {
  connection->SetConnected(true);
  TXCommand* bad = NewCommand(connection, "DELETE FROM NO_SUCH_TABLE WHERE CDEMPRESA = :E");
  bad->ParamByName("E").SetAsString("1");
  std::string message;
  try {
    bad->Execute();
  } catch (const engines::EADOError& e) {
    message = e.what();
  }
  EXPECT_EQ(TextsFrom(bad->Command(), engines::tfError), std::vector<std::string>{message});
  // The statement was prepared once, but its failed execution is reported only as the error, never
  // as an execute.
  EXPECT_EQ(TextsFrom(bad->Command(), engines::tfQPrepare).size(), 1u);
  EXPECT_TRUE(TextsFrom(bad->Command(), engines::tfQExecute).empty());
}

TEST_P(AdoMonitorTest, StoredProcedureListingCarriesTheParameterTypes) {
  connection->SetConnected(true);
  auto* proc = new TXStoredProc(&dm());
  proc->SetConnection(connection);
  proc->SetStoredProcName("NO_SUCH_PROC");
  proc->Params().CreateParam(vcl::ftString, "A", vcl::ptInput).SetAsString("x");
  // B has direction ptUnknown and no value (listed as NULL); C is a result parameter, listed as
  // Return.
  proc->Params().CreateParam(vcl::ftInteger, "B", vcl::ptUnknown);
  proc->Params().CreateParam(vcl::ftInteger, "C", vcl::ptResult).SetAsInteger(3);
  // The procedure does not exist, so execution fails after the prepare event has been reported.
  EXPECT_THROW(proc->ExecProc(), vcl::EDatabaseError);
  ASSERT_NE(proc->StoredProc(), nullptr);
  EXPECT_EQ(proc->StoredProc()->ClassName(), "TXADOStoredProc");
  // A procedure is listed as an ODBC-style `{CALL name(?, ...)}` with one `?` per parameter and
  // each direction in parentheses, padded to a common width.
  EXPECT_EQ(TextsFrom(proc->StoredProc(), engines::tfQPrepare),
            std::vector<std::string>{"{CALL NO_SUCH_PROC(?, ?, ?)}\r\n"
                                     "Parametros: \r\n"
                                     "   No.: 0 (Input)   - Nome: A - Valor: x\r\n"
                                     "   No.: 1 (Unknown) - Nome: B - Valor: NULL\r\n"
                                     "   No.: 2 (Return)  - Nome: C - Valor: 3\r\n"});
}

TEST_P(AdoMonitorTest, StatementsOfComponentsOutsideTheLayer) {
  connection->SetConnected(true);
  // A plain ADO query is not found: no Sender, no listing.
  engines::TADOQuery foreign;
  foreign.SetConnection(connection->ADOConnection());
  foreign.SQL().SetText("SELECT CDEMPRESA FROM PARAMEMPRESA WHERE CDEMPRESA = :E");
  foreign.Parameters()[0].SetAsString("001");
  foreign.Open();
  // An ADO query outside the layer reports with a null sender and without a parameter listing.
  EXPECT_EQ(TextsFrom(nullptr, engines::tfQExecute),
            std::vector<std::string>{"SELECT CDEMPRESA FROM PARAMEMPRESA WHERE CDEMPRESA = ?\r\n"});
  // A plain stand-alone command is found, but has no layer parameters to list.
  engines::TADOCommand command;
  command.SetConnection(connection->ADOConnection());
  command.SetCommandText("DELETE FROM INDICE WHERE CDINDICE = :I");
  command.Parameters()[0].SetAsString("none");
  command.Execute();
  // A plain command's event carries its own address as sender, yet still lists no parameters.
  EXPECT_EQ(TextsFrom(&command, engines::tfQExecute),
            std::vector<std::string>{"DELETE FROM INDICE WHERE CDINDICE = ?\r\n"});
}

TEST_P(AdoMonitorTest, TheMonitorTakesTheExecuteNotificationAndLeavesQuietly) {
  // The fixture's monitor is removed first, and the null keeps TearDown from deleting it a second
  // time.
  delete monitor;
  monitor = nullptr;
  int errors = 0;
  connection->OnError = [&](vcl::TObject*, vcl::TObject*, bool&) { ++errors; };
  connection->SetConnected(true);
  TXCommand* bad = NewCommand(connection, "DELETE FROM NO_SUCH_TABLE");
  EXPECT_THROW(bad->Execute(), engines::EADOError);
  // Without a monitor the connection's own OnError fires once for the failed command.
  EXPECT_EQ(errors, 1);

  // Bound, the monitor replaces the connection's execute-complete forwarder.
  auto* next = new TXSQLMonitor();
  Recorder nextRecorder;
  nextRecorder.Attach(*next);
  next->SetConnection(connection);
  EXPECT_THROW(bad->Execute(), engines::EADOError);
  // With the monitor bound, the error goes to the monitor and the connection's OnError is not
  // called again.
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(nextRecorder.Of(engines::tfError).size(), 1u);

  // Gone, it leaves its handlers behind; they call nobody.
  delete next;
  // After the monitor is deleted the connection reports one attached component.
  EXPECT_EQ(connection->AttachedCount(), 1);
  // The handlers left behind call nobody: statements, failures, disconnect and reconnect all still
  // work.
  EXPECT_EQ(Scalar(connection, "SELECT COUNT(*) FROM IMPRESSORA"), "3");
  EXPECT_THROW(bad->Execute(), engines::EADOError);
  connection->SetConnected(false);
  EXPECT_NO_THROW(connection->SetConnected(true));
}

// Kit-only tests run on the kit cases, ADO tests on the ADO cases, and the two-thread test on
// every case.
INSTANTIATE_TEST_SUITE_P(Kits, KitMonitorTest, testing::ValuesIn(KitCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Ado, AdoMonitorTest, testing::ValuesIn(AdoCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Engines, MonitorTest, testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace layer_test
