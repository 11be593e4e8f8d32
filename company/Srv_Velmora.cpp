/*
 * Builds the company data module and provides the connect and session helpers that any data module
 * can use on its own connection. The constructor creates each component through a FormReader, in
 * declaration order, and sets its properties while it is still loading. It defers the links from
 * the SQL storages to their queries to Fixup, and Finish then runs every component's Loaded after
 * all of them exist. The connection's BeforeConnect handler chooses the connect string from the
 * executable's file name on each connect. ApplyOraSession reuses the two session-command
 * declarations, so its commands match the module's own.
 */
#include "company/Srv_Velmora.h"

#include <chrono>

#include "dataaccess/form_reader.h"
#include "platform/os/clock.h"
#include "platform/os/codepage.h"
#include "platform/os/paths.h"
#include "siteconfig/Srv_Registro.h"

namespace company {

using siteconfig::GetConnectString;
using siteconfig::GeneralMessageLines;
using siteconfig::GetSetOraSession;
using siteconfig::TMessages;

namespace {

// Creates an input parameter `name` with the given field type in the query's parameter list;
// P_CDEMPRESA is declared with ftUnknown.
void AddStringParam(xdb::TXQuery* query, const char* name, vcl::TFieldType type) {
  query->Params().CreateParam(type, name, vcl::ptInput);
}

// The module's two Oracle session commands, as its form declares them: a name and a fixed text, no
// connection.
struct SessionCommand {
  const char* name;
  const char* sql;
};
// The constructor and ApplyOraSession both build from these two declarations, so the commands they
// create carry the same names and texts.
constexpr SessionCommand kNlsDateFormat{"adcNLS_DATE_FORMAT", "ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'"};
constexpr SessionCommand kNlsSort{"adcNLS_SORT", "ALTER SESSION SET NLS_SORT = 'BINARY'"};

// The command is still loading when its text is set, so binding to a connection waits until the
// form's Finish (or a later SetConnection).
xdb::TXCommand* AddSessionCommand(xdb::FormReader& form, const SessionCommand& declared) {
  xdb::TXCommand* command = form.Add<xdb::TXCommand>(declared.name);
  command->SetSQL(std::string(declared.sql));
  return command;
}

}  // namespace

TdtmVelmora::TdtmVelmora(vcl::TComponent* owner) : vcl::TDataModule(owner) {
  SetName("dtmVelmora");
  // Built as the form builds it: every component loading, properties set, references resolved, then
  // each component told that loading ended, in declaration order.
  xdb::FormReader form(this);
  adcVelmora = form.Add<xdb::TXConnection>("adcVelmora");
  adqParamFilial = form.Add<xdb::TXQuery>("adqParamFilial");
  adqParamGeral = form.Add<xdb::TXQuery>("adqParamGeral");
  msgGerais = form.Add<TMessages>("msgGerais");
  adcNLS_DATE_FORMAT = AddSessionCommand(form, kNlsDateFormat);
  adcNLS_SORT = AddSessionCommand(form, kNlsSort);
  adqParamEmpresa = form.Add<xdb::TXQuery>("adqParamEmpresa");
  astParamGeral = form.Add<xdb::TXSqlStorage>("astParamGeral");
  astParamEmpresa = form.Add<xdb::TXSqlStorage>("astParamEmpresa");
  astParamFilial = form.Add<xdb::TXSqlStorage>("astParamFilial");

  // The lambda captures the module; the connection's forwarders look this handler up at each
  // event, so assigning it before Loaded is enough.
  adcVelmora->BeforeConnect = [this](vcl::TComponent* sender) { adcVelmoraBeforeConnect(sender); };

  adqParamFilial->SetConnection(adcVelmora);
  AddStringParam(adqParamFilial, "P_CDFILIAL", vcl::ftString);
  adqParamFilial->SetCursorLocation(engines::clUseServer);
  // DTPROCESSA is the branch's processing date only when IDUTILDTPROC is 'S' and that date is not
  // null; otherwise it is the current date.
  adqParamFilial->SetSQL(
      "SELECT DECODE(PG.IDUTILDTPROC, 'S', NVL(PF.DTPROCESSA, SYSDATE), SYSDATE) AS DTPROCESSA\r\n"
      "FROM PARAMFILIAL PF, PARAMGERAL PG\r\n"
      "WHERE PF.CDFILIAL = :P_CDFILIAL\r\n"
      "  AND ROWNUM      = 1\r\n");

  adqParamGeral->SetConnection(adcVelmora);
  adqParamGeral->SetCursorLocation(engines::clUseServer);
  // This query's own text ends at CDPICTITTRAB, while astParamGeral's two texts also select
  // CDPICTINSPEC.
  adqParamGeral->SetSQL(
      "SELECT PG.CDINDICEMF, I.SGINDICE, I.NMINDICE,\r\n"
      "       PG.CDPICTPROD, PG.CDPICTPRAT, PG.CDPICTREFE, PG.CDPICTCCTB, PG.CDPICTCFIN,\r\n"
      "       PG.CDPICTDIET, PG.CDPICTSERV, PG.CDPICTRECE, PG.CDPICTCFIS, PG.CDPICTITTRAB\r\n"
      "FROM PARAMGERAL PG, INDICE I\r\n"
      "WHERE PG.CDTPINDICE = I.CDTPINDICE(+)\r\n"
      "  AND PG.IDPERVALOR = I.IDPERVALOR(+)\r\n"
      "  AND PG.CDINDICEMF = I.CDINDICE(+)\r\n"
      "  AND ROWNUM = 1\r\n");

  msgGerais->SetMessages(GeneralMessageLines());

  // The same Oracle text serves both adqParamEmpresa and astParamEmpresa's Oracle slot.
  const std::string empresaOracle =
      "SELECT PE.CDPICTBEM\r\nFROM PARAMEMPRESA PE\r\nWHERE (PE.CDEMPRESA = :P_CDEMPRESA)\r\n  AND (ROWNUM = 1)\r\n";
  adqParamEmpresa->SetConnection(adcVelmora);
  AddStringParam(adqParamEmpresa, "P_CDEMPRESA", vcl::ftUnknown);
  adqParamEmpresa->SetCursorLocation(engines::clUseServer);
  adqParamEmpresa->SetSQL(empresaOracle);

  astParamGeral->SQLORACLE().SetText(
      "SELECT PG.CDINDICEMF, I.SGINDICE, I.NMINDICE,\r\n"
      "       PG.CDPICTPROD, PG.CDPICTPRAT, PG.CDPICTREFE, PG.CDPICTCCTB, PG.CDPICTCFIN,\r\n"
      "       PG.CDPICTDIET, PG.CDPICTSERV, PG.CDPICTRECE, PG.CDPICTCFIS, PG.CDPICTITTRAB,\r\n"
      "       PG.CDPICTINSPEC\r\n"
      "FROM PARAMGERAL PG, INDICE I\r\n"
      "WHERE PG.CDTPINDICE = I.CDTPINDICE(+)\r\n"
      "  AND PG.IDPERVALOR = I.IDPERVALOR(+)\r\n"
      "  AND PG.CDINDICEMF = I.CDINDICE(+)\r\n"
      "  AND ROWNUM = 1\r\n");
  // The SQL Server texts use SET ROWCOUNT 1 in place of ROWNUM = 1, and LEFT JOIN in place of the
  // Oracle (+) outer joins.
  astParamGeral->SQLMSSQL().SetText(
      "SET ROWCOUNT 1\r\n"
      "SELECT PG.CDINDICEMF, I.SGINDICE, I.NMINDICE,\r\n"
      "       PG.CDPICTPROD, PG.CDPICTPRAT, PG.CDPICTREFE, PG.CDPICTCCTB, PG.CDPICTCFIN,\r\n"
      "       PG.CDPICTDIET, PG.CDPICTSERV, PG.CDPICTRECE, PG.CDPICTCFIS, PG.CDPICTITTRAB,\r\n"
      "       PG.CDPICTINSPEC\r\n"
      "FROM PARAMGERAL PG LEFT JOIN INDICE I ON(\r\n"
      "                        PG.CDTPINDICE = I.CDTPINDICE\r\n"
      "                        AND PG.IDPERVALOR = I.IDPERVALOR\r\n"
      "                        AND PG.CDINDICEMF = I.CDINDICE)\r\n");
  astParamEmpresa->SQLORACLE().SetText(empresaOracle);
  astParamEmpresa->SQLMSSQL().SetText(
      "SET ROWCOUNT 1\r\nSELECT PE.CDPICTBEM\r\nFROM PARAMEMPRESA PE\r\nWHERE (PE.CDEMPRESA = :P_CDEMPRESA)\r\n");
  astParamFilial->SQLORACLE().SetText(
      "SELECT DECODE(PG.IDUTILDTPROC, 'S', NVL(PF.DTPROCESSA,SYSDATE), SYSDATE) AS DTPROCESSA\r\n"
      "FROM PARAMFILIAL PF, PARAMGERAL PG\r\n"
      "WHERE PF.CDFILIAL = :P_CDFILIAL\r\n"
      "  AND ROWNUM      = 1\r\n");
  // The CASE with ISNULL and GETDATE gives the same choice as the Oracle DECODE with NVL and
  // SYSDATE.
  astParamFilial->SQLMSSQL().SetText(
      "SET ROWCOUNT 1\r\n"
      "SELECT CASE PG.IDUTILDTPROC WHEN 'S' THEN ISNULL(PF.DTPROCESSA, GETDATE()) ELSE GETDATE()END DTPROCESSA\r\n"
      "FROM PARAMFILIAL PF, PARAMGERAL PG\r\n"
      "WHERE PF.CDFILIAL = :P_CDFILIAL\r\n");

  // These links are resolved inside Finish, before any component's Loaded runs, so each storage
  // already has its query when it loads.
  form.Fixup([this] {
    astParamGeral->SetXQuery(adqParamGeral);
    astParamEmpresa->SetXQuery(adqParamEmpresa);
    astParamFilial->SetXQuery(adqParamFilial);
  });
  // Loaded runs in creation order, so adcVelmora applies its settings before the queries and
  // commands bind to it.
  form.Finish();
}

// Only the bare file name counts, compared after upper-casing: "C:\Apps\klx.exe" becomes "KLX.EXE"
// and gives "212", "bvo" gives "212", and "sales.exe" gives an empty key.
std::string CompanyEntryKeyFor(const std::string& executablePath) {
  std::string name = os::AsciiUpper(os::FileNameOf(executablePath));
  for (const char* host : {"KLX.EXE", "BVO.EXE", "KLX", "BVO"})
    if (name == host) return "212";
  return {};
}

void TdtmVelmora::adcVelmoraBeforeConnect(vcl::TComponent*) {
  // The executable path is looked up again on every connect, not cached.
  adcVelmora->SetConnectString(GetConnectString(CompanyEntryKeyFor(os::ExecutablePath())));
}

// Clamped to 0..255, plus 1 ms: -3 waits 1 ms, 2 waits 2001 ms and 300 waits 255001 ms.
void WaitSeconds(int seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds > 255) seconds = 255;
  os::Sleep(std::chrono::milliseconds(seconds * 1000 + 1));
}

