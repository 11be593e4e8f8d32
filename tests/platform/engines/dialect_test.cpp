/*
 * Exercises the SQL tokenizer, the marker scan, parameter rebuilding, dialect adaptation and the
 * plan cache. Adapt takes a source dialect, a statement text and a Target, and returns a Plan. The
 * Plan carries the rewritten sql, the binding order of its markers, a marker count, whether rows
 * come back, and an Action with any session setting or row count. A Target chooses the marker
 * style and the texts that replace session-id and current-time calls. Flat folds blanks and line
 * ends, so expected texts can be written on one line whatever the source spacing.
 */
#include "platform/engines/sql/dialect.h"

#include <gtest/gtest.h>

#include "platform/engines/driver/params.h"
#include "platform/engines/sql/tokenizer.h"

using namespace engines;
using namespace engines::sql;

namespace {

// Dollar-numbered markers ($1, $2, ...), with pg_backend_pid() standing for the session id and
// LOCALTIMESTAMP(0) for the current time, as the expected texts below show.
const Target kPg{MarkerStyle::DollarNumbered, "pg_backend_pid()", "LOCALTIMESTAMP(0)"};
// Question-numbered markers (?1, ?2, ...), with its own session-id and current-time functions, so
// a case shows which Target the output came from.
const Target kLite{MarkerStyle::QuestionNumbered, "velmora_session_id()", "velmora_sysdate()"};

std::string Flat(std::string s) {  // blanks and line ends folded to one blank, for comparing shapes
  std::string out;
  for (char c : s) {
    bool space = c == ' ' || c == '\r' || c == '\n' || c == '\t';
    // A blank is dropped when out is empty or already ends in a blank; e.g. " a \r\n b " goes to
    // "a b ", and the loop below trims the last blank to give "a b".
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Ora and Ms compare only the flattened sql of the Plan; the other Plan fields are checked through
// Adapt directly.
std::string Ora(const std::string& text, const Target& t = kPg) { return Flat(Adapt(Dialect::Oracle, text, t).sql); }
std::string Ms(const std::string& text, const Target& t = kPg) { return Flat(Adapt(Dialect::SqlServer, text, t).sql); }

}  // namespace

TEST(Tokenizer, MarkersAreFoundOnlyOutsideQuotesCommentsAndCasts) {
  const std::string text =
      "SELECT ':A', \":B\", x::int, y := 1, -- :C\n /* :D */ :E, :e, :\"F g\", a:G FROM t WHERE z = :E";
  // Quoted text, both comment forms, the ::int cast and := give no marker. :"F g" keeps its space,
  // a:G counts even after a word, and :E is listed twice because each occurrence is a marker.
  EXPECT_EQ(MarkerNames(text), (std::vector<std::string>{"E", "e", "F g", "G", "E"}));
  // Each marker becomes a bare ?, while the quoted ':A' and the cast keep their colons.
  EXPECT_EQ(QuestionMarkers("SELECT ':A' FROM t WHERE a = :A AND b = x::int AND c=:B"),
            "SELECT ':A' FROM t WHERE a = ? AND b = x::int AND c=?");
  // Joining every token's text back together must reproduce the input exactly, so no byte is lost
  // or added by tokenizing.
  std::string joined;
  for (const Token& t : Tokenize(text)) joined += t.text;
  EXPECT_EQ(joined, text);  // tokens keep every byte
}

// The parameter lists come from the marker scan, the statements from the tokens: both must see the
// same markers, also where quotes, comments, casts, brackets and high bytes meet a colon.
TEST(Tokenizer, MarkerScanAgreesWithTheTokens) {
  // brackets is passed to both scans; when true, [ ... ] is read as quoted text, so the :b inside
  // [a:b] is no marker.
  struct Case {
    const char* text;
    bool brackets;
    std::vector<std::string> names;
  };
  // Names may start with _, $ or #, or hold high bytes; markers count right after a number, @@SPID
  // or @x; a quoted name cut short still gives its name; a lone colon or empty text gives none.
  const Case cases[] = {
      {"SELECT :A, :b1, :_c, :$d, :#e FROM t", false, {"A", "b1", "_c", "$d", "#e"}},
      {"x::int, y:=1, :: a, :=b, a::b", false, {}},
      {"WHERE a=:\xC7\xC3O AND b=:N\xBA", false, {"\xC7\xC3O", "N\xBA"}},
      {"SELECT 1.5e3:A, 10:B, @@SPID:C, @x:D", false, {"A", "B", "C", "D"}},
      {"[a:b] = :c", true, {"c"}},
      {"[a:b] = :c", false, {"b", "c"}},
      {"a = :\"unterminated", false, {"unterminated"}},
      {"a = 'it''s :not' || \":nor\" -- :no\n/* :none */ :yes", false, {"yes"}},
      {"trailing :", false, {}},
      {":", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> fromTokens;
    int index = 0;
    for (const Token& t : Tokenize(c.text, c.brackets)) {
      if (t.kind != TokenKind::Marker) continue;
      fromTokens.push_back(t.name);
      // markerIndex numbers the Marker tokens from 0 in text order, skipping every other kind of
      // token.
      EXPECT_EQ(t.markerIndex, index++);
    }
    EXPECT_EQ(fromTokens, c.names);
    // Both scans must give the same list, or parameter lists and statement markers would disagree.
    EXPECT_EQ(MarkerNamesIn(c.text, c.brackets), c.names);
  }
}

// A statement's parameter list follows every change of its text, also back to a text it held
// before, with the values of the names that stay; a cleared list (no text) has no parameters.
TEST(StatementParams, FollowEveryTextAndKeepTheValuesOfNamesThatStay) {
  struct Step {
    const char* text;
    std::vector<std::string> names;
  };
  // Repeats a text, clears it, returns to it, swaps A for C while B stays, returns again, and ends
  // with a marker only inside quotes.
  const Step steps[] = {
      {"SELECT * FROM T WHERE A = :A AND B = :B", {"A", "B"}},
      {"SELECT * FROM T WHERE A = :A AND B = :B", {"A", "B"}},
      {"", {}},
      {"SELECT * FROM T WHERE A = :A AND B = :B", {"A", "B"}},
      {"SELECT * FROM T WHERE B = :B AND C = :C", {"B", "C"}},
      {"SELECT * FROM T WHERE A = :A AND B = :B", {"A", "B"}},
      {"SELECT ':A' FROM T", {}},
  };
  vcl::TParams params;
  // markers is carried from one RebuildParams call to the next alongside params.
  engines::StatementMarkers markers;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    engines::RebuildParams(params, step.text, markers);
    std::vector<std::string> names;
    for (int i = 0; i < params.Count(); ++i) names.push_back(params[i].Name());
    EXPECT_EQ(names, step.names);
    // A B that is null is given "kept"; one that survived a rebuild must still read "kept", e.g.
    // across the A/B to B/C to A/B steps.
    if (const vcl::TParam* b = params.FindParam("B")) {
      if (b->IsNull()) params.FindParam("B")->SetAsString("kept");
      EXPECT_EQ(params.FindParam("B")->AsString(), "kept");
    }
  }
}

TEST(OracleDialect, UnknownTextsPassUnchangedAndMarkersAreNumbered) {
  const std::string plain = "UPDATE T SET A = 'x''y' /* k */ WHERE B = 1";
  // A text with no rule to apply, quotes and comments included, comes back byte for byte.
  EXPECT_EQ(Adapt(Dialect::Oracle, plain, kPg).sql, plain);
  // Each occurrence of a repeated name gets its own number, so :A twice becomes $1 and $2.
  EXPECT_EQ(Adapt(Dialect::Oracle, "SELECT * FROM T WHERE A = :A OR B = :A", kPg).sql,
            "SELECT * FROM T WHERE A = $1 OR B = $2");
  EXPECT_EQ(Adapt(Dialect::Oracle, "SELECT * FROM T WHERE A = :A", kLite).sql, "SELECT * FROM T WHERE A = ?1");
  // A name that merely starts with MERGE leaves the statement a row-returning SELECT with its
  // single marker counted.
  Plan p = Adapt(Dialect::Oracle, "SELECT MERGE_IT(x) FROM T WHERE q = :Q", kPg);
  EXPECT_TRUE(p.returnsRows);
  EXPECT_EQ(p.markerCount, 1);
}

TEST(OracleDialect, Functions) {
  struct Case { const char* in; const char* out; };
  // DECODE becomes CASE; a NULL search value turns into WHEN x IS NULL, since x = NULL would never
  // match.
  const Case cases[] = {
      {"SELECT NVL(A, 'x') FROM T", "SELECT COALESCE(A, 'x') FROM T"},
      {"SELECT DECODE(PG.IDUTILDTPROC, 'S', NVL(PF.DTPROCESSA,SYSDATE), SYSDATE) AS DTPROCESSA FROM T PG",
       "SELECT CASE PG.IDUTILDTPROC WHEN 'S' THEN COALESCE(PF.DTPROCESSA,LOCALTIMESTAMP(0)) ELSE LOCALTIMESTAMP(0) END "
       "AS DTPROCESSA FROM T PG"},
      {"SELECT DECODE(A, NULL, 'n', 1, 'um') FROM T", "SELECT CASE WHEN A IS NULL THEN 'n' WHEN A = 1 THEN 'um' END FROM T"},
      {"SELECT USERENV('SESSIONID'), USERENV('LANG') FROM T", "SELECT pg_backend_pid(), USERENV('LANG') FROM T"},
      {"SELECT T.SYSDATE, 'SYSDATE' FROM T", "SELECT T.SYSDATE, 'SYSDATE' FROM T"},
      {"SELECT SYSDATE FROM DUAL", "SELECT LOCALTIMESTAMP(0)"},
      {"SELECT 1 FROM DUAL WHERE 1 = :X", "SELECT 1 WHERE 1 = $1"},
      {"SELECT 1 FROM DUAL D", "SELECT 1"},
      {"SELECT 1 FROM DUAL AS D WHERE 1 = :X", "SELECT 1 WHERE 1 = $1"},
      // Not a bare DUAL: the marker must stay where it is, numbered.
      {"SELECT 1 FROM DUAL :P", "SELECT 1 FROM DUAL $1"},
  };
  // The cases show USERENV rewritten only for 'SESSIONID', SYSDATE left alone when qualified or
  // quoted, and FROM DUAL with or without an alias dropped.
  for (const Case& c : cases) EXPECT_EQ(Ora(c.in), c.out) << c.in;
}

TEST(OracleDialect, MarkersMovedIntoAnOuterJoinKeepTheirBinding) {
  const std::string text = "SELECT A.X FROM A, B WHERE A.K = :K AND A.ID = B.ID(+) AND B.T(+) = :T";
  Plan p = Adapt(Dialect::Oracle, text, kPg);
  // The condition holding :T moves into the ON clause ahead of the WHERE, yet :K keeps $1 and :T
  // $2.
  EXPECT_EQ(Flat(p.sql), "SELECT A.X FROM A LEFT JOIN B ON (A.ID = B.ID AND B.T = $2) WHERE A.K = $1");
  // markerOrder lists, for each marker in output text order, the index of the source marker it
  // binds: :T (1) now comes before :K (0).
  EXPECT_EQ(p.markerOrder, (std::vector<int>{1, 0}));
  const Target odbc{MarkerStyle::Question, "0", "CURRENT_TIMESTAMP"};
  // The plain ? style gets the same order, which is the only way a positional marker can find its
  // value.
  EXPECT_EQ(Adapt(Dialect::Oracle, text, odbc).markerOrder, (std::vector<int>{1, 0}));
  // Conditions that stay in place keep their markers in source order.
  EXPECT_EQ(Adapt(Dialect::Oracle, "SELECT 1 FROM T WHERE A = :A AND B = :B", odbc).markerOrder,
            (std::vector<int>{0, 1}));
}

// An outer-join alias that names no table, or two tables, leaves the joins as written: moving the
// conditions would drop a condition's marker or join its table twice.
TEST(OracleDialect, OuterJoinAliasesThatNameNoTableOrTwoStayAsWritten) {
  struct Case { const char* in; const char* out; std::vector<int> order; };
  // The cases cover an alias naming two tables (M), one naming none (X or Z), and A used both as a
  // table and as an alias for A.
  const Case cases[] = {
      {"SELECT * FROM L, M, P M WHERE L.F = M.F(+) AND L.K = M.E = :P X.K(+)",
       "SELECT * FROM L, M, P M WHERE L.F = M.F(+) AND L.K = M.E = $1 X.K(+)", {0}},
      {"SELECT * FROM A, B WHERE A.ID = B.ID(+) AND A.K = :K = Z.K(+) AND A.N = :N",
       "SELECT * FROM A, B WHERE A.ID = B.ID(+) AND A.K = $1 = Z.K(+) AND A.N = $2", {0, 1}},
      {"SELECT * FROM A B, B WHERE A.X = :X AND A.ID = B.ID(+)",
       "SELECT * FROM A B, B WHERE A.X = $1 AND A.ID = B.ID(+)", {0}},
      // A chained comparison whose alias names one table still moves, markers and all.
      {"SELECT * FROM A, B WHERE :P = A.ID = B.ID(+) AND A.N = :N",
       "SELECT * FROM A LEFT JOIN B ON ($1 = A.ID = B.ID) WHERE A.N = $2", {0, 1}},
  };
  for (const Case& c : cases) {
    // Where nothing moves, markerOrder stays the identity.
    Plan p = Adapt(Dialect::Oracle, c.in, kPg);
    EXPECT_EQ(Flat(p.sql), c.out) << c.in;
    EXPECT_EQ(p.markerOrder, c.order) << c.in;
  }
}

// A comment ending a moved condition goes with it or stays last, and a text cut short inside a quote
// or comment is sent as written (the engine reports it) instead of being rearranged.
TEST(OracleDialect, CommentsAndUnterminatedTextSurviveRewriting) {
  struct Case { const char* in; const char* out; };
  // A -- comment that ends a moved condition leaves the output; when it ends the whole text it
  // stays last, glued to the WHERE condition before it.
  const Case cases[] = {
      {"SELECT * FROM A, B WHERE A.ID = B.ID(+) -- junta\n AND A.X = 1",
       "SELECT * FROM A LEFT JOIN B ON (A.ID = B.ID) WHERE A.X = 1"},
      {"SELECT * FROM A, B WHERE A.X = 1 AND A.ID = B.ID(+) -- junta",
       "SELECT * FROM A LEFT JOIN B ON (A.ID = B.ID) WHERE A.X = 1-- junta"},
      {"SELECT * FROM A, B WHERE A.X = :X AND A.ID = B.ID(+) AND B.N = 'x",
       "SELECT * FROM A, B WHERE A.X = $1 AND A.ID = B.ID(+) AND B.N = 'x"},
      {"SELECT * FROM A, B WHERE A.ID = B.ID(+) AND B.N = \"x", "SELECT * FROM A, B WHERE A.ID = B.ID(+) AND B.N = \"x"},
      {"SELECT SYSDATE FROM DUAL /* sem fim", "SELECT SYSDATE FROM DUAL /* sem fim"},
      {"SELECT 1 FROM DUAL WHERE 1 = :\"X", "SELECT 1 FROM DUAL WHERE 1 = $1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ora(c.in), c.out) << c.in;
  // The name of such an unclosed quoted marker is everything after the quote.
  EXPECT_EQ(MarkerNames("SELECT :\"AB"), std::vector<std::string>{"AB"});
}

TEST(OracleDialect, StatementsTheKitHandles) {
  // A recognised ALTER SESSION is handled by the kit itself: the setting name is upper-cased and
  // the quoted value is taken without its quotes.
  Plan p = Adapt(Dialect::Oracle, "ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'", kPg);
  EXPECT_EQ(p.action, Action::SetSession);
  EXPECT_EQ(p.setting, "NLS_DATE_FORMAT");
  EXPECT_EQ(p.value, "DD/MM/YYYY");
  p = Adapt(Dialect::Oracle, "alter session set nls_sort = 'BINARY'", kPg);
  EXPECT_EQ(p.action, Action::SetSession);
  EXPECT_EQ(p.setting, "NLS_SORT");
  // A setting outside the handled ones, such as TIME_ZONE, is sent to the engine as a plain
  // statement.
  EXPECT_EQ(Adapt(Dialect::Oracle, "ALTER SESSION SET TIME_ZONE = 'x'", kPg).action, Action::Run);
  EXPECT_EQ(Adapt(Dialect::Oracle, "COMMIT", kPg).action, Action::Commit);
  // Case, surrounding blanks, WORK and a trailing semicolon don't change how the statement is
  // classified.
  EXPECT_EQ(Adapt(Dialect::Oracle, " commit work ;", kPg).action, Action::Commit);
  EXPECT_EQ(Adapt(Dialect::Oracle, "ROLLBACK", kPg).action, Action::Rollback);
  // Rolling back to a savepoint is sent to the engine rather than being taken as a full rollback.
  EXPECT_EQ(Adapt(Dialect::Oracle, "ROLLBACK TO SAVEPOINT A", kPg).action, Action::Run);
}

TEST(OracleDialect, SessionRows) {
  const char* insertShort =
      "INSERT INTO SQLWEBTUNNING\r\n     (NRSID, DSREMOTEADDR, DSREMOTEHOST, DSREMOTEAPPL,\r\n"
      "      DSSERVERRDM, DSSERVERDLL, NRSERVERDID, DTSTARTDATE)\r\n"
      "SELECT SID, :REMOTEADDR, :REMOTEHOST, :REMOTEAPPL,\r\n       :SERVERRDM, :SERVERDLL, :SERVERDID, SYSDATE\r\n"
      "FROM V$SESSION\r\nWHERE AUDSID = USERENV('SESSIONID')";
  // V$SESSION becomes a derived table that gives SID and AUDSID as the Target's session id,
  // keeping its name as the alias, so AUDSID = session id always holds.
  EXPECT_EQ(Ora(insertShort),
            "INSERT INTO SQLWEBTUNNING (NRSID, DSREMOTEADDR, DSREMOTEHOST, DSREMOTEAPPL, DSSERVERRDM, DSSERVERDLL, "
            "NRSERVERDID, DTSTARTDATE) SELECT SID, $1, $2, $3, $4, $5, $6, LOCALTIMESTAMP(0) "
            "FROM (SELECT pg_backend_pid() AS SID, pg_backend_pid() AS AUDSID) V$SESSION "
            "WHERE AUDSID = pg_backend_pid()");
  const char* removeShort =
      "DELETE FROM SQLWEBTUNNING\r\nWHERE NRSID = (SELECT SID\r\n             FROM V$SESSION\r\n"
      "             WHERE AUDSID = USERENV('SESSIONID'))";
  EXPECT_EQ(Ora(removeShort, kLite),
            "DELETE FROM SQLWEBTUNNING WHERE NRSID = (SELECT SID FROM (SELECT velmora_session_id() AS SID, "
            "velmora_session_id() AS AUDSID) V$SESSION WHERE AUDSID = velmora_session_id())");
  // An explicit alias replaces the table name as the derived table's alias.
  EXPECT_EQ(Ora("SELECT S.SID FROM V$SESSION S WHERE S.AUDSID = 1"),
            "SELECT S.SID FROM (SELECT pg_backend_pid() AS SID, pg_backend_pid() AS AUDSID) S WHERE S.AUDSID = 1");
}

TEST(OracleDialect, OuterJoinsAndRowLimits) {
  const char* printers =
      "SELECT L.NRSEQIMPRLOJA, L.NMIMPRLOJA, L.CDPORTAIMPR, I.IDMODEIMPRES,\r\n       M.DSENDPORTA\r\n"
      "  FROM IMPRLOJA L, IMPRESSORA I, MAPIMPRLOJA M\r\n WHERE L.CDIMPRESSORA = I.CDIMPRESSORA\r\n"
      "   AND L.CDFILIAL = :P_CDFILIAL\r\n   AND L.CDLOJA = :P_CDLOJA\r\n   AND L.CDFILIAL = M.CDFILIAL(+)\r\n"
      "   AND L.CDLOJA = M.CDLOJA(+)\r\n   AND L.CDPORTAIMPR = M.CDPORTAIMPR(+)\r\n";
  // A table with no (+) condition after the first becomes JOIN ... ON 1 = 1 with its conditions
  // left in WHERE; every (+) condition on M gathers into one LEFT JOIN ON.
  EXPECT_EQ(Ora(printers),
            "SELECT L.NRSEQIMPRLOJA, L.NMIMPRLOJA, L.CDPORTAIMPR, I.IDMODEIMPRES, M.DSENDPORTA "
            "FROM IMPRLOJA L JOIN IMPRESSORA I ON 1 = 1 LEFT JOIN MAPIMPRLOJA M ON (L.CDFILIAL = M.CDFILIAL AND "
            "L.CDLOJA = M.CDLOJA AND L.CDPORTAIMPR = M.CDPORTAIMPR) "
            "WHERE L.CDIMPRESSORA = I.CDIMPRESSORA AND L.CDFILIAL = $1 AND L.CDLOJA = $2");
  struct Case { const char* in; const char* out; };
  // ROWNUM = 1, <= n, < n (as n - 1) and n >= ROWNUM become LIMIT; ROWNUM = 2 gives LIMIT 0.
  const Case cases[] = {
      {"SELECT A FROM T WHERE B = 1 AND ROWNUM = 1", "SELECT A FROM T WHERE B = 1 LIMIT 1"},
      {"SELECT A FROM T WHERE (B = :B)\n  AND (ROWNUM = 1)", "SELECT A FROM T WHERE (B = $1) LIMIT 1"},
      {"SELECT A FROM T WHERE ROWNUM <= 5", "SELECT A FROM T LIMIT 5"},
      {"SELECT A FROM T WHERE ROWNUM < 5;", "SELECT A FROM T LIMIT 4;"},
      {"SELECT A FROM T WHERE 3 >= ROWNUM", "SELECT A FROM T LIMIT 3"},
      {"SELECT A FROM T WHERE ROWNUM = 2", "SELECT A FROM T LIMIT 0"},
      // Shapes the rules don't know stay as they are.
      {"SELECT A FROM T WHERE ROWNUM = 1 ORDER BY A", "SELECT A FROM T WHERE ROWNUM = 1 ORDER BY A"},
      {"SELECT A FROM T WHERE ROWNUM = 1 OR B = 2", "SELECT A FROM T WHERE ROWNUM = 1 OR B = 2"},
      {"SELECT A FROM T, U WHERE T.X = U.X(+) OR 1 = 1", "SELECT A FROM T, U WHERE T.X = U.X(+) OR 1 = 1"},
      {"SELECT A FROM T, U WHERE X = Y (+)", "SELECT A FROM T, U WHERE X = Y (+)"},
      // Chained optional tables come after the tables they need.
      {"SELECT 1 FROM A, C, B WHERE B.K = C.K(+) AND A.K = B.K(+) AND A.Z BETWEEN 1 AND 2",
       "SELECT 1 FROM A LEFT JOIN B ON (A.K = B.K) LEFT JOIN C ON (B.K = C.K) WHERE A.Z BETWEEN 1 AND 2"},
      {"SELECT X FROM (SELECT A X FROM T WHERE ROWNUM = 1) Q", "SELECT X FROM (SELECT A X FROM T LIMIT 1) Q"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ora(c.in), c.out) << c.in;
}

TEST(OracleDialect, GeneralParametersQuery) {
  const char* text =
      "SELECT PG.CDINDICEMF, I.SGINDICE, I.NMINDICE,\r\n       PG.CDPICTINSPEC\r\nFROM PARAMGERAL PG, INDICE I\r\n"
      "WHERE PG.CDTPINDICE = I.CDTPINDICE(+)\r\n  AND PG.IDPERVALOR = I.IDPERVALOR(+)\r\n"
      "  AND PG.CDINDICEMF = I.CDINDICE(+)\r\n  AND ROWNUM = 1";
  EXPECT_EQ(Ora(text, kLite),
            "SELECT PG.CDINDICEMF, I.SGINDICE, I.NMINDICE, PG.CDPICTINSPEC FROM PARAMGERAL PG LEFT JOIN INDICE I ON "
            "(PG.CDTPINDICE = I.CDTPINDICE AND PG.IDPERVALOR = I.IDPERVALOR AND PG.CDINDICEMF = I.CDINDICE) LIMIT 1");
}

TEST(SqlServerDialect, RowCountSpidDatesAndIsNull) {
  // The leading SET ROWCOUNT 1 is removed from the text and returned in rowCount, while the SELECT
  // after it still returns rows.
  Plan p = Adapt(Dialect::SqlServer,
                 "SET ROWCOUNT 1\r\nSELECT CASE PG.IDUTILDTPROC WHEN 'S' THEN ISNULL(PF.DTPROCESSA, GETDATE()) ELSE "
                 "GETDATE()END DTPROCESSA\r\nFROM PARAMFILIAL PF, PARAMGERAL PG\r\nWHERE PF.CDFILIAL = :P_CDFILIAL",
                 kLite);
  ASSERT_TRUE(p.rowCount);
  EXPECT_EQ(*p.rowCount, 1);
  EXPECT_TRUE(p.returnsRows);
  EXPECT_EQ(Flat(p.sql),
            "SELECT CASE PG.IDUTILDTPROC WHEN 'S' THEN COALESCE(PF.DTPROCESSA, velmora_sysdate()) ELSE "
            "velmora_sysdate()END DTPROCESSA FROM PARAMFILIAL PF, PARAMGERAL PG WHERE PF.CDFILIAL = ?1");
  // A replacement ending in a word is kept apart from the word glued after it.
  const Target words{MarkerStyle::DollarNumbered, "SPID", "CURRENT_TIMESTAMP"};
  // CURRENT_TIMESTAMP ends in a letter, so a blank is put before END; LOCALTIMESTAMP(0) above ends
  // in ')' and needs none.
  EXPECT_EQ(Ms("SELECT CASE WHEN 1 = 1 THEN GETDATE()END, @@SPID+1", words),
            "SELECT CASE WHEN 1 = 1 THEN CURRENT_TIMESTAMP END, SPID+1");
  // SET ROWCOUNT alone leaves nothing to run: the action is Nothing, and rowCount 0 is still
  // reported.
  p = Adapt(Dialect::SqlServer, "SET ROWCOUNT 0", kPg);
  EXPECT_EQ(p.action, Action::Nothing);
  EXPECT_EQ(*p.rowCount, 0);
  EXPECT_EQ(Ms("DELETE FROM SQLWEBTUNNING\r\nWHERE NRSID = @@SPID"), "DELETE FROM SQLWEBTUNNING WHERE NRSID = pg_backend_pid()");
  // Bracketed names become double-quoted with any inner " doubled; the quoted '[a]' and GETDATE
  // with an argument are not touched.
  EXPECT_EQ(Ms("SELECT [Nome \"x\"], '[a]', GETDATE(1) FROM [T]"), "SELECT \"Nome \"\"x\"\"\", '[a]', GETDATE(1) FROM \"T\"");
  EXPECT_EQ(Adapt(Dialect::SqlServer, "COMMIT TRANSACTION", kPg).action, Action::Commit);
  // ALTER SESSION is taken as a session setting only for the Oracle dialect.
  EXPECT_EQ(Adapt(Dialect::SqlServer, "ALTER SESSION SET NLS_SORT = 'BINARY'", kPg).action, Action::Run);
}

TEST(PlanCache, AdaptsATextOnceAndStartsOverForAnotherTarget) {
  // Capacity two: a third distinct text empties the cache before it is stored.
  PlanCache cache(2);
  const Plan& a = cache.Get(Dialect::Oracle, "SELECT SYSDATE FROM DUAL", kPg);
  // A second Get for the same dialect, text and Target returns the very Plan stored before.
  EXPECT_EQ(&cache.Get(Dialect::Oracle, "SELECT SYSDATE FROM DUAL", kPg), &a);
  EXPECT_EQ(cache.Size(), 1u);
  cache.Get(Dialect::Oracle, "SELECT 1", kPg);
  EXPECT_EQ(cache.Size(), 2u);
  cache.Get(Dialect::Oracle, "SELECT 2", kPg);  // full: starts over
  EXPECT_EQ(cache.Size(), 1u);
  // Dialect and Target are part of the key: the SQL Server dialect leaves SYSDATE and DUAL, and
  // kLite gets its own rewrite of the same text.
  EXPECT_EQ(cache.Get(Dialect::SqlServer, "SELECT SYSDATE FROM DUAL", kPg).sql, "SELECT SYSDATE FROM DUAL");
  EXPECT_EQ(cache.Get(Dialect::Oracle, "SELECT SYSDATE FROM DUAL", kLite).sql, "SELECT velmora_sysdate()");
}
