// The server type: which engine serves a connection, and the dialect of its SQL texts.
#pragma once
#include <cstdint>
#include <string>

namespace xdb {

enum TXDBType : uint8_t {
  xdtCR_Oracle,   // the Oracle kit
  xdtCR_MSSQL,    // the SQL Server kit
  xdtADO_Oracle,  // ADO on Oracle
  xdtADO_MSSQL,   // ADO on SQL Server or any other database
};

inline bool IsKitType(TXDBType type) { return type == xdtCR_Oracle || type == xdtCR_MSSQL; }

// The server type of an entry from the site settings: the kits when the data-access technology is
// "CORELAB", else ADO; Oracle when the entry's database kind is exactly "ORACLE". An empty key is the
// calling thread's entry.
TXDBType ServerTypeFor(const std::string& entryKey);

}  // namespace xdb
