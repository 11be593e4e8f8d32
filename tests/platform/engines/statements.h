// The statement texts the servers run, as they send them (lines joined by CR LF).
#pragma once
#include <initializer_list>
#include <string>

namespace test_engines {

// A CR LF goes between lines only, never before the first or after the last. For example, {"A",
// "B"} gives "A\r\nB", and an empty list gives "".
inline std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* l : lines) text += (text.empty() ? "" : "\r\n") + std::string(l);
  return text;
}

// Session rows.
inline const std::string kInsertOraShort = Lines({
    "INSERT INTO SQLWEBTUNNING", "     (NRSID, DSREMOTEADDR, DSREMOTEHOST, DSREMOTEAPPL,",
    "      DSSERVERRDM, DSSERVERDLL, NRSERVERDID, DTSTARTDATE)", "SELECT SID, :REMOTEADDR, :REMOTEHOST, :REMOTEAPPL,",
    "       :SERVERRDM, :SERVERDLL, :SERVERDID, SYSDATE", "FROM V$SESSION", "WHERE AUDSID = USERENV('SESSIONID')"});
// SQL Server takes the session id straight from @@SPID in VALUES, so each execute inserts exactly
// one row. The Oracle form inserts one row for each V$SESSION row whose AUDSID matches
// USERENV('SESSIONID').
inline const std::string kInsertMsShort = Lines({
    "INSERT INTO SQLWEBTUNNING", "     (NRSID, DSREMOTEADDR, DSREMOTEHOST, DSREMOTEAPPL,",
    "      DSSERVERRDM, DSSERVERDLL, NRSERVERDID, DTSTARTDATE)", "VALUES",
    "     (@@SPID, :REMOTEADDR, :REMOTEHOST, :REMOTEAPPL,", "       :SERVERRDM, :SERVERDLL, :SERVERDID, GETDATE())"});
// The long Oracle form also stores AUDSID, so its removal can compare NRAUDSID with
// USERENV('SESSIONID') directly, without reading V$SESSION.
inline const std::string kInsertOraLong = Lines({
    "INSERT INTO SQLWEBTUNNING", "     (NRSID, NRAUDSID, DSREMOTEADDR, DSREMOTEHOST, DSREMOTEAPPL,",
    "      DSREMOTEOPER, DSSERVERRDM, DSSERVERDLL, DSSERVMETHOD, DTSTARTDATE)",
    "SELECT SID, AUDSID, :REMOTEADDR, :REMOTEHOST, :REMOTEAPPL,",
    "       :REMOTEOPER, :SERVERRDM, :SERVERDLL, :SERVMETHOD, SYSDATE", "FROM V$SESSION",
    "WHERE AUDSID = USERENV('SESSIONID')"});
// Both ids get @@SPID. Because of that, kRemoveMs, which matches NRSID only, removes rows from
// both SQL Server forms.
inline const std::string kInsertMsLong = Lines({
    "INSERT INTO SQLWEBTUNNING", "     (NRSID, NRAUDSID, DSREMOTEADDR, DSREMOTEHOST, DSREMOTEAPPL,",
    "      DSREMOTEOPER, DSSERVERRDM, DSSERVERDLL, DSSERVMETHOD, DTSTARTDATE)", "VALUES",
    "     (@@SPID, @@SPID, :REMOTEADDR, :REMOTEHOST, :REMOTEAPPL,",
    "      :REMOTEOPER, :SERVERRDM, :SERVERDLL, :SERVMETHOD, GETDATE())"});
// This removal matches only rows whose NRAUDSID was filled, which means rows from kInsertOraLong.
// Rows from the short form have a null NRAUDSID and are left alone.
inline const std::string kRemoveOraLong = Lines({"DELETE FROM SQLWEBTUNNING", "WHERE NRAUDSID = USERENV('SESSIONID')"});
// This removal matches NRSID against the SID found in V$SESSION for the current AUDSID, the same
// lookup the short insert used.
inline const std::string kRemoveOraShort = Lines({"DELETE FROM SQLWEBTUNNING", "WHERE NRSID = (SELECT SID",
                                                  "             FROM V$SESSION",
                                                  "             WHERE AUDSID = USERENV('SESSIONID'))"});
// This removal is shared by both SQL Server insert forms, because each of them puts @@SPID in
// NRSID.
inline const std::string kRemoveMs = Lines({"DELETE FROM SQLWEBTUNNING", "WHERE NRSID = @@SPID"});

// Company parameters.
inline const std::string kParamFilialOra = Lines({
    "SELECT DECODE(PG.IDUTILDTPROC, 'S', NVL(PF.DTPROCESSA,SYSDATE), SYSDATE) AS DTPROCESSA",
    "FROM PARAMFILIAL PF, PARAMGERAL PG", "WHERE PF.CDFILIAL = :P_CDFILIAL", "  AND ROWNUM      = 1"});
