// Registration entries of a server class, in a registry file of the test's own.
#include "frame/registration.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/registry/registry.h"
#include "test_support/temp_dir.h"

namespace {

// A description with no methods, whose IID names the Interface key and whose name is that key's
// value.
const com::InterfaceDesc& Interface() {
  static const com::InterfaceDesc desc{u"IrdmSample", MakeGuid("{5D3E2F10-1111-4222-8333-944455556666}"),
                                       u"Sample.rdmSample", {}};
  return desc;
}

// As the expected entries show, the GUID ending 667 is the CLSID and also the AppID, the one
// ending 668 is the type library, and 1, 0 give version "1.0".
const frame::ServerClass& Class() {
  static const frame::ServerClass cls{"rdmSample", "Sample", "Sample.rdmSample",
                                      MakeGuid("{5D3E2F10-1111-4222-8333-944455556667}"),
                                      MakeGuid("{5D3E2F10-1111-4222-8333-944455556668}"), 1, 0, &Interface(),
                                      nullptr, nullptr};
  return cls;
}

class Registration : public ::testing::Test {
 protected:
  // Each test gets a registry file of its own in a fresh temp folder.
  void SetUp() override { ::setenv("VELMORA_REGISTRY", (dir.path() + "/registry.reg").c_str(), 1); }
  void TearDown() override { ::unsetenv("VELMORA_REGISTRY"); }
  std::string Read(const std::string& key, const std::string& value = "") {
    auto k = reg::Registry().Open(reg::Root::ClassesRoot, key, reg::Access::Read);
    // "<no key>" tells a missing key apart from an empty default value, which several entries
    // expect as "".
    return k ? k->ReadString(value) : "<no key>";
  }
  test_support::TempDir dir;
};

}  // namespace

TEST_F(Registration, WritesEveryEntryOfTheClass) {
  const std::string path = "/opt/velmora lib/Sample.so";  // a space: kept as it stands
  ASSERT_EQ(frame::RegisterServer(Class(), path), S_OK);
  const std::string cls = "CLSID\\{5D3E2F10-1111-4222-8333-944455556667}";
  struct Entry {
    std::string key, value, expected;
  };
  // InprocServer32 holds the library path with Free threading. The type library is registered
  // under version 1.0, locale 0 and platform linux64, and the class key carries its AppID plus
  // Sockets and Web flags.
  const Entry entries[] = {
      {cls, "", ""},
      {cls + "\\InprocServer32", "", path},
      {cls + "\\InprocServer32", "ThreadingModel", "Free"},
      {"Sample.rdmSample", "", ""},
      {"Sample.rdmSample\\Clsid", "", "{5D3E2F10-1111-4222-8333-944455556667}"},
      {cls + "\\ProgID", "", "Sample.rdmSample"},
      {cls + "\\Version", "", "1.0"},
      {cls + "\\TypeLib", "", "{5D3E2F10-1111-4222-8333-944455556668}"},
      {cls + "\\Implemented Categories\\{13E85B3C-9508-11D2-AB63-00C04FA35CFA}", "", ""},
      {"AppID\\{5D3E2F10-1111-4222-8333-944455556667}", "", ""},
      {cls, "AppID", "{5D3E2F10-1111-4222-8333-944455556667}"},
      {cls, "Sockets", "1"},
      {cls, "Web", "1"},
      {"TypeLib\\{5D3E2F10-1111-4222-8333-944455556668}\\1.0\\0\\linux64", "", path},
      {"Interface\\{5D3E2F10-1111-4222-8333-944455556666}", "", "IrdmSample"},
  };
  for (const Entry& e : entries) EXPECT_EQ(Read(e.key, e.value), e.expected) << e.key << " " << e.value;
}

TEST_F(Registration, UnregisterLeavesNoKeyOfTheClassBehind) {
  ASSERT_EQ(frame::RegisterServer(Class(), "/x/Sample.so"), S_OK);
  ASSERT_EQ(frame::UnregisterServer(Class()), S_OK);
  reg::Registry r;
  // Unregistering removes each of the five trees whole, not only their values.
  for (const char* key : {"CLSID\\{5D3E2F10-1111-4222-8333-944455556667}", "Sample.rdmSample",
                          "AppID\\{5D3E2F10-1111-4222-8333-944455556667}",
                          "TypeLib\\{5D3E2F10-1111-4222-8333-944455556668}",
                          "Interface\\{5D3E2F10-1111-4222-8333-944455556666}"})
    EXPECT_FALSE(r.KeyExists(reg::Root::ClassesRoot, key)) << key;
  EXPECT_EQ(frame::UnregisterServer(Class()), S_OK);  // a second time finds nothing to remove
}

TEST_F(Registration, ARegistryThatCannotBeWrittenGivesFail) {
  ::setenv("VELMORA_REGISTRY", (dir.path() + "/missing/registry.reg").c_str(), 1);
  // A registry file whose folder does not exist cannot be written, so registration gives E_FAIL.
  EXPECT_EQ(frame::RegisterServer(Class(), "/x/Sample.so"), E_FAIL);
}