// A null connection returns false without an attempt; otherwise there are at most five attempts
// with four one-second waits, since the fifth failure returns at once.
bool ConnectWithRetries(xdb::TXConnection* connection) {
  if (!connection) return false;
  constexpr int kAttempts = 5;
  for (int failures = 0;;) {
    try {
      connection->SetConnected(true);
      // Success is judged by the state read back from the inner connection, because an attempt can
      // end unconnected without raising.
      if (connection->Connected()) return true;
    } catch (...) {
      // Every failed attempt is swallowed: the answer is the only sign.
    }
    if (++failures == kAttempts) return false;
    WaitSeconds(1);
  }
}

void ApplyOraSession(xdb::TXConnection* connection) {
  try {
    // The SetOraSession setting must be exactly "1"; null, non-Oracle or unset returns before
    // anything is built, and the outer catch also covers the setting lookup.
    if (!connection || GetSetOraSession() != "1") return;
    xdb::TXDBType type = connection->ServerType();
    // Both the Oracle kit and ADO on Oracle qualify.
    if (type != xdb::xdtCR_Oracle && type != xdb::xdtADO_Oracle) return;
    // Only the company module's two session commands are built, as its form builds them, under a
    // module of the same name: its queries, SQL holders and messages would be built and freed unused
    // on every connect, which costs more than the rest of a short call.
    vcl::TDataModule module(nullptr);
    module.SetName("dtmVelmora");
    xdb::FormReader form(&module);
    xdb::TXCommand* dateFormat = AddSessionCommand(form, kNlsDateFormat);
    xdb::TXCommand* sort = AddSessionCommand(form, kNlsSort);
    // Ends loading before SetConnection, so each command can bind to the connection at once; both
    // are owned by the local module and freed with it when it leaves scope.
    form.Finish();
    try {
      dateFormat->SetConnection(connection);
      dateFormat->Execute();
      sort->SetConnection(connection);
      sort->Execute();
    } catch (...) {
      // A failing command leaves the session as it was (and skips the sort command).
    }
  } catch (...) {
  }
}

}  // namespace company
