// The print server's files meeting a log that cannot be written and a full disk: every method still
// answers with its own result (the lost log line is simply lost), and a printer cache that cannot be
// written leaves the old cache whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "frame/auto_object.h"
#include "frame/module_info.h"
#include "full_disk.h"
#include "platform/engines/test_database.h"
#include "platform/vcl/clientdataset.h"
#include "printserver/Vopri00100.h"
#include "siteconfig/Srv_Registro.h"
#include "test_support/dispatch_call.h"
#include "test_support/drive_root.h"
#include "test_support/fixed_clock.h"
#include "test_support/site_config.h"

using test_support::ReadFile;
namespace fs = std::filesystem;

namespace {

// One site for the process: the company database is a SQLite file.
struct ProcessSite {
  ProcessSite() {
    ::setenv("VELMORA_REGISTRY", (dir.path() + "/registry.reg").c_str(), 1);
    frame::SetLibraryPath(dir.path() + "/Vopri.so");
    test_support::WriteSiteConfig(dir.path() + "/registry.reg", "CORELAB", {{"", "MSSQL", "Data Source=" + db->DataSource()}});
    siteconfig::LoadSiteSettings();
  }
  test_support::TempDir dir;
  std::unique_ptr<test_engines::TestDatabase> db = test_engines::TestDatabase::Create(test_engines::Engine::SQLite);
};
ProcessSite& Site() {
  static ProcessSite site;
  return site;
}

class DiskFault : public ::testing::Test {
  // Public: the tables of cases drive the fixture.
 public:
  void SetUp() override {
    Site();
    fs::create_directories(Imp());
    object = new frame::TVCLAutoObject(printserver::RdmPrintClass(), new printserver::TrdmPrint(), true);
  }
  void TearDown() override { object->Release(); }
  test_support::CallOutcome Call(const std::u16string& method, const std::vector<test_support::Arg>& args) {
    std::vector<test_support::Arg> all{std::u16string(u"\u00AB#\u00BB\x7F\0\0\x01" u"caixa")};
    all.insert(all.end(), args.begin(), args.end());
    return test_support::InvokeByName(object, method, all);
  }
  std::string Text(const std::u16string& method, const std::vector<test_support::Arg>& args) {
    auto out = Call(method, args);
    return out.hr == S_OK ? out.ResultUtf8() : "failed: " + os::WideToUtf8(out.description);
  }
  std::string Imp() const { return root.path() + "VELMORA/IMP/"; }
  std::string LogFile() const { return Imp() + "IMP_Log_141224.txt"; }
  std::string Cache() const { return Imp() + "cdsImpressoras.cds"; }
  std::string CacheRows() const {
    vcl::TClientDataSet rows;
    rows.LoadFromFile(Cache());
    std::string out;
    for (rows.First(); !rows.Eof(); rows.Next()) out += rows.FieldByName("NRSEQIMPRLOJA").AsString() + ";";
    return out;
  }

  test_support::DriveRoot root;
  test_support::FixedClock clock{{2024, 12, 14, 10, 30, 0, 0}};
  frame::TVCLAutoObject* object = nullptr;
};

struct LogFault {
  const char* name;
  std::function<void(const DiskFault&)> inject, remove;
};

class LogFaults : public DiskFault, public ::testing::WithParamInterface<LogFault> {};

}  // namespace

TEST_P(LogFaults, EveryMethodStillAnswersAndTheLogWorksAgainOnceItCan) {
  GetParam().inject(*this);
  std::string stored = Text(u"CriptografaSenha", {u"segredo"});
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(Text(u"DescriptografaSenha", {os::Utf8ToWide(stored)}), "segredo");
  EXPECT_EQ(Text(u"ValidaSenha", {u"segredo", os::Utf8ToWide(stored)}), "1");
  EXPECT_EQ(Text(u"ValidaSenha", {u"errada", os::Utf8ToWide(stored)}), "0");
  EXPECT_EQ(Text(u"CriaArquivo", {os::Utf8ToWide(root.path() + "job.txt"), u"texto"}), "1");
  EXPECT_EQ(ReadFile(root.path() + "job.txt"), "texto\r\n");
  EXPECT_EQ(Call(u"Impressoras", {u"0001", u"01"}).hr, S_OK);

  GetParam().remove(*this);
  EXPECT_EQ(Text(u"ValidaSenha", {u"segredo", os::Utf8ToWide(stored)}), "1");
  std::string log = ReadFile(LogFile());
  EXPECT_EQ(log, "14/12/2024 10:30:00 - ValidaSenha - in\xED" "cio\r\n14/12/2024 10:30:00 - ValidaSenha - senha v\xE1lida\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Logs, LogFaults,
    ::testing::Values(
        LogFault{"ImpFolderIsAFile",
                 [](const DiskFault& t) {
                   fs::remove_all(t.Imp());
                   test_support::WriteFile(t.root.path() + "VELMORA/IMP", "not a folder");
                 },
                 [](const DiskFault& t) {
                   fs::remove(t.root.path() + "VELMORA/IMP");
                   fs::create_directory(t.Imp());
                 }},
        LogFault{"LogIsAFolder", [](const DiskFault& t) { fs::create_directory(t.LogFile()); },
                 [](const DiskFault& t) { fs::remove(t.LogFile()); }},
        // A link under the log's name (here to the full device) is never written through.
        LogFault{"LogIsALink", [](const DiskFault& t) { fs::create_symlink("/dev/full", t.LogFile()); },
                 [](const DiskFault& t) { fs::remove(t.LogFile()); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The IMP folder on a file system filled to the last byte: Impressoras cannot write the new cache and
// the old one stays whole (no half-written file, no leftover beside it); once there is room, it is
// replaced.
TEST_F(DiskFault, APrinterCacheThatCannotBeWrittenLeavesTheOldOneWhole) {
  test_support::FullDisk disk(Imp());
  if (!disk.Mounted()) GTEST_SKIP() << "no right to mount a file system here";
  ASSERT_EQ(Call(u"Impressoras", {u"0001", u"01"}).hr, S_OK);
  ASSERT_EQ(CacheRows(), "00001;00002;00003;00003;");
  std::string before = ReadFile(Cache());

  ASSERT_TRUE(disk.Fill());
  EXPECT_EQ(Call(u"Impressoras", {u"0002", u"01"}).hr, S_OK);
  EXPECT_EQ(ReadFile(Cache()), before);
  for (const auto& e : fs::directory_iterator(Imp()))  // no temporary copy left beside it
    EXPECT_FALSE(e.path().filename().string().starts_with(".cdsImpressoras")) << e.path();

  disk.Free();
  EXPECT_EQ(Call(u"Impressoras", {u"0002", u"01"}).hr, S_OK);
  EXPECT_EQ(CacheRows(), "00001;");
}
