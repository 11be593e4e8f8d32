// The published configuration and the lookups both server modules use.
#include <atomic>
#include <mutex>
#include <vector>

#include "frame/call_database_key.h"
#include "platform/os/codepage.h"
#include "siteconfig/Srv_Registro.h"
#include "siteconfig/site_store.h"

namespace siteconfig {
namespace {

// Constant-initialised: the module's load code reaches here before other files' globals exist.
constinit std::atomic<const SiteConfiguration*> g_current{nullptr};
constinit std::mutex g_publishing;

// Every configuration loaded by this module. A replaced one is kept, so a lookup that found it just
// before a reload never reads freed memory; all are freed when the module is unloaded.
struct Loaded {
  std::vector<std::unique_ptr<const SiteConfiguration>> all;
  ~Loaded() { g_current.store(nullptr, std::memory_order_release); }
};

Loaded& LoadedConfigurations() {
  static Loaded loaded;
  return loaded;
}

template <class T>
T Setting(T SiteSettings::*field) {
  const SiteConfiguration* site = LoadedSite();
  return site ? site->settings.*field : T();
}

}  // namespace

namespace detail {

void Publish(std::unique_ptr<const SiteConfiguration> site) {
  std::lock_guard lock(g_publishing);
  g_current.store(site.get(), std::memory_order_release);
  LoadedConfigurations().all.push_back(std::move(site));
}

std::string_view EffectiveKey(std::string_view entryKey) {
  return entryKey.empty() ? std::string_view(frame::CallDatabaseKey()) : entryKey;
}

}  // namespace detail

const SiteConfiguration* LoadedSite() { return g_current.load(std::memory_order_acquire); }

std::string SiteConfiguration::Lookup(EntryBase base, std::string_view key) const {
  for (const Entry& entry : List(base))
    if (os::SameTextIgnoringCase(entry.key, key)) return entry.value;
  return {};
}

std::string SiteConfiguration::LookupOrDefault(EntryBase base, std::string_view key) const {
  std::string value = Lookup(base, key);
  return value.empty() ? Lookup(base, kDefaultEntryKey) : value;
}

std::string GetUsedDatabase(std::string_view entryKey) {
  const SiteConfiguration* site = LoadedSite();
  return site ? site->LookupOrDefault(EntryBase::UsedDatabase, detail::EffectiveKey(entryKey)) : std::string();
}

std::string GetDBConnType() { return Setting(&SiteSettings::dbConnType); }
bool IsPooling() { return Setting(&SiteSettings::pooling) == "1"; }
int32_t GetMaxPoolSize() { return Setting(&SiteSettings::maxPoolSize); }
int32_t GetMinPoolSize() { return Setting(&SiteSettings::minPoolSize); }

}  // namespace siteconfig
