// Many clients at once: eight threads, each with its own print server object, make thousands of
// late-bound calls on PostgreSQL, half of them naming the second database entry ("212") and half naming
// none; the two databases are two schemas of the test server, each its own data source. Every call must
// reach its own database: each database's SQLWEBTUNNING copies the rows the calls
// register into LOAD_AUDIT (a trigger), so a call that ran against the wrong database, or after a call
// whose database key was left behind, shows up in the wrong audit table. Afterwards no session row is
// left, the call's database key is empty after every call, every log line is whole, and the process's
// memory did not grow with the number of calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "frame/auto_object.h"
#include "frame/call_database_key.h"
#include "frame/caller_identity.h"
#include "platform/engines/test_database.h"
#include "platform/os/codepage.h"
#include "platform/vcl/clientdataset.h"
#include "printserver/Vopri00100.h"
#include "siteconfig/Srv_Registro.h"
#include "test_support/dispatch_call.h"
#include "test_support/drive_root.h"
#include "test_support/pg_query.h"
#include "test_support/site_config.h"

using test_engines::Engine;
using test_support::CallOutcome;
using test_support::PgRows;
namespace fs = std::filesystem;

namespace {

constexpr int kThreads = 8;

// The sanitizers run the same code many times slower and keep freed memory on purpose.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Rounds per thread (four calls each): $VELMORA_LOAD_ROUNDS, else 150 (40 under the sanitizers).
int Rounds() {
  if (const char* v = std::getenv("VELMORA_LOAD_ROUNDS")) return std::max(1, std::atoi(v));
  return kSanitized ? 40 : 150;
}

// Resident memory of this process, in KiB.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

const char kAudit[] =
    "CREATE TABLE LOAD_AUDIT (DSREMOTEHOST VARCHAR(15), DSSERVMETHOD VARCHAR(30));"
    "CREATE FUNCTION LOAD_AUDIT_ROW() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
    "  INSERT INTO LOAD_AUDIT VALUES (NEW.DSREMOTEHOST, NEW.DSSERVMETHOD); RETURN NEW; END $$;"
    "CREATE TRIGGER LOAD_AUDIT_INSERT AFTER INSERT ON SQLWEBTUNNING FOR EACH ROW EXECUTE FUNCTION LOAD_AUDIT_ROW();";

struct ThreadTally {
  std::string host;
  std::map<std::string, int> callsByDatabase;  // "default" or "212" -> calls made naming it
  std::vector<std::string> failures;
  int keyLeftBehind = 0;
};

}  // namespace

