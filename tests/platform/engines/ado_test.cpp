// The ADO components through the unixODBC drivers "SQLite3" and "PostgreSQL Unicode".
#include <gtest/gtest.h>

#include <cstdlib>

#include "kit_support.h"
#include "platform/engines/ado/ado.h"
#include "platform/engines/sql/dialect.h"
#include "platform/vcl/datetime.h"
#include "platform/os/codepage.h"
#include "statements.h"

using namespace engines;
using namespace test_engines;

namespace {

std::string OdbcConnectionString(const TestDatabase& db) {
  // SQLite opens the test database's file directly.
  if (db.engine() == Engine::SQLite) return "Driver=SQLite3;Database=" + db.Path();
  const char* host = std::getenv("VELMORA_TEST_PGHOST");
  const char* port = std::getenv("VELMORA_TEST_PGPORT");
  // Host and port come from the environment and are left empty when unset. The search_path points
  // at the database's own schema, so unqualified table names resolve there.
  return std::string("Driver={PostgreSQL Unicode};Servername=") + (host ? host : "") + ";Port=" + (port ? port : "") +
         ";Database=velmora;UID=velmora;PWD=" + kPassword + ";ConnSettings=SET search_path TO " + db.Schema();
}

// One connection event. kind is "will" or "done". text holds the SQL for "will" and the error
// description for "done". error is set when the status is esErrorsOccured.
struct Notice {
  std::string kind, text;
  ADOCommandHandle* command = nullptr;
  bool error = false;
};

class Ado : public testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    // SharedDatabase gives null when PostgreSQL isn't configured, and the test is skipped.
    db_ = SharedDatabase(GetParam());
    if (!db_) GTEST_SKIP() << "PostgreSQL not available: $VELMORA_TEST_PG is not set";
    if (GetParam() == Engine::PostgreSQL && !std::getenv("VELMORA_TEST_PGHOST")) GTEST_SKIP() << "no PostgreSQL host";
    conn_ = std::make_unique<TADOConnection>();
    conn_->SetConnectionString(os::AnsiToWide(OdbcConnectionString(*db_)));
    // Records the text as it will go to the driver, after any parameter rewriting.
    conn_->OnWillExecute = [this](TADOConnection*, std::string& text, TCursorType&, TADOLockType&, TCommandType&,
                                  TExecuteOptions&, TEventStatus&, ADOCommandHandle* cmd, ADORecordset*) {
      notices_.push_back({"will", text, cmd, false});
    };
    conn_->OnExecuteComplete = [this](TADOConnection*, int, ADOError* e, TEventStatus& st, ADOCommandHandle* cmd,
                                      ADORecordset*) {
      notices_.push_back({"done", e ? e->Description() : "", cmd, st == esErrorsOccured});
    };
    // The handlers are installed before Open, so every execution on this connection is recorded.
    conn_->Open();
  }
  void TearDown() override {
    // Rows inserted by a test are removed so the next test starts from an empty table.
    if (db_) db_->Exec("DELETE FROM SQLWEBTUNNING");
  }
  TADOQuery* Query(const std::string& sql) {
    // The query is owned by owner_ and freed with it, never by the test.
    auto* q = new TADOQuery(&owner_);
    q->SetConnection(conn_.get());
    q->SQL().SetText(sql);
    return q;
  }

  TestDatabase* db_ = nullptr;
  std::unique_ptr<TADOConnection> conn_;
  // Declared after conn_, so it is destroyed first and its queries go before the connection.
  vcl::TComponent owner_;
  std::vector<Notice> notices_;
};

TEST_P(Ado, PrintersWithTheSqlServerText) {
  TADOQuery* q = Query(kPrintersMs);
  // The two markers in the SQL Server text become two parameters.
  ASSERT_EQ(q->Parameters().Count(), 2);
  q->Parameters()[0].SetAsString("0001");
  q->Parameters()[1].SetAsString("01");
  q->Open();
  EXPECT_EQ(RowsOf(*q, true), (Rows{{"00001", "Caixa", "LPT1", "1", "srvloja\\caixa"},
                                    {"00002", "Cozinha", "LPT2", "5", "<null>"},
                                    {"00003", "Bar", "LPT3", "10", "srvbar\\pedidos"},
                                    {"00003", "Bar", "LPT3", "10", "srvbar\\reserva"}}));
  // The driver got the text with "?" for each marker, and nothing else changed.
  ASSERT_EQ(notices_.size(), 2u);
  // One Open gives exactly a "will" and a "done" notice. The text sent has each marker replaced by
  // "?" and belongs to the query's own command.
  EXPECT_EQ(notices_[0].text, sql::QuestionMarkers(kPrintersMs));
  EXPECT_EQ(notices_[0].command, &q->Command());
  EXPECT_EQ(q->Command().CommandText(), notices_[0].text);
  q->Close();
  // After Close, a new parameter value and a second Open run the same command again.
  q->Parameters()[0].SetAsString("0002");
  q->Open();
  EXPECT_EQ(RowsOf(*q), (Rows{{"00001", "Balc\xE3o", "COM1", "1", "<null>"}}));
}

