// A test that loads the site configuration from a registry file of its own ($VELMORA_REGISTRY).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "frame/call_database_key.h"
#include "platform/vcl/exception.h"
#include "siteconfig/site_test_support.h"

namespace site_test {

class SiteTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("VELMORA_REGISTRY", site.registryFile().c_str(), 1); }
  void TearDown() override {
    ::unsetenv("VELMORA_REGISTRY");
    frame::ClearCallDatabaseKey();
  }
  // Writes the WebSrv values, loads, and returns what the lookups now see.
  const siteconfig::SiteConfiguration& Load(const Values& values) {
    site.Write(values);
    siteconfig::LoadSiteSettings();
    return *siteconfig::LoadedSite();
  }
  // The message of the load's failure, or "" when it loaded.
  std::string LoadFailure(const Values& values, const char* key = siteconfig::kWebSrvKey) {
    site.Write(values, key);
    try {
      siteconfig::LoadSiteSettings();
    } catch (const vcl::Exception& e) {
      return e.what();
    }
    return "";
  }

  TempSite site;
};

}  // namespace site_test
