// The site settings the data-access layer reads: the data-access technology, the database kind of an
// entry and the connection-pool settings. Production reads them from the site configuration loaded
// from the registry; tests may install lookups of their own.
#pragma once
#include <cstdint>
#include <string>

namespace xdb {

class SiteLookups {
 public:
  virtual ~SiteLookups() = default;
  // The data-access technology ("CORELAB" for the kits, anything else for ADO), upper-cased.
  virtual std::string DBConnType() const = 0;
  // The database kind of an entry ("ORACLE" means Oracle); an empty key is the calling thread's entry.
  virtual std::string UsedDatabase(const std::string& entryKey) const = 0;
  virtual bool Pooling() const = 0;
  virtual int32_t MaxPoolSize() const = 0;
  virtual int32_t MinPoolSize() const = 0;
};

// The lookups in force: the installed ones, else the site configuration.
const SiteLookups& Site();
// Installs other lookups for the whole process (nullptr goes back to the site configuration) and
// returns the ones it replaces. The installed object must outlive its installation.
const SiteLookups* InstallSiteLookups(const SiteLookups* lookups);

}  // namespace xdb
