/*
 * Maps two site settings to a server type: the access technology picks kits or ADO, and the
 * entry's database kind picks Oracle or not.
 */
#include "dataaccess/xservertype.h"

#include "dataaccess/site_lookups.h"

namespace xdb {

TXDBType ServerTypeFor(const std::string& entryKey) {
  const SiteLookups& site = Site();
  const bool oracle = site.UsedDatabase(entryKey) == "ORACLE";
  if (site.DBConnType() == "CORELAB") return oracle ? xdtCR_Oracle : xdtCR_MSSQL;
  return oracle ? xdtADO_Oracle : xdtADO_MSSQL;
}

}  // namespace xdb
