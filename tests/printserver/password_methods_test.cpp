// ValidaSenha, CriptografaSenha and DescriptografaSenha through the call frame, with a real key file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "frame/auto_object.h"
#include "printserver/Vopri00100.h"
#include "siteconfig/criptografa.h"
#include "test_support/dispatch_call.h"
#include "test_support/drive_root.h"
#include "test_support/fixed_clock.h"

using test_support::ReadFile;

namespace {

// Builds a 255-character key of printable ASCII (32 to 126) from a fixed step, so every run writes
// the same key file; for i = 0 the character is 32 + 11 = 43.
std::string TestKeyConstant() {
  std::string key;
  for (int i = 0; i < 255; ++i) key += char(32 + (i * 37 + 11) % 95);
  return key;
}

// The stored old form of a password: the text whose Unscramble with shift 2 gives it.
std::string OldForm(const std::string& password) {
  // Marks are the 1-based positions 1..n, and Unscramble with shift 0 reorders them, so moved[i]
  // names where character i lands; each character is stored raised by 2 ('A' becomes 'C'), and
  // each moved value must lie in 1..n for the index to stay in range.
  std::string marks;
  for (size_t i = 0; i < password.size(); ++i) marks += char(i + 1);
  std::string moved = criptografa::Unscramble(marks, 0);
  std::string stored(password.size(), ' ');
  for (size_t i = 0; i < moved.size(); ++i) stored[size_t(moved[i]) - 1] = char(password[i] + 2);
  return stored;
}

// The key file is written once for the suite, while the resolver and a fresh print object are set
// up for each test.
class PasswordMethods : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keyFolder = new test_support::TempDir();
    test_support::WriteFile(keyFolder->path() + "/cipher.key", TestKeyConstant() + "\n");
    ::chmod((keyFolder->path() + "/cipher.key").c_str(), 0600);
  }
  static void TearDownTestSuite() {
    // Clears the resolver before the folder is deleted, so no later test resolves a path that no
    // longer exists.
    criptografa::SetKeyFileResolver({});
    delete keyFolder;
  }
  void SetUp() override {
    // The resolver is set before the object is created, so the first cipher use in this test finds
    // the key file.
    criptografa::SetKeyFileResolver([] { return keyFolder->path() + "/cipher.key"; });
    module = new printserver::TrdmPrint();
    object = new frame::TVCLAutoObject(printserver::RdmPrintClass(), module, true);
  }
  void TearDown() override { object->Release(); }
  test_support::CallOutcome Call(const std::u16string& method, std::vector<test_support::Arg> args) {
    // Every call gets the same leading caller argument ahead of the method's own arguments.
    args.insert(args.begin(), std::u16string(u"\u00AB#\u00BB\x7F\0\0\x01" u"caixa"));
    return test_support::InvokeByName(object, method, args);
  }
  // The log name carries the fixed clock's date as day, month and two-digit year: 1 February 2024
  // gives 010224.
  std::string Log() { return ReadFile(root.path() + "VELMORA/IMP/IMP_Log_010224.txt"); }

  static test_support::TempDir* keyFolder;
  test_support::DriveRoot root;
  test_support::FixedClock clock{os::LocalTime{2024, 2, 1, 8, 0, 0, 0}};
  printserver::TrdmPrint* module;
  frame::TVCLAutoObject* object;
};
test_support::TempDir* PasswordMethods::keyFolder = nullptr;

}  // namespace

// Runs first: the process-wide cipher is prepared at its first successful use and kept.
TEST(PasswordMethodsWithoutKeyFile, CallsSucceedEmptyAndLogTheFileNotTheKey) {
  test_support::DriveRoot root;
  test_support::FixedClock clock{os::LocalTime{2024, 2, 1, 8, 0, 0, 0}};
  // Points the cipher at a missing file, so CriptografaSenha cannot prepare its key.
  criptografa::SetKeyFileResolver([&] { return root.path() + "no-such.key"; });
  auto* object = new frame::TVCLAutoObject(printserver::RdmPrintClass(), new printserver::TrdmPrint(), true);
  auto out = test_support::InvokeByName(object, u"CriptografaSenha", {u"abc"});
  object->Release();
  criptografa::SetKeyFileResolver({});
  EXPECT_EQ(out.hr, S_OK);
  // A missing key gives an empty result with S_OK, not a failing call.
  EXPECT_EQ(out.result.vt, VT_EMPTY);
  std::string log = ReadFile(root.path() + "VELMORA/IMP/IMP_Log_010224.txt");
  EXPECT_EQ(log.rfind("01/02/2024 08:00:00 - CriptografaSenha - ", 0), 0u) << log;
  EXPECT_NE(log.find(root.path() + "no-such.key"), std::string::npos) << log;
}

