// TXSQLMonitor: one stream of statement events per connection, whatever engine serves it.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "layer_support.h"

namespace layer_test {
namespace {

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
    monitor.OnSQL = [this](vcl::TObject* sender, const std::string& text, TDATraceFlag flag) {
      auto* error = dynamic_cast<engines::EDAError*>(sender);
      events.push_back({sender, text, flag, error ? error->Component() : nullptr});
    };
  }
  std::vector<Event> Of(TDATraceFlag flag) const {
    std::vector<Event> out;
    for (const Event& e : events)
      if (e.flag == flag) out.push_back(e);
    return out;
  }
};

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
  for (const Case& c : cases) EXPECT_EQ(ConnectionStringWithoutPassword(c.in), c.out) << c.in;
}

class KitMonitorTest : public LayerTest {};

TEST_P(KitMonitorTest, KitEventsAreForwardedUnchanged) {
  TXConnection* connection = NewConnection();
  auto* monitor = new TXSQLMonitor();  // as the trace makes it: no owner
  Recorder recorder;
  recorder.Attach(*monitor);
  monitor->SetConnection(connection);
  ASSERT_NE(monitor->Monitor(), nullptr);
  EXPECT_EQ(monitor->Monitor()->Name(), "SQLMonitor");
  EXPECT_EQ(monitor->Monitor()->ClassName(), type() == xdtCR_Oracle ? "TOraSQLMonitor" : "TMSSQLMonitor");

  connection->SetConnected(true);
  TXQuery* query = NewQuery(connection, "SELECT CDEMPRESA FROM PARAMEMPRESA WHERE CDEMPRESA = :E");
  query->ParamByName("E").SetAsString("001");
  query->Open();
  TXCommand* bad = NewCommand(connection, "DELETE FROM NO_SUCH_TABLE");
  EXPECT_THROW(bad->Execute(), engines::EDAError);

  auto connects = recorder.Of(engines::tfConnect);
  ASSERT_FALSE(connects.empty());
  EXPECT_EQ(connects[0].sender, connection->InnerConnection());
  for (const Event& e : recorder.events) EXPECT_EQ(e.text.find(kPassword), std::string::npos) << e.text;
  auto executes = recorder.Of(engines::tfQExecute);
  ASSERT_FALSE(executes.empty());
  EXPECT_EQ(executes[0].sender, query->Query());
  EXPECT_EQ(dynamic_cast<vcl::TComponent*>(executes[0].sender)->Owner(), query);
  auto errors = recorder.Of(engines::tfError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].failed, bad->Command());

  delete monitor;  // detaches: nothing more arrives
  size_t seen = recorder.events.size();
  query->Close();
  query->Open();
  EXPECT_EQ(recorder.events.size(), seen);
  EXPECT_EQ(connection->AttachedCount(), 2);
}

TEST_P(KitMonitorTest, TheMonitorFollowsAnEngineSwitch) {
  const TXDBType other = type() == xdtCR_Oracle ? xdtCR_MSSQL : xdtCR_Oracle;
  TXConnection* connection = NewConnection();
  TXSQLMonitor monitor;
  Recorder recorder;
  recorder.Attach(monitor);
  monitor.SetConnection(connection);

  site().Use(other);
  connection->SelectServerType("");
  EXPECT_EQ(monitor.ServerType(), other);
  EXPECT_EQ(monitor.Monitor()->Connection(), connection->KitConnection());
  connection->SetConnected(true);
  EXPECT_EQ(Scalar(connection, "SELECT COUNT(*) FROM IMPRESSORA"), "3");
  EXPECT_FALSE(recorder.Of(engines::tfConnect).empty());
  EXPECT_FALSE(recorder.Of(engines::tfQExecute).empty());
}

TEST_P(KitMonitorTest, TwoCallsOnTwoConnectionsTracedAtOnce) {
  // Each thread is one call: its own connection, its own monitor, its own statements.
  constexpr int kStatements = 40;
  struct Call {
    TXConnection* connection;
    TXSQLMonitor* monitor;
    Recorder recorder;
    std::string marker;
  };
  Call calls[2];
  for (int i = 0; i < 2; ++i) {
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
      query.SetSQL("SELECT '" + call.marker + "' AS M FROM PARAMEMPRESA WHERE CDEMPRESA = :E");
      for (int n = 0; n < kStatements; ++n) {
        query.ParamByName("E").SetAsString("001");
        query.Open();
        query.Close();
      }
      call.connection->SetConnected(false);
    });
  for (auto& t : threads) t.join();

  for (int i = 0; i < 2; ++i) {
    const Call& call = calls[i];
    const std::string otherMarker = calls[1 - i].marker;
    auto executes = call.recorder.Of(engines::tfQExecute);
    EXPECT_EQ(executes.size(), size_t(kStatements)) << call.marker;
    for (const Event& e : call.recorder.events) {
      EXPECT_EQ(e.text.find(otherMarker), std::string::npos) << e.text;
      if (e.flag == engines::tfConnect) {
        EXPECT_EQ(e.sender, call.connection->InnerConnection());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kits, KitMonitorTest, testing::ValuesIn(KitCases()), CaseName);

}  // namespace
}  // namespace layer_test
