// Session registration: while a late-bound call runs, one row in SQLWEBTUNNING ties the database
// session of the data module's connection to the client call (address, machine, application,
// operator, data module, library, method). Switched on by the registry value TunningID.
#pragma once
#include <string>

#include "frame/caller_identity.h"

namespace xdb {
class TXConnection;
}

namespace frame {

// The four insert statements and three removals, by database family and form (long form for the
// operator identity kinds). Lines joined by CR LF, no line end after the last.
enum class DatabaseFamily { Oracle, SqlServer, Other };
std::string SessionInsertStatement(DatabaseFamily family, bool longForm);
std::string SessionRemovalStatement(DatabaseFamily family, bool longForm);

struct SessionRow {
  std::string remoteAddr, remoteHost, remoteAppl, remoteOper;
  std::string serverRdm;   // first 20 characters of the data module's name
  std::string serverDll;   // LibraryName
  std::string serverMethod;  // at most 30 characters
  DISPID serverDid = 0;
};

// Inserts the row of the connection's current session (and commits it on Oracle). Never raises:
// false when nothing was registered.
bool RegisterSession(xdb::TXConnection* connection, const CallerIdentity& identity, const SessionRow& row);
// Deletes the row of the connection's current session. Never raises.
void RemoveSession(xdb::TXConnection* connection, IdentityKind kind);

}  // namespace frame