TEST_P(Ado, CommandsBindValuesAndTransactionsEnd) {
  auto* cmd = new TADOCommand(&owner_);
  cmd->SetConnection(conn_.get());
  // SetConnection alone registers the command with the connection.
  ASSERT_EQ(conn_->CommandCount(), 1);
  EXPECT_EQ(conn_->Commands(0), cmd);
  cmd->SetCommandText("INSERT INTO SQLWEBTUNNING (NRSID, DSREMOTEHOST, DSREMOTEAPPL, DTSTARTDATE) VALUES (:ID, :H, :A, :D)");
  ASSERT_EQ(cmd->Parameters().Count(), 4);
  std::vector<std::string> commits;
  conn_->OnCommitTransComplete = [&](TADOConnection* c, ADOError* e, TEventStatus&) {
    commits.push_back(e ? e->Description() : "ok");
    EXPECT_EQ(c, conn_.get());
  };
  // BeginTrans returns the nesting level, here 1.
  EXPECT_EQ(conn_->BeginTrans(), 1);
  EXPECT_TRUE(conn_->InTransaction());
  cmd->Parameters()[0].SetAsInteger(-30);
  cmd->Parameters()[1].SetAsString("Jo\xE3o");  // a Windows-1252 letter makes the round trip
  // A cleared parameter is sent as NULL and reads back as "<null>".
  cmd->Parameters()[2].Clear();
  cmd->Parameters()[3].SetAsDateTime(vcl::EncodeDateTime({2024, 5, 2, 13, 14, 15}));
  cmd->Execute();
  EXPECT_EQ(cmd->RowsAffected(), 1);
  // The rollback undoes the insert, so the query below finds no row.
  conn_->RollbackTrans();
  EXPECT_FALSE(conn_->InTransaction());
  TADOQuery* q = Query("SELECT DSREMOTEHOST, DSREMOTEAPPL, DTSTARTDATE FROM SQLWEBTUNNING WHERE NRSID = :ID");
  q->Parameters()[0].SetAsInteger(-30);
  q->Open();
  EXPECT_TRUE(q->IsEmpty());
  conn_->BeginTrans();
  // The command runs again with the values still bound, this time inside a transaction that is
  // committed.
  cmd->Execute();
  conn_->CommitTrans();
  // The commit event fires once, with no error.
  EXPECT_EQ(commits, (std::vector<std::string>{"ok"}));
  q->Close();
  q->Open();
  EXPECT_EQ(RowsOf(*q), (Rows{{"Jo\xE3o", "<null>", "02/05/2024 13:14:15"}}));
  EXPECT_EQ(conn_->DataSetCount(), 1);
}

TEST_P(Ado, TheDriversErrorReachesTheCallerUnchanged) {
  // The SQL Server session-row text needs a SQL Server: the driver refuses it and says why.
  auto* cmd = new TADOCommand(&owner_);
  cmd->SetConnection(conn_.get());
  cmd->SetCommandText(kRemoveMs);
  std::string raised;
  try {
    // The driver's refusal is raised as EADOError, and the connection stays open.
    cmd->Execute();
  } catch (const EADOError& e) {
    raised = e.what();
  }
  ASSERT_FALSE(raised.empty());
  ASSERT_EQ(notices_.size(), 2u);
  EXPECT_TRUE(notices_[1].error);
  // The exception's message is exactly the error text passed to OnExecuteComplete for the same
  // command.
  EXPECT_EQ(notices_[1].text, raised);
  EXPECT_EQ(notices_[1].command, &cmd->CommandObject());
  EXPECT_TRUE(conn_->Connected());
}

TEST_P(Ado, ConnectCompleteReportsFailuresAndTheWillExecuteTextCanChange) {
  TADOConnection bad;
  bad.SetConnectionString(u"Driver=NoSuchDriver;PWD=" + os::AnsiToWide(kPassword));
  std::string reported;
  TEventStatus status = esOK;
  // The handler runs before Open throws, with status esErrorsOccured and a description naming the
  // driver.
  bad.OnConnectComplete = [&](TADOConnection*, ADOError* e, TEventStatus& st) {
    reported = e ? e->Description() : "";
    status = st;
  };
  EXPECT_THROW(bad.Open(), EADOError);
  EXPECT_EQ(status, esErrorsOccured);
  EXPECT_NE(reported.find("NoSuchDriver"), std::string::npos) << reported;
  EXPECT_FALSE(bad.Connected());

  conn_->OnWillExecute = [](TADOConnection*, std::string& text, TCursorType&, TADOLockType&, TCommandType&,
                            TExecuteOptions&, TEventStatus& st, ADOCommandHandle*, ADORecordset*) {
    // The cancel test looks at the original text before the handler replaces it, so the
    // replacement does not prevent the cancel. A cancelled execution makes Open throw.
    if (text.find("CANCEL") != std::string::npos) st = esCancel;
    text = "SELECT 'changed' AS X";
  };
  TADOQuery* q = Query("SELECT 'original' AS X");
  q->Open();
  EXPECT_EQ(RowsOf(*q), (Rows{{"changed"}}));
  EXPECT_THROW(Query("SELECT 'CANCEL' AS X")->Open(), EADOError);
}

TEST_P(Ado, NumericColumnsFollowEnableBCD) {
  TADOQuery* q = Query("SELECT CAST(12.5 AS NUMERIC(10,2)) AS N, CAST(7 AS INTEGER) AS I FROM PARAMGERAL");
  q->Open();
  vcl::TFieldType bcd = q->FieldByName("N")->DataType();
  EXPECT_EQ(q->FieldByName("N")->AsFloat(), 12.5);
  EXPECT_EQ(q->FieldByName("I")->AsInteger(), 7);
  q->Close();
  q->EnableBCD = false;
  q->Open();
  // With EnableBCD off, a column that came back as BCD comes back as float. Any other type stays
  // the same. The value is 12.5 either way.
  EXPECT_EQ(q->FieldByName("N")->DataType(), bcd == vcl::ftBCD ? vcl::ftFloat : bcd);
  EXPECT_EQ(q->FieldByName("N")->AsFloat(), 12.5);
}

// Each engine runs the whole suite under its own name from EngineName.
INSTANTIATE_TEST_SUITE_P(Drivers, Ado, testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const testing::TestParamInfo<Engine>& i) { return std::string(EngineName(i.param)); });

}  // namespace
