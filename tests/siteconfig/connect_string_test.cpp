// Connection-string and engine lookups by entry key: fallback to "211", the call's database key,
// the conversion to user/password@source, and lookups from several threads at once.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "siteconfig/site_fixture.h"

using namespace site_test;
using siteconfig::GetConnectString;
using siteconfig::GetUsedDatabase;

namespace {

using Lookups = SiteTest;

// An ADO-style string with its parts out of order and extra fields around them, so the Oracle
// conversion has to find User ID, Password and Data Source by name; converted it gives
// "Scott/Segredo@orcl".
const char* const kOracleString = "Provider=OraOLEDB;Data Source=orcl;Password=Segredo;Persist=1;User ID=Scott";

}  // namespace

// Each case runs against its own registry file, so values from one case never reach the next, and
// the lookup happens while the case's call key is set.
TEST_F(Lookups, ConnectStringByEntryKey) {
  struct Case {
    const char* what;
    Values values;
    // An empty entryKey asks for the default entry, an empty callKey leaves no call key set, and
    // an empty expected value means no string was found.
    std::string entryKey, callKey, expected;
  };
  // Values are written in the order listed, which matters for the two "211 twice" cases where the
  // same entry is stored under both names.
  const Case cases[] = {
      {"bare StringConex is entry 211, read with an empty key outside a call",
       {{"StringConex", Enc("Data Source=a.db")}}, "", "", "Data Source=a.db"},
      {"missing 212 falls back to 211",
       {{"StringConex211", Enc("Data Source=a.db")}}, "212", "", "Data Source=a.db"},
      {"empty 212 falls back to 211",
       {{"StringConex212", Str("")}, {"StringConex211", Enc("Data Source=a.db")}}, "212", "", "Data Source=a.db"},
      {"211 twice: the suffixed one enumerated first wins",
       {{"StringConex211", Enc("primeiro")}, {"StringConex", Enc("segundo")}}, "211", "", "primeiro"},
      {"211 twice: the bare one enumerated first wins",
       {{"StringConex", Enc("primeiro")}, {"StringConex211", Enc("segundo")}}, "211", "", "primeiro"},
      {"stringconexAB is found as ab", {{"stringconexAB", Enc("ab")}}, "ab", "", "ab"},
      {"XStringConex1 gives the key x1", {{"XStringConex1", Enc("x1")}}, "X1", "", "x1"},
      {"XStringConex1 is not entry 1", {{"XStringConex1", Enc("x1")}}, "1", "", ""},
      {"accented keys match without regard to case",
       {{"StringConex\xE7\xE3o", Enc("acentos")}}, "\xC7\xC3O", "", "acentos"},
      {"the call's key serves an empty key",
       {{"StringConex", Enc("s211")}, {"StringConex212", Enc("s212")}}, "", "212", "s212"},
      {"an explicit key wins over the call's",
       {{"StringConex", Enc("s211")}, {"StringConex212", Enc("s212")}}, "211", "212", "s211"},
      {"nothing at all", {}, "212", "", ""},
      {"corelab with ORACLE converts",
       {{"DBConnType", Str("corelab")}, {"UsedDatabase211", Str("ORACLE")}, {"StringConex211", Enc(kOracleString)}},
       "", "", "Scott/Segredo@orcl"},
      {"a missing password leaves it empty",
       {{"UsedDatabase", Str("ORACLE")}, {"StringConex", Enc("User ID=Scott;Data Source=orcl")}},
       "211", "", "Scott/@orcl"},
      {"Oracle is not ORACLE",
       {{"UsedDatabase211", Str("Oracle")}, {"StringConex211", Enc(kOracleString)}}, "", "", kOracleString},
      {"ADO returns the string as decrypted",
       {{"DBConnType", Str("ADO")}, {"UsedDatabase211", Str("ORACLE")}, {"StringConex211", Enc(kOracleString)}},
       "", "", kOracleString},
      {"the requested entry's engine decides, even when its string is 211's",
       {{"StringConex211", Enc(kOracleString)}, {"UsedDatabase211", Str("MSSQL")}, {"UsedDatabase212", Str("ORACLE")}},
       "212", "", "Scott/Segredo@orcl"},
      {"an entry's own MSSQL engine keeps its string",
       {{"UsedDatabase211", Str("ORACLE")}, {"UsedDatabase212", Str("MSSQL")}, {"StringConex212", Enc(kOracleString)}},
       "212", "", kOracleString},
      {"no string with an Oracle engine stays empty", {{"UsedDatabase", Str("ORACLE")}}, "211", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempSite fresh;
    ::setenv("VELMORA_REGISTRY", fresh.registryFile().c_str(), 1);
    fresh.Write(c.values);
    // Lookups read the loaded settings rather than the file, so loading has to come after the
    // write.
    siteconfig::LoadSiteSettings();
    frame::SetCallDatabaseKey(c.callKey);
    EXPECT_EQ(GetConnectString(c.entryKey), c.expected);
    // Clearing the call key keeps it from serving the empty entry key of the next case.
    frame::ClearCallDatabaseKey();
  }
}

TEST_F(Lookups, UsedDatabaseFallsBackTo211AndKeepsTheWordAsStored) {
  // Only the bare name and 213 are stored: 212 falls back to the bare entry's "Oracle", and the
  // result keeps its case rather than being changed to upper case.
  Load({{"UsedDatabase", Str("Oracle")}, {"UsedDatabase213", Str("MSSQL")}});
  EXPECT_EQ(GetUsedDatabase("212"), "Oracle");
  EXPECT_EQ(GetUsedDatabase("213"), "MSSQL");
  frame::SetCallDatabaseKey("213");
  // With the call key set to 213, an empty entry key reads entry 213.
  EXPECT_EQ(GetUsedDatabase(""), "MSSQL");
}

// Takes the text after "=" of the first User ID, Password and Data Source, with names matched
// without regard to case, and joins them as user/password@source, leaving out any part that is
// missing; for example, "Password=p" gives "/p@".
TEST(OracleConnectString, TakesUserPasswordAndSourceWhereverTheyStand) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"User ID=u;Password=p;Data Source=d", "u/p@d"},
      {"data source=Dd;Extra=1;user id=Uu;PASSWORD=Pp;Other=x", "Uu/Pp@Dd"},  // values keep their case
      {"User ID=u;Data Source=d", "u/@d"},
      {"Password=p", "/p@"},
      {"", "/@"},
      {"User ID = u;Password=p", "/p@"},                      // blanks around "=": not found
      {"User ID= u ;Password=p;", " u /p@"},                  // nothing trimmed
      {"User ID=first;User ID=second;Data Source=d", "first/@d"},  // the first occurrence
      {"Password=a=b;User ID=u", "u/a=b@"},
  };
  for (const Case& c : cases) EXPECT_EQ(siteconfig::OracleConnectString(c.in), c.out) << c.in;
}