TEST_F(PasswordMethods, EncryptThenDecryptGivesThePasswordBack) {
  auto encrypted = Call(u"CriptografaSenha", {u"Senha123"});
  ASSERT_EQ(encrypted.hr, S_OK);
  EXPECT_EQ(encrypted.result.vt, VT_BSTR);
  EXPECT_EQ(encrypted.ResultUtf8().size(), 12u);  // 4 * ceil(8 / 3)
  auto decrypted = Call(u"DescriptografaSenha", {os::Utf8ToWide(encrypted.ResultUtf8())});
  EXPECT_EQ(decrypted.ResultUtf8(), "Senha123");
  EXPECT_EQ(Log(), "");  // success writes nothing
}

TEST_F(PasswordMethods, ValidaSenhaAnswersOneOrZeroWithTwoLogLines) {
  std::string stored = criptografa::EncryptText("Segredo");
  struct Case {
    std::u16string typed, stored;
    const char* result;
    const char* outcomeLine;
  };
  // The expected results show that the comparison ignores letter case, that the old stored form is
  // still accepted, and that an empty typed password matches an empty stored one.
  const Case cases[] = {
      {u"segredo", os::AnsiToWide(stored), "1", "ValidaSenha - senha v\xE1lida"},
      {u"segredx", os::AnsiToWide(stored), "0", "ValidaSenha - senha inv\xE1lida"},
      {u"abc", os::AnsiToWide(OldForm("ABC")), "1", "ValidaSenha - senha v\xE1lida"},
      {u"", u"", "1", "ValidaSenha - senha v\xE1lida"},
  };
  std::string expectedLog;
  for (const Case& c : cases) {
    auto out = Call(u"ValidaSenha", {c.typed, c.stored});
    ASSERT_EQ(out.hr, S_OK);
    EXPECT_EQ(out.ResultUtf8(), c.result);
    expectedLog += "01/02/2024 08:00:00 - ValidaSenha - in\xED" "cio\r\n";
    expectedLog += std::string("01/02/2024 08:00:00 - ") + c.outcomeLine + "\r\n";
  }
  EXPECT_EQ(Log(), expectedLog);
  // Neither the stored text nor part of the password may reach the log.
  EXPECT_EQ(Log().find(stored), std::string::npos);
  EXPECT_EQ(Log().find("egred"), std::string::npos);
}

TEST_F(PasswordMethods, AFailedComparisonOrDecryptionAnswersEmptyNotZero) {
  // Text that is not valid base64 gives an empty result; ValidaSenha then logs its start line and
  // the decoding error in place of an outcome line.
  auto validate = Call(u"ValidaSenha", {u"x", u"n\u00E3o!base64"});
  EXPECT_EQ(validate.hr, S_OK);
  EXPECT_EQ(validate.result.vt, VT_EMPTY);
  auto decrypt = Call(u"DescriptografaSenha", {u"abc!"});
  EXPECT_EQ(decrypt.hr, S_OK);
  EXPECT_EQ(decrypt.result.vt, VT_EMPTY);
  EXPECT_EQ(Log(),
            "01/02/2024 08:00:00 - ValidaSenha - in\xED" "cio\r\n"
            "01/02/2024 08:00:00 - ValidaSenha - Input is not an valid MIME Base 64 Format.\r\n"
            "01/02/2024 08:00:00 - DescriptografaSenha - Input is not an valid MIME Base 64 Format.\r\n");
}
