/*
 * Records and removes a row in SQLWEBTUNNING that ties the current database session to the calling
 * client and server module. SessionInsertStatement and SessionRemovalStatement build the SQL for
 * each database family and form. RegisterSession and RemoveSession pick the form from the caller's
 * identity. Run executes the text through a throwaway command with positional parameters. Both
 * entry points catch every exception, so a failed registration never stops the call.
 */
#include "frame/session_registration.h"

#include "dataaccess/xcommand.h"
#include "dataaccess/xconnection.h"

namespace frame {
namespace {

// Lines are joined by CR LF with no trailing separator: {"a", "b"} gives "a\r\nb".
std::string Join(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* l : lines) {
    if (!out.empty()) out += "\r\n";
    out += l;
  }
  return out;
}

// The kit and ADO variants of Oracle map to Oracle, and those of SQL Server map to SqlServer;
// every other server type is Other.
DatabaseFamily FamilyOf(const xdb::TXConnection& connection) {
  switch (connection.ServerType()) {
    case xdb::xdtCR_Oracle:
    case xdb::xdtADO_Oracle: return DatabaseFamily::Oracle;
    case xdb::xdtCR_MSSQL:
    case xdb::xdtADO_MSSQL: return DatabaseFamily::SqlServer;
    default: return DatabaseFamily::Other;
  }
}

// Runs a statement, then COMMIT on Oracle, through a command made for the occasion on the connection.
void Run(xdb::TXConnection* connection, const std::string& statement, const std::vector<std::string>& texts,
         const DISPID* serverDid) {
  xdb::TXCommand command(nullptr);
  command.SetConnection(connection);
  command.SetSQL(statement);
  // Parameters by position, in the statement's order.
  vcl::TParams& params = command.Params();
  // Texts fill parameters 0, 1, and so on; texts beyond the parameter count are dropped. A given
  // DispID takes the next position. In the short form, five texts fill REMOTEADDR to SERVERDLL and
  // the DispID lands at position 5, SERVERDID.
  for (size_t i = 0; i < texts.size() && int(i) < params.Count(); ++i) params[int(i)].SetAsString(texts[i]);
  if (serverDid && int(texts.size()) < params.Count()) params[int(texts.size())].SetAsInteger(*serverDid);
  command.Execute();
  // Only Oracle gets an explicit COMMIT, run on the same command after the statement.
  if (FamilyOf(*connection) == DatabaseFamily::Oracle) {
    command.SetSQL(std::string("COMMIT"));
    command.Execute();
  }
}

}  // namespace