TEST(PrintServerLoad, EightClientsOnTwoDatabasesEachCallReachesItsOwn) {
  auto primary = test_engines::TestDatabase::Create(Engine::PostgreSQL);
  if (!primary) GTEST_SKIP() << "no PostgreSQL server ($VELMORA_TEST_PG)";
  auto other = test_engines::TestDatabase::Create(Engine::PostgreSQL);
  for (auto* db : {primary.get(), other.get()}) ASSERT_EQ(db->Exec(kAudit), "");
  ASSERT_EQ(other->Exec("UPDATE IMPRLOJA SET NMIMPRLOJA = 'Loja 212' || NMIMPRLOJA"), "");

  test_support::DriveRoot root;
  test_support::TempDir config;
  std::string registry = config.path() + "/registry.reg";
  ::setenv("VELMORA_REGISTRY", registry.c_str(), 1);
  test_support::WriteSiteConfig(registry, "CORELAB",
                                {{"", "ORACLE", "User ID=velmora;Password=;Data Source=" + primary->DataSource()},
                                 {"212", "ORACLE", "User ID=velmora;Password=;Data Source=" + other->DataSource()}},
                                {{"TunningID", 1}});
  siteconfig::LoadSiteSettings();
  fs::create_directories(root.path() + "VELMORA/LOAD");

  const int rounds = Rounds();
  std::vector<ThreadTally> tallies(kThreads);
  std::atomic<long> rssAfterWarmUp{0};
  std::atomic<int> warmedUp{0};

  auto client = [&](int t) {
    ThreadTally& tally = tallies[size_t(t)];
    tally.host = "CAIXA" + std::to_string(10 + t);
    auto* module = new printserver::TrdmPrint();
    auto* object = new frame::TVCLAutoObject(printserver::RdmPrintClass(), module, true);
    const std::string addr = "10.0.0." + std::to_string(t + 1), appl = "PDV", oper = "OPER" + std::to_string(t);
    const std::string db212 = "212";
    const std::string file = "C:\\VELMORA\\LOAD\\cliente" + std::to_string(t) + ".txt";

    for (int round = 0; round < rounds; ++round) {
      // Threads alternate between the two entries, and so does each thread from round to round.
      const bool names212 = (round + t) % 2 == 1;
      auto identity = [&] {
        return frame::MakeIdentityArgument(addr, tally.host, appl, &oper, names212 ? &db212 : nullptr);
      };
      auto call = [&](const std::u16string& method, std::vector<test_support::Arg> args) {
        args.insert(args.begin(), identity());
        CallOutcome out = test_support::InvokeByName(object, method, args);
        if (out.hr != S_OK)
          tally.failures.push_back(os::WideToUtf8(method) + ": " + os::WideToUtf8(out.description));
        if (!frame::CallDatabaseKey().empty()) ++tally.keyLeftBehind;
        ++tally.callsByDatabase[names212 ? "212" : "default"];
        return out;
      };
      call(u"Impressoras", {u"0001", u"01"});
      std::u16string password = u"Senha" + os::Utf8ToWide(std::to_string(t * 1000 + round));
      std::u16string stored = os::Utf8ToWide(call(u"CriptografaSenha", {password}).ResultUtf8());
      if (call(u"ValidaSenha", {password, stored}).ResultUtf8() != "1")
        tally.failures.push_back("ValidaSenha did not accept round " + std::to_string(round));
      call(u"CriaArquivo", {os::Utf8ToWide(file), u"rodada " + os::Utf8ToWide(std::to_string(round))});
      if (round == rounds / 4 && ++warmedUp == kThreads) rssAfterWarmUp = ResidentKiB();
    }
    object->Release();
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(client, t);
  for (auto& th : threads) th.join();
  const long rssAtEnd = ResidentKiB();
  ::unsetenv("VELMORA_REGISTRY");

  // Each call registered its session in the database it named, and only there.
  for (const ThreadTally& tally : tallies) {
    EXPECT_TRUE(tally.failures.empty()) << tally.host << ": " << tally.failures.front();
    EXPECT_EQ(tally.keyLeftBehind, 0) << tally.host;
    for (const auto& [name, db] : {std::pair{"default", primary.get()}, std::pair{"212", other.get()}}) {
      auto counted =
          PgRows(db->DataSource(), "SELECT COUNT(*) FROM LOAD_AUDIT WHERE TRIM(DSREMOTEHOST) = '" + tally.host + "'");
      EXPECT_EQ(counted, std::vector<std::string>{std::to_string(tally.callsByDatabase.at(name))})
          << tally.host << " in the " << name << " database";
    }
  }
  for (auto* db : {primary.get(), other.get()}) {
    EXPECT_EQ(PgRows(db->DataSource(), "SELECT COUNT(*) FROM SQLWEBTUNNING"), std::vector<std::string>{"0"});
    EXPECT_EQ(PgRows(db->DataSource(), "SELECT DISTINCT DSSERVMETHOD FROM LOAD_AUDIT ORDER BY 1"),
              (std::vector<std::string>{"CriaArquivo", "CriptografaSenha", "Impressoras", "ValidaSenha"}));
  }

  // The printer cache, written by every Impressoras call, is one whole file of one of the databases.
  vcl::TClientDataSet cache;
  cache.LoadFromFile(root.path() + "VELMORA/IMP/cdsImpressoras.cds");
  std::set<std::string> names;
  for (cache.First(); !cache.Eof(); cache.Next()) names.insert(cache.FieldByName("NMIMPRLOJA").AsString());
  EXPECT_TRUE(names == std::set<std::string>({"Caixa", "Cozinha", "Bar"}) ||
              names == std::set<std::string>({"Loja 212Caixa", "Loja 212Cozinha", "Loja 212Bar"}));
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(test_support::ReadFile(root.path() + "VELMORA/LOAD/cliente" + std::to_string(t) + ".txt"),
              "rodada " + std::to_string(rounds - 1) + "\r\n");

  // Every line of the server's log is one whole entry (a line the log could not take at once is
  // dropped whole, never mixed into another): a time stamp and one of ValidaSenha's two messages.
  auto whole = [](const std::string& line) {
    const std::string stamp = "dd/dd/dddd dd:dd:dd - ";
    if (line.size() < stamp.size()) return false;
    for (size_t i = 0; i < stamp.size(); ++i)
      if (stamp[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != stamp[i]) return false;
    std::string message = line.substr(stamp.size());
    return message == "ValidaSenha - in\xED" "cio\r" || message == "ValidaSenha - senha v\xE1lida\r";
  };
  int lines = 0;
  for (const auto& entry : fs::directory_iterator(root.path() + "VELMORA/IMP")) {
    if (entry.path().filename().string().rfind("IMP_Log_", 0) != 0) continue;
    std::ifstream log(entry.path(), std::ios::binary);
    for (std::string line; std::getline(log, line); ++lines)
      ASSERT_TRUE(whole(line)) << "line " << lines + 1 << ": " << line;
  }
  EXPECT_GT(lines, 0);

  // Memory: what the calls allocate is given back (the sanitizers keep freed memory on purpose, and
  // their leak check covers those builds).
  if (!kSanitized) {
    EXPECT_LT(rssAtEnd - rssAfterWarmUp.load(), 8 * 1024) << "KiB grown after the first quarter";
  }
}