// SET ROWCOUNT 1 does the job of Oracle's ROWNUM = 1. It stays in force for the session's later
// selects until it is set to 0.
inline const std::string kParamFilialMs = Lines({
    "SET ROWCOUNT 1",
    "SELECT CASE PG.IDUTILDTPROC WHEN 'S' THEN ISNULL(PF.DTPROCESSA, GETDATE()) ELSE GETDATE()END DTPROCESSA",
    "FROM PARAMFILIAL PF, PARAMGERAL PG", "WHERE PF.CDFILIAL = :P_CDFILIAL"});
// (+) on every INDICE column makes INDICE the optional side of an outer join. A PARAMGERAL row
// whose CDINDICEMF has no match still comes back, with null index columns.
inline const std::string kParamGeralOra = Lines({
    "SELECT PG.CDINDICEMF, I.SGINDICE, I.NMINDICE,",
    "       PG.CDPICTPROD, PG.CDPICTPRAT, PG.CDPICTREFE, PG.CDPICTCCTB, PG.CDPICTCFIN,",
    "       PG.CDPICTDIET, PG.CDPICTSERV, PG.CDPICTRECE, PG.CDPICTCFIS, PG.CDPICTITTRAB,", "       PG.CDPICTINSPEC",
    "FROM PARAMGERAL PG, INDICE I", "WHERE PG.CDTPINDICE = I.CDTPINDICE(+)", "  AND PG.IDPERVALOR = I.IDPERVALOR(+)",
    "  AND PG.CDINDICEMF = I.CDINDICE(+)", "  AND ROWNUM = 1"});
// The LEFT JOIN puts all three match conditions inside ON. Moving any of them to WHERE would drop
// the PARAMGERAL row when no index matches.
inline const std::string kParamGeralMs = Lines({
    "SET ROWCOUNT 1", "SELECT PG.CDINDICEMF, I.SGINDICE, I.NMINDICE,",
    "       PG.CDPICTPROD, PG.CDPICTPRAT, PG.CDPICTREFE, PG.CDPICTCCTB, PG.CDPICTCFIN,",
    "       PG.CDPICTDIET, PG.CDPICTSERV, PG.CDPICTRECE, PG.CDPICTCFIS, PG.CDPICTITTRAB,", "       PG.CDPICTINSPEC",
    "FROM PARAMGERAL PG LEFT JOIN INDICE I ON(", "                        PG.CDTPINDICE = I.CDTPINDICE",
    "                        AND PG.IDPERVALOR = I.IDPERVALOR", "                        AND PG.CDINDICEMF = I.CDINDICE)"});
// The statement takes a single marker, P_CDEMPRESA, and returns only CDPICTBEM, limited to the
// first row.
inline const std::string kParamEmpresaOra = Lines({"SELECT PE.CDPICTBEM", "FROM PARAMEMPRESA PE",
                                                   "WHERE (PE.CDEMPRESA = :P_CDEMPRESA)", "  AND (ROWNUM = 1)"});
inline const std::string kParamEmpresaMs =
    Lines({"SET ROWCOUNT 1", "SELECT PE.CDPICTBEM", "FROM PARAMEMPRESA PE", "WHERE (PE.CDEMPRESA = :P_CDEMPRESA)"});
// The Oracle kit keeps these settings in its session state rather than passing the statements to
// the engine.
inline const std::string kNlsDateFormat = "ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'";
inline const std::string kNlsSort = "ALTER SESSION SET NLS_SORT = 'BINARY'";

// Printers of a store.
inline const std::string kPrintersOra = Lines({
    "SELECT L.NRSEQIMPRLOJA, L.NMIMPRLOJA, L.CDPORTAIMPR, I.IDMODEIMPRES,", "       M.DSENDPORTA",
    "  FROM IMPRLOJA L, IMPRESSORA I, MAPIMPRLOJA M", " WHERE L.CDIMPRESSORA = I.CDIMPRESSORA",
    "   AND L.CDFILIAL = :P_CDFILIAL", "   AND L.CDLOJA = :P_CDLOJA", "   AND L.CDFILIAL = M.CDFILIAL(+)",
    "   AND L.CDLOJA = M.CDLOJA(+)", "   AND L.CDPORTAIMPR = M.CDPORTAIMPR(+)"});
// IMPRESSORA is joined with a comma and MAPIMPRLOJA with a LEFT JOIN. The store filters go in
// WHERE, so they apply only to IMPRLOJA, and ports without mappings stay in the result.
inline const std::string kPrintersMs = Lines({
    "SELECT L.NRSEQIMPRLOJA, L.NMIMPRLOJA, L.CDPORTAIMPR, I.IDMODEIMPRES,", "       M.DSENDPORTA",
    "  FROM IMPRESSORA I,", "       IMPRLOJA L LEFT JOIN MAPIMPRLOJA M",
    "                         ON L.CDFILIAL = M.CDFILIAL", "                        AND L.CDLOJA = M.CDLOJA",
    "                        AND L.CDPORTAIMPR = M.CDPORTAIMPR", " WHERE L.CDIMPRESSORA = I.CDIMPRESSORA",
    "   AND L.CDFILIAL = :P_CDFILIAL", "   AND L.CDLOJA = :P_CDLOJA"});

}  // namespace test_engines
