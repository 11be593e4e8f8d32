// The statements the servers run, through each kit on each engine, give the rows the vendor's own
// database would.
#include <gtest/gtest.h>

#include <cmath>

#include "kit_support.h"
#include "platform/vcl/datetime.h"
#include "statements.h"

using namespace engines;
using namespace test_engines;

namespace {

// Each helper builds a component of the case's kit on the fixture's connection, parented to
// owner_. The returned pointers stay owned by owner_ and last until the fixture ends, so callers
// never delete them.
class KitStatements : public KitFixture {
 protected:
  // Opens a query of this kit with the given parameter values in order.
  TCustomDADataSet* Open(const std::string& sql, std::vector<vcl::Variant> values = {}) {
    TCustomDADataSet* q = NewQuery(kit(), &owner_, conn_.get(), sql);
    // Values bind by position, not by name, so their order must follow the order of the markers in
    // the text. Markers past values.size() are not touched by this loop.
    for (size_t i = 0; i < values.size(); ++i) q->Params()[int(i)].SetValue(values[i]);
    q->Open();
    return q;
  }
  // Same positional binding as Open, but through the kit's command component, for statements that
  // return no rows.
  void Run(const std::string& sql, std::vector<vcl::Variant> values = {}) {
    TCustomDASQL* c = NewCommand(kit(), &owner_, conn_.get(), sql);
    for (size_t i = 0; i < values.size(); ++i) c->Params()[int(i)].SetValue(values[i]);
    c->Execute();
  }
  // The condition is pasted into the text as it is, so callers format literal values themselves.
  // The result is the single COUNT row's N column.
  int CountRows(const std::string& where) {
    TCustomDADataSet* q = Open("SELECT COUNT(*) AS N FROM SQLWEBTUNNING WHERE " + where);
    return q->FieldByName("N")->AsInteger();
  }
};

// days counts whole days, so a gap under 1.0 means within 24 hours of now either way. This is
// enough to accept SYSDATE or GETDATE() values without matching them to the second.
bool NearNow(vcl::DateTime t) { return std::fabs(t.days - vcl::EncodeDateTime(os::Now()).days) < 1.0; }

TEST_P(KitStatements, SessionRowsBelongToTheSessionThatInsertedThem) {
  // The statements find the session's rows through this id, so a zero id would make every later
  // check meaningless.
  const int64_t sid = conn_->SessionId();
  ASSERT_NE(sid, 0);
  // A row with -1 ids that neither removal may touch. The CountRows("NRSID = -1") check near the
  // end proves it survived.
  db_->Exec("INSERT INTO SQLWEBTUNNING (NRSID, NRAUDSID) VALUES (-1, -1)");  // another session's row

  // Short form, then its removal.
  TCustomDASQL* cmd = NewCommand(kit(), &owner_, conn_.get(), oracle() ? kInsertOraShort : kInsertMsShort);
  // Six markers in the short insert: five texts, then the server id, bound in marker order.
  ASSERT_EQ(cmd->Params().Count(), 6);
  const char* texts[] = {"10.1.2.3", "CAIXA01", "PDV", "rdmPrint", "Vopri.so"};
  for (int i = 0; i < 5; ++i) cmd->Params()[i].SetAsString(texts[i]);
  cmd->Params()[5].SetAsInteger(3);
  cmd->Execute();
  if (oracle()) Run("COMMIT");
  TCustomDADataSet* q = Open(
      "SELECT NRSID, NRAUDSID, DSREMOTEADDR, DSREMOTEHOST, DSREMOTEAPPL, DSSERVERRDM, DSSERVERDLL, NRSERVERDID, "
      "DTSTARTDATE FROM SQLWEBTUNNING WHERE NRSID = :SID",
      {vcl::Variant(sid)});
  // The short form fills NRSID from the session but leaves NRAUDSID out of its column list, so
  // that column must read null.
  ASSERT_EQ(q->RecordCount(), 1);
  EXPECT_EQ(q->FieldByName("NRSID")->AsLargeInt(), sid);
  EXPECT_TRUE(q->FieldByName("NRAUDSID")->IsNull());
  EXPECT_EQ(q->FieldByName("DSREMOTEHOST")->AsString(), "CAIXA01");
  EXPECT_EQ(q->FieldByName("DSSERVERDLL")->AsString(), "Vopri.so");
  EXPECT_EQ(q->FieldByName("NRSERVERDID")->AsInteger(), 3);
  EXPECT_TRUE(NearNow(q->FieldByName("DTSTARTDATE")->AsDateTime())) << q->FieldByName("DTSTARTDATE")->AsString();
  // SQL Server removes both forms by @@SPID. Oracle's short removal must look the SID up through
  // V$SESSION.
  Run(oracle() ? kRemoveOraShort : kRemoveMs);
  if (oracle()) Run("COMMIT");
  EXPECT_EQ(CountRows("NRSID = " + std::to_string(sid)), 0);

  // Long form: both ids are the session's.
  cmd->SQL().SetText(oracle() ? kInsertOraLong : kInsertMsLong);
  // Setting new text on the same command reparses its markers, giving seven where there were six.
  ASSERT_EQ(cmd->Params().Count(), 7);
  const char* longTexts[] = {"10.1.2.3", "CAIXA01", "PDV", "OPER01", "rdmPrint", "Vopri.so", "Impressoras"};
  for (int i = 0; i < 7; ++i) cmd->Params()[i].SetAsString(longTexts[i]);
  cmd->Execute();
  if (oracle()) Run("COMMIT");
  q = Open("SELECT NRSID, NRAUDSID, DSREMOTEOPER, DSSERVMETHOD FROM SQLWEBTUNNING WHERE NRAUDSID = :SID",
           {vcl::Variant(sid)});
  // The long form stores the session id in both NRSID and NRAUDSID.
  EXPECT_EQ(RowsOf(*q), (Rows{{std::to_string(sid), std::to_string(sid), "OPER01", "Impressoras"}}));
  Run(oracle() ? kRemoveOraLong : kRemoveMs);
  if (oracle()) Run("COMMIT");
  EXPECT_EQ(CountRows("NRAUDSID = " + std::to_string(sid)), 0);
  EXPECT_EQ(CountRows("NRSID = -1"), 1);
  // The database is shared by the whole test program, so the table is emptied through the engine
  // for the tests that follow.
  db_->Exec("DELETE FROM SQLWEBTUNNING");
}

// "0001" has a stored date. "0002" has none, so NVL or ISNULL falls back to now. "9999" has no
// PARAMFILIAL row, so the WHERE clause leaves nothing.
TEST_P(KitStatements, BranchProcessingDate) {
  const std::string& sql = oracle() ? kParamFilialOra : kParamFilialMs;
  TCustomDADataSet* q = Open(sql, {vcl::Variant("0001")});
  ASSERT_EQ(q->RecordCount(), 1);
  vcl::TField* date = q->FieldByName("DTPROCESSA");
  // The DECODE or CASE result must still reach the kit as a date-time field, not as text.
  EXPECT_EQ(date->DataType(), vcl::ftDateTime);
  EXPECT_EQ(date->AsString(), "02/05/2024");
  q = Open(sql, {vcl::Variant("0002")});  // no date of its own: now
  ASSERT_EQ(q->RecordCount(), 1);
  EXPECT_TRUE(NearNow(q->FieldByName("DTPROCESSA")->AsDateTime()));
  EXPECT_TRUE(Open(sql, {vcl::Variant("9999")})->IsEmpty());
}

TEST_P(KitStatements, GeneralParametersWithAndWithoutTheirIndex) {
  const std::string& sql = oracle() ? kParamGeralOra : kParamGeralMs;
  TCustomDADataSet* q = Open(sql);
  // 14 columns: CDINDICEMF, the two index columns and the eleven picture columns.
  ASSERT_EQ(q->FieldCount(), 14);
  Rows expected{{"IGPM", "IGP-M", "\xCDndice Geral de Pre\xE7os do Mercado", "999.999", "99.99", "9999", "9.9.99.999",
                 "9.99.999", "999", "99.999", "9.999", "99.99.99", "999.99", "9.9.9"}};
  EXPECT_EQ(RowsOf(*q), expected);
  // An index the table does not have still gives the row, with empty index columns.
  conn_->StartTransaction();
  // 'NENHUM' matches no INDICE row. The outer join ((+) or LEFT JOIN) keeps the PARAMGERAL row and
  // gives null for SGINDICE and NMINDICE.
  Run("UPDATE PARAMGERAL SET CDINDICEMF = 'NENHUM'");
  q = Open(sql);
  ASSERT_EQ(q->RecordCount(), 1);
  EXPECT_EQ(q->FieldByName("CDINDICEMF")->AsString(), "NENHUM");
  EXPECT_TRUE(q->FieldByName("SGINDICE")->IsNull());
  EXPECT_TRUE(q->FieldByName("NMINDICE")->IsNull());
  conn_->Rollback();
  EXPECT_EQ(RowsOf(*Open(sql)), expected);
}

TEST_P(KitStatements, CompanyPicture) {
  const std::string& sql = oracle() ? kParamEmpresaOra : kParamEmpresaMs;
  EXPECT_EQ(RowsOf(*Open(sql, {vcl::Variant("001")})), (Rows{{"99.999.9999"}}));
  // A company with no PARAMEMPRESA row gives an empty result, not a row of nulls.
  EXPECT_TRUE(Open(sql, {vcl::Variant("003")})->IsEmpty());
}

TEST_P(KitStatements, SessionSettingsStayWithTheKit) {
  if (!oracle()) GTEST_SKIP() << "Oracle session settings";
  Run(kNlsDateFormat);  // the engines have no such statement: it must not reach them
  Run(kNlsSort);
  // The kit keeps the settings in its own session state, where the test reads them back.
  EXPECT_EQ(conn_->Session().nlsDateFormat, "DD/MM/YYYY");
  EXPECT_EQ(conn_->Session().nlsSort, "BINARY");
  // Reconnecting starts a new session, whose state must equal a default SessionState.
  conn_->Disconnect();
  conn_->Connect();
  EXPECT_EQ(conn_->Session(), SessionState{});
}

TEST_P(KitStatements, PrintersOfAStore) {
  // The Oracle kit runs both texts (the SQL Server one is plain SQL to it); the SQL Server kit knows
  // no (+) and leaves the engine to refuse it.
  std::vector<const std::string*> texts{&kPrintersMs};
  // For the SQL Server kit, the engine's refusal of (+) must come back as EDAError.
  if (oracle())
    texts.push_back(&kPrintersOra);
  else
    EXPECT_THROW(Open(kPrintersOra, {vcl::Variant("0001"), vcl::Variant("01")}), EDAError);
  for (const std::string* sql : texts) {
    TCustomDADataSet* q = Open(*sql, {vcl::Variant("0001"), vcl::Variant("01")});
    ASSERT_EQ(q->FieldCount(), 5);
    // The first column is text, so sequence numbers keep their leading zeros, for example "00001".
    EXPECT_EQ(q->Fields(0)->ClassName(), "TStringField");
    // The rows are sorted because neither text has ORDER BY. Printer 00003 has two port mappings
    // and so appears twice. Printer 00002 has no mapping, so the outer join gives a null address.
    EXPECT_EQ(RowsOf(*q, true), (Rows{{"00001", "Caixa", "LPT1", "1", "srvloja\\caixa"},
                                      {"00002", "Cozinha", "LPT2", "5", "<null>"},
                                      {"00003", "Bar", "LPT3", "10", "srvbar\\pedidos"},
                                      {"00003", "Bar", "LPT3", "10", "srvbar\\reserva"}}))
        << *sql;
    EXPECT_EQ(RowsOf(*Open(*sql, {vcl::Variant("0002"), vcl::Variant("01")})),
              (Rows{{"00001", "Balc\xE3o", "COM1", "1", "<null>"}}));
    EXPECT_TRUE(Open(*sql, {vcl::Variant("0001"), vcl::Variant("02")})->IsEmpty());  // mappings, no printers
  }
}

// ROWNUM <= 2 gives two rows and ROWNUM < 2 gives one. SET ROWCOUNT 0 lifts the limit, so all four
// IMPRLOJA rows come back.
TEST_P(KitStatements, RowLimitsOfBothDialects) {
  if (oracle()) {
    EXPECT_EQ(Open("SELECT NRSEQIMPRLOJA FROM IMPRLOJA WHERE ROWNUM <= 2")->RecordCount(), 2);
    EXPECT_EQ(Open("SELECT NRSEQIMPRLOJA FROM IMPRLOJA WHERE CDFILIAL = :F AND ROWNUM < 2", {vcl::Variant("0001")})
                  ->RecordCount(),
              1);
  } else {
    // SET ROWCOUNT stays in force for the session's selects until it is set to 0.
    Run("SET ROWCOUNT 2");
    EXPECT_EQ(Open("SELECT NRSEQIMPRLOJA FROM IMPRLOJA")->RecordCount(), 2);
    // The kit also tracks the limit in its session state.
    EXPECT_EQ(conn_->Session().rowCount, 2);
    Run("SET ROWCOUNT 0");
    EXPECT_EQ(Open("SELECT NRSEQIMPRLOJA FROM IMPRLOJA")->RecordCount(), 4);
  }
}

// X and x are separate markers. Each marker becomes its own parameter, and the third keeps its
// lower-case name.
TEST_P(KitStatements, EveryMarkerIsAParameterEvenWithARepeatedName) {
  TCustomDADataSet* q = NewQuery(kit(), &owner_, conn_.get(), "SELECT :X AS A, :Y AS B, :x AS C FROM PARAMGERAL");
  ASSERT_EQ(q->Params().Count(), 3);
  EXPECT_EQ(q->Params()[2].Name(), "x");
  // Looking up "X" must give the first marker's parameter, not some other entry.
  EXPECT_EQ(&q->ParamByName("X"), &q->Params()[0]);
  q->Params()[0].SetAsString("first");
  q->Params()[1].SetAsString("second");
  q->Params()[2].SetAsString("third");
  q->Open();
  EXPECT_EQ(RowsOf(*q), (Rows{{"first", "second", "third"}}));
  // Changing the text keeps the values of the names that remain.
  q->SQL().SetText("SELECT :Y AS B FROM PARAMGERAL");
  ASSERT_EQ(q->Params().Count(), 1);
  EXPECT_EQ(q->Params()[0].AsString(), "second");
}

// The id -7 marks this test's row. HOST gets an empty text and APPL a true null, which the two
// engines may treat differently.
TEST_P(KitStatements, NullAndEmptyTextValues) {
  Run("INSERT INTO SQLWEBTUNNING (NRSID, DSREMOTEHOST, DSREMOTEAPPL) VALUES (:ID, :HOST, :APPL)",
      {vcl::Variant(int32_t(-7)), vcl::Variant(""), vcl::Variant::NullValue()});
  TCustomDADataSet* q = Open("SELECT DSREMOTEHOST, DSREMOTEAPPL FROM SQLWEBTUNNING WHERE NRSID = -7");
  ASSERT_EQ(q->RecordCount(), 1);
  EXPECT_TRUE(q->FieldByName("DSREMOTEAPPL")->IsNull());
  // Oracle keeps no empty texts: the kit binds them as null. SQL Server keeps them.
  EXPECT_EQ(q->FieldByName("DSREMOTEHOST")->IsNull(), oracle());
  db_->Exec("DELETE FROM SQLWEBTUNNING");
}

// One instance for each KitCase, named by CaseName, for example Oracle_on_PostgreSQL. PostgreSQL
// cases skip when no server is configured.
INSTANTIATE_TEST_SUITE_P(Kits, KitStatements, testing::ValuesIn(kAllKitCases), CaseName);

}  // namespace