// The short form fills NRSERVERDID and leaves out NRAUDSID and the operator and method columns;
// the long form fills those and takes no DispID. Oracle finds its SID in V$SESSION, and SQL Server
// uses @@SPID.
std::string SessionInsertStatement(DatabaseFamily family, bool longForm) {
  if (family == DatabaseFamily::Oracle && !longForm)
    return Join({"INSERT INTO SQLWEBTUNNING", "     (NRSID, DSREMOTEADDR, DSREMOTEHOST, DSREMOTEAPPL,",
                 "      DSSERVERRDM, DSSERVERDLL, NRSERVERDID, DTSTARTDATE)",
                 "SELECT SID, :REMOTEADDR, :REMOTEHOST, :REMOTEAPPL,",
                 "       :SERVERRDM, :SERVERDLL, :SERVERDID, SYSDATE", "FROM V$SESSION",
                 "WHERE AUDSID = USERENV('SESSIONID')"});
  if (family == DatabaseFamily::SqlServer && !longForm)
    return Join({"INSERT INTO SQLWEBTUNNING", "     (NRSID, DSREMOTEADDR, DSREMOTEHOST, DSREMOTEAPPL,",
                 "      DSSERVERRDM, DSSERVERDLL, NRSERVERDID, DTSTARTDATE)", "VALUES",
                 "     (@@SPID, :REMOTEADDR, :REMOTEHOST, :REMOTEAPPL,",
                 "       :SERVERRDM, :SERVERDLL, :SERVERDID, GETDATE())"});
  if (family == DatabaseFamily::Oracle)
    return Join({"INSERT INTO SQLWEBTUNNING", "     (NRSID, NRAUDSID, DSREMOTEADDR, DSREMOTEHOST, DSREMOTEAPPL,",
                 "      DSREMOTEOPER, DSSERVERRDM, DSSERVERDLL, DSSERVMETHOD, DTSTARTDATE)",
                 "SELECT SID, AUDSID, :REMOTEADDR, :REMOTEHOST, :REMOTEAPPL,",
                 "       :REMOTEOPER, :SERVERRDM, :SERVERDLL, :SERVMETHOD, SYSDATE", "FROM V$SESSION",
                 "WHERE AUDSID = USERENV('SESSIONID')"});
  if (family == DatabaseFamily::SqlServer)
    return Join({"INSERT INTO SQLWEBTUNNING", "     (NRSID, NRAUDSID, DSREMOTEADDR, DSREMOTEHOST, DSREMOTEAPPL,",
                 "      DSREMOTEOPER, DSSERVERRDM, DSSERVERDLL, DSSERVMETHOD, DTSTARTDATE)", "VALUES",
                 "     (@@SPID, @@SPID, :REMOTEADDR, :REMOTEHOST, :REMOTEAPPL,",
                 "      :REMOTEOPER, :SERVERRDM, :SERVERDLL, :SERVMETHOD, GETDATE())"});
  return {};
}

// The long Oracle form deletes by NRAUDSID, which only the long insert fills. The short form
// reaches the SID through V$SESSION. SQL Server deletes by @@SPID in both forms.
std::string SessionRemovalStatement(DatabaseFamily family, bool longForm) {
  if (family == DatabaseFamily::Oracle && longForm)
    return Join({"DELETE FROM SQLWEBTUNNING", "WHERE NRAUDSID = USERENV('SESSIONID')"});
  if (family == DatabaseFamily::Oracle)
    return Join({"DELETE FROM SQLWEBTUNNING", "WHERE NRSID = (SELECT SID", "             FROM V$SESSION",
                 "             WHERE AUDSID = USERENV('SESSIONID'))"});
  if (family == DatabaseFamily::SqlServer) return Join({"DELETE FROM SQLWEBTUNNING", "WHERE NRSID = @@SPID"});
  return {};
}

bool RegisterSession(xdb::TXConnection* connection, const CallerIdentity& identity, const SessionRow& row) {
  if (!connection) return false;
  try {
    // A caller with an operator gets the long form, with seven text parameters and no DispID; any
    // other caller gets five texts and the DispID.
    bool longForm = identity.HasOperator();
    std::string statement = SessionInsertStatement(FamilyOf(*connection), longForm);
    if (longForm) {
      Run(connection, statement,
          {row.remoteAddr, row.remoteHost, row.remoteAppl, row.remoteOper, row.serverRdm, row.serverDll,
           row.serverMethod},
          nullptr);
    } else {
      Run(connection, statement, {row.remoteAddr, row.remoteHost, row.remoteAppl, row.serverRdm, row.serverDll},
          &row.serverDid);
    }
    // True only after the statement, and on Oracle its COMMIT, ran without raising.
    return true;
  } catch (...) {
    return false;
  }
}

void RemoveSession(xdb::TXConnection* connection, IdentityKind kind) {
  if (!connection) return;
  try {
    // The form must match the one RegisterSession used for the same caller, since an Oracle
    // long-form delete matches only rows whose NRAUDSID was filled.
    bool longForm = kind == IdentityKind::Operator || kind == IdentityKind::OperatorAndDatabase;
    Run(connection, SessionRemovalStatement(FamilyOf(*connection), longForm), {}, nullptr);
  } catch (...) {
    // The row stays; the call goes on.
  }
}

}  // namespace frame