// Two call threads naming different databases get their own strings while they run together.
TEST_F(Lookups, ThreadsWithDifferentCallKeysGetTheirOwnStrings) {
  // Entry 211 has no UsedDatabase value, so its engine reads as "" and its string is returned as
  // stored, while entry 212 is ORACLE, so its string converts to "u212/p@orcl212".
  Load({{"StringConex", Enc("Data Source=211.db")},
        {"StringConex212", Enc("User ID=u212;Password=p;Data Source=orcl212")},
        {"UsedDatabase212", Str("ORACLE")}});
  // The latch holds both threads until each has set its own call key, so their lookups really
  // overlap.
  std::latch start(2);
  // Each thread increments only its own counter, so the counters need no locking.
  auto call = [&](std::string key, std::string expectedString, std::string expectedEngine, int* mismatches) {
    frame::SetCallDatabaseKey(key);
    start.arrive_and_wait();
    for (int i = 0; i < 5000; ++i)
      if (GetConnectString() != expectedString || GetUsedDatabase() != expectedEngine) ++*mismatches;
  };
  int bad211 = 0, bad212 = 0;
  std::thread a(call, "211", "Data Source=211.db", "", &bad211);
  std::thread b(call, "212", "u212/p@orcl212", "ORACLE", &bad212);
  a.join();
  b.join();
  EXPECT_EQ(bad211, 0);
  EXPECT_EQ(bad212, 0);
}
