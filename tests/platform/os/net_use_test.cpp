// Port mappings (velmora-net): links into $VELMORA_ROOT/unc only, refusals as the Windows command
// gives them, and the tool itself.
#include "platform/os/net_use.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "test_support/drive_root.h"
#include "test_support/run_process.h"

namespace fs = std::filesystem;

namespace {

// Fixture that gives each test its own drive root holding three share folders under unc/srv, one
// with a blank in its name; srv/missing is never created, so connecting to it must fail.
class NetUse : public ::testing::Test {
 protected:
  void SetUp() override {
    // These are the only shares that exist, so any share text that resolves elsewhere has no
    // folder to link to.
    for (const char* share : {"srv/impressora1", "srv/other", "srv/Sala 2"}) fs::create_directories(root.path() + "unc/" + share);
  }
  // Because it uses the error_code overload, a missing link gives an empty string instead of
  // throwing, so tests can compare against it directly.
  std::string LinkOf(const std::string& device) {
    std::error_code ec;
    return fs::read_symlink(root.path() + "dosdevices/" + device, ec).string();
  }
  test_support::DriveRoot root;
};

// The exact refusal text, checked both in the library result and on the tool's stderr.
constexpr const char* kInUse = "The local device name is already in use.";

}  // namespace

TEST_F(NetUse, ConnectsDeletesAndRefusesAnotherShare) {
  std::string impressora1 = root.path() + "unc/srv/impressora1";
  // The port is given in upper case but the link is named in lower case, and it points to the
  // share's folder under unc.
  os::NetUseResult r = os::NetUseConnect("LPT1", "\\\\srv\\impressora1");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(LinkOf("lpt1"), impressora1);
  EXPECT_EQ(os::NetUseConnect("lpt1:", "\\\\srv\\impressora1").exitCode, 0);  // again, same share: no change

  // A different share on a taken port fails with exit code 2 and leaves the first link untouched.
  r = os::NetUseConnect("LPT1", "\\\\srv\\other");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.message, kInUse);
  EXPECT_EQ(LinkOf("lpt1"), impressora1);

  EXPECT_EQ(os::NetUseConnect("COM2", "\\\\srv\\Sala 2").exitCode, 0);  // blanks are part of the name
  EXPECT_EQ(LinkOf("com2"), root.path() + "unc/srv/Sala 2");

  EXPECT_EQ(os::NetUseDelete("LPT1").exitCode, 0);
  EXPECT_FALSE(fs::is_symlink(root.path() + "dosdevices/lpt1"));
  // Deleting a port that no longer has a mapping also fails with exit code 2.
  EXPECT_EQ(os::NetUseDelete("LPT1").exitCode, 2);
}

// A link that points outside unc counts as a local device: connecting to it is refused as in use,
// deleting it fails, and the link stays.
TEST_F(NetUse, ALocalDeviceIsLeftAlone) {
  fs::create_directories(root.path() + "dosdevices");
  fs::create_symlink("/dev/usb/lp0", root.path() + "dosdevices/lpt2");
  EXPECT_EQ(os::NetUseConnect("LPT2", "\\\\srv\\impressora1").message, kInUse);
  EXPECT_EQ(os::NetUseDelete("LPT2").exitCode, 2);
  EXPECT_EQ(LinkOf("lpt2"), "/dev/usb/lp0");
}

TEST_F(NetUse, HostileTextNeverMakesALink) {
  fs::create_directories(root.path() + "x");  // what ".." tricks would reach
  // Covers path tricks, names that are not numbered ports, a separator, a trailing newline and
  // empty text; each must fail with exit code 2.
  const char* ports[] = {"LPT1/../x", "../lpt1", "LPT0", "AUX", "LPT1;rm", "LPT1\n", ""};
  for (const char* port : ports) {
    SCOPED_TRACE(port);
    EXPECT_EQ(os::NetUseConnect(port, "\\\\srv\\impressora1").exitCode, 2);
  }
  // Covers dot-dot components in either slash style, too few leading backslashes, an embedded
  // newline, empty server or share parts, a share with no folder, and empty text.
  const char* shares[] = {"\\\\srv\\..",         "\\\\..\\..",          "\\\\srv\\impressora1\\..\\..", "\\\\srv/..\\x",
                          "\\\\..\\x",           "\\\\srv\\impressora1/../..", "\\srv\\impressora1",          "srv\\impressora1",
                          "\\\\srv\\ep\nson",    "\\\\\\impressora1",          "\\\\srv\\",             "\\\\srv",
                          "\\\\srv\\missing",    "\\\\.\\x",             ""};
  for (const char* share : shares) {
    SCOPED_TRACE(share);
    EXPECT_EQ(os::NetUseConnect("LPT1", share).exitCode, 2);
  }
  // Every case failed, so dosdevices either does not exist or is empty.
  EXPECT_TRUE(!fs::exists(root.path() + "dosdevices") || fs::is_empty(root.path() + "dosdevices"));
}

// Eight threads race to map LPT3, each to its own share; exactly one may succeed, and the link
// must name that winner's share and no other.
TEST_F(NetUse, OfCommandsRacingForOnePortOneWins) {
  for (int i = 0; i < 8; ++i) fs::create_directories(root.path() + "unc/srv/p" + std::to_string(i));
  std::vector<int> codes(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { codes[size_t(i)] = os::NetUseConnect("LPT3", "\\\\srv\\p" + std::to_string(i)).exitCode; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), 1);
  // The winner is the only thread whose exit code is 0, so its index picks the share the link must
  // point to.
  int winner = int(std::find(codes.begin(), codes.end(), 0) - codes.begin());
  EXPECT_EQ(LinkOf("lpt3"), root.path() + "unc/srv/p" + std::to_string(winner));
}

TEST_F(NetUse, TheTool) {
  std::string tool = test_support::BuildPath("bin/velmora-net");
  auto help = test_support::RunProcess({tool, "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("velmora-net use PORT"), std::string::npos);

  // The /persistent:yes switch is accepted, and success prints a single line to stdout.
  auto done = test_support::RunProcess({tool, "use", "LPT1", "\\\\srv\\impressora1", "/persistent:yes"});
  EXPECT_EQ(done.exitCode, 0);
  EXPECT_EQ(done.out, "The command completed successfully.\n");
  EXPECT_EQ(LinkOf("lpt1"), root.path() + "unc/srv/impressora1");

  auto busy = test_support::RunProcess({tool, "use", "LPT1", "\\\\srv\\other", "/persistent:yes"});
  EXPECT_EQ(busy.exitCode, 2);
  EXPECT_EQ(busy.err, std::string(kInUse) + "\n");

  // A port with no share and no /delete is a usage error, exit code 1, as is an unknown switch on
  // the next line.
  EXPECT_EQ(test_support::RunProcess({tool, "use", "LPT1"}).exitCode, 1);
  EXPECT_EQ(test_support::RunProcess({tool, "use", "LPT2", "\\\\srv\\impressora1", "/bogus"}).exitCode, 1);
  EXPECT_EQ(test_support::RunProcess({tool, "use", "LPT1", "/delete"}).exitCode, 0);
  EXPECT_FALSE(fs::is_symlink(root.path() + "dosdevices/lpt1"));
}
