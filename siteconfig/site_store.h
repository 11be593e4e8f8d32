// Inside Srv_Registro: the configuration the lookups see, published once a load has built it.
#pragma once
#include <memory>
#include <string_view>

#include "siteconfig/Srv_Registro.h"

namespace siteconfig::detail {

// Makes `site` the configuration every lookup sees from now on; the one it replaces stays valid.
void Publish(std::unique_ptr<const SiteConfiguration> site);

// `entryKey`, or the calling thread's CallDatabaseKey when it is empty.
std::string_view EffectiveKey(std::string_view entryKey);

}  // namespace siteconfig::detail
