#include "dataaccess/site_lookups.h"

#include <atomic>

namespace xdb {
namespace {

// The settings of a site whose configuration names nothing: the kits, SQL Server, no pooling.
class FreshSite final : public SiteLookups {
 public:
  std::string DBConnType() const override { return "CORELAB"; }
  std::string UsedDatabase(const std::string&) const override { return {}; }
  bool Pooling() const override { return false; }
  int32_t MaxPoolSize() const override { return 100; }
  int32_t MinPoolSize() const override { return 0; }
};

std::atomic<const SiteLookups*> installed{nullptr};

}  // namespace

const SiteLookups& Site() {
  static const FreshSite configured;
  const SiteLookups* lookups = installed.load(std::memory_order_acquire);
  return lookups ? *lookups : configured;
}

const SiteLookups* InstallSiteLookups(const SiteLookups* lookups) {
  return installed.exchange(lookups, std::memory_order_acq_rel);
}

}  // namespace xdb
