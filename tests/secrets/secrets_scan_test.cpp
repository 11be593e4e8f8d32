// The secrets scan finds each kind of secret in the files the servers write, and only there.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_support/drive_root.h"
#include "test_support/run_process.h"
#include "test_support/temp_dir.h"

using test_support::BuildPath;
using test_support::RunProcess;
using test_support::WriteFile;

namespace {

// The planted secrets must not stay behind for the scan of the whole run, kept folders or not.
struct FixtureDir : test_support::TempDir {
  // Removes the whole folder when the fixture ends, including the planted key file and the files
  // holding passwords and card numbers.
  ~FixtureDir() { std::filesystem::remove_all(path()); }
};

// Builds a 255-character key of printable characters, codes 33 to 126: i=0 gives 33+5=38, i=1
// gives 33+34=67. Because 29 and 94 share no factor, the values repeat only every 94 characters.
std::string Key() {
  std::string key;
  for (int i = 0; i < 255; ++i) key += char(33 + (i * 29 + 5) % 94);
  return key;
}

// One file to plant and the scan result it should cause. Content is a std::string so a case can
// carry embedded NUL bytes, as the cache case does with its explicit length of 21.
struct Case {
  const char* name;
  const char* file;     // relative to the scanned folder
  std::string content;
  const char* finding;  // the kind reported, or "" for none
};

class SecretsScan : public ::testing::TestWithParam<Case> {};

}  // namespace

// Each finding case puts its secret on the second line, after an "ok" line, so the expected report
// reads "FILE:2: KIND".
TEST_P(SecretsScan, ReportsWhatTheFileHolds) {
  FixtureDir dir;
  std::filesystem::create_directories(dir.path() + "/site/VELMORA/IMP");
  // The scanner strips the trailing newline, then indexes every 20-character window of the key, so
  // Key().substr(40, 20) in a case matches one of them.
  WriteFile(dir.path() + "/site/cipher.key", Key() + "\n");
  // Gives the scanner a comment line, one literal and one pattern. The clean log's "ValidaSenha"
  // has no digits after "Senha", so the pattern stays silent there.
  WriteFile(dir.path() + "/watched.txt", "# comment\nSegredo1\nre:Senha[0-9]{2,}\n");
  // Every scan reads at least this clean log.
  WriteFile(dir.path() + "/site/VELMORA/IMP/IMP_Log_141226.txt", "14/12/2026 10:00:00 - ValidaSenha - in\xED" "cio\r\n");
  // A file whose name the scanner does not treat as a log, report or cache, such as job.dat, is
  // never read, even if it holds a secret.
  WriteFile(dir.path() + "/site/" + GetParam().file, GetParam().content);

  // The watch list sits outside the scanned folder, so its own text is never reported.
  auto r = RunProcess({BuildPath("tests/secrets/secrets_scan"), dir.path() + "/site", dir.path() + "/watched.txt"});
  if (*GetParam().finding) {
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find(GetParam().file + std::string(":2: ") + GetParam().finding), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Segredo1"), std::string::npos) << "the secret itself is never shown";
  } else {
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The summary line counts findings; zero with exit 0 also means at least one file was read.
    EXPECT_NE(r.out.find(", 0 findings"), std::string::npos) << r.out;
  }
}

// In CardInTabbedGroupsAfterADate the date's groups join the chain, but the run from 3782 on holds
// 15 digits starting with 3 and is found. In the masked cases a '*' ends the chain before 13
// digits.
INSTANTIATE_TEST_SUITE_P(
    Files, SecretsScan,
    testing::Values(
        Case{"KeyInPrintLog", "VELMORA/IMP/IMP_Log_151226.txt", "ok\r\nerro: chave " + Key().substr(40, 20) + "\r\n",
             "cipher key constant"},
        Case{"WatchedPasswordInReport", "tr_report.txt", "ok\r\nSenha: Segredo1\r\n", "watched password"},
        Case{"WatchedPatternInMonitorLog", "Vopri_20261214_Monitor.log", "ok\nP_SENHA=Senha4207\n",
             "watched password pattern"},
        Case{"ConnectionPasswordInErrorLog", "Vopri_20261214_Error.log", "ok\nData Source=x;Password=abc;\n",
             "password in a connection text"},
        Case{"CardNumberInPaymentLog", "LogZelto1412.txt", "ok\r\nBuffer: 4111111111111111\r\n", "full card number"},
        Case{"CardNumberInCache", "VELMORA/IMP/cdsImpressoras.cds", std::string("\x01\x02\n5555555555554444\x00", 21),
             "full card number"},
        Case{"CardWithBlanksInPaymentLog", "LogZelto1612.txt", "ok\r\nBuffer: 4111 1111 1111 1111\r\n",
             "full card number"},
        Case{"CardWithDashesInCardTrace", "clisitef-trace.txt", "ok\nInicia(operador=\"4111-1111-1111-1111\")\n",
             "full card number"},
        Case{"CardWithDotsInPrintLog", "VELMORA/IMP/IMP_Log_161226.txt", "ok\r\nx 5555.5555.5555.4444\r\n",
             "full card number"},
        Case{"CardInTabbedGroupsAfterADate", "LogZelto1712.txt", "ok\r\n14.12.2026 3782\t822463\t10005 x\r\n",
             "full card number"},
        Case{"GroupedCardFollowedByDigits", "bugreport.txt", "ok\r\n6011 1111 1111 1117 20261214\r\n",
             "full card number"},
        Case{"MaskedGroupedCards", "LogZelto1812.txt",
             "ok\r\nBuffer: 4111 11** **** 1111; 4111-11**-****-1111; 14/12/2026 10:30:00 NSU 000001\r\n", ""},
        Case{"MaskedCardAndBlankedPassword", "LogZelto1512.txt",
             "ok\r\nBuffer: 411111******1111 Password=;PWD= NSU 000123 14/12/2026\r\n", ""},
        Case{"NotLuhnValid", "bugreport.txt", "ok\r\n4111111111111112 20261214153000\r\n", ""},
        Case{"SecretOutsideLogs", "job.dat", "ok\nSegredo1 " + Key() + "\n", ""}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A folder holding only the watch list gives exit 1, because nothing matched a scanned name. A
// missing folder is refused with 2, and --help exits 0.
TEST(SecretsScanArguments, NothingToReadIsAFailureAndBadArgumentsAreRefused) {
  FixtureDir dir;
  WriteFile(dir.path() + "/watched.txt", "Segredo1\n");
  EXPECT_EQ(RunProcess({BuildPath("tests/secrets/secrets_scan"), dir.path(), dir.path() + "/watched.txt"}).exitCode, 1);
  EXPECT_EQ(RunProcess({BuildPath("tests/secrets/secrets_scan"), dir.path() + "/none", dir.path() + "/watched.txt"}).exitCode, 2);
  EXPECT_EQ(RunProcess({BuildPath("tests/secrets/secrets_scan"), "--help"}).exitCode, 0);
}
