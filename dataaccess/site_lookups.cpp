/*
 * Supplies the site settings the data layer reads. An atomic pointer holds the lookups installed
 * for the whole process, and Site falls back to a function-local ConfiguredSite, whose methods
 * forward each question to the registry-backed site configuration at the time it is asked.
 */
#include "dataaccess/site_lookups.h"

#include <atomic>

#include "siteconfig/Srv_Registro.h"

namespace xdb {
namespace {

// The site configuration loaded from the registry when the module was loaded.
class ConfiguredSite final : public SiteLookups {
 public:
  std::string DBConnType() const override { return siteconfig::GetDBConnType(); }
  std::string UsedDatabase(const std::string& entryKey) const override {
    return siteconfig::GetUsedDatabase(entryKey);
  }
  bool Pooling() const override { return siteconfig::IsPooling(); }
  int32_t MaxPoolSize() const override { return siteconfig::GetMaxPoolSize(); }
  int32_t MinPoolSize() const override { return siteconfig::GetMinPoolSize(); }
};

std::atomic<const SiteLookups*> installed{nullptr};

}  // namespace

// The fallback is built once, on the first call; the acquire load pairs with the exchange in
// InstallSiteLookups, so an object installed by another thread is seen fully built.
const SiteLookups& Site() {
  static const ConfiguredSite configured;
  const SiteLookups* lookups = installed.load(std::memory_order_acquire);
  return lookups ? *lookups : configured;
}

// Returns the previous pointer, which lets a caller restore it; nullptr goes back to the
// configured site.
const SiteLookups* InstallSiteLookups(const SiteLookups* lookups) {
  return installed.exchange(lookups, std::memory_order_acq_rel);
}

}  // namespace xdb
