// The registry file as a careless administrator or another user may leave it: reached through links,
// owned by the service's user and rewritten by root, holding absurdly deep keys, replaced by a FIFO,
// a device or a huge file. Every case ends in a whole file or a clear error, never a hang or a crash.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/registry/keyname.h"
#include "platform/registry/store.h"
#include "registry_fixture.h"
#include "test_support/proc_locks.h"

namespace {

using reg::Access;
using reg::OpenMode;
using reg::Root;
using registry_test::InChild;
using registry_test::ReadFile;
using registry_test::RegistryTest;
using registry_test::RunTool;
using registry_test::WriteFile;
namespace fs = std::filesystem;

constexpr int kPerWriter = 100;

std::string WriteMany(const std::string& file, const std::string& prefix) {
  return registry_test::WriteMany(file, prefix, kPerWriter);
}

std::string DeepPath(size_t levels) {
  std::string path = "Software";
  for (size_t i = 1; i < levels; ++i) path += "\\n";
  return path;
}

class RegistryFile : public RegistryTest {
 protected:
  // The same file by three names: its real path, a link to it, and a path through a linked folder.
  void MakeNames() {
    fs::create_directory(Path("real"));
    fs::create_directory(Path("elsewhere"));
    real_ = Path("real/registry.reg");
    link_ = Path("elsewhere/registry.reg");
    viaFolder_ = Path("folder-link/registry.reg");
    fs::create_symlink(real_, link_);
    fs::create_directory_symlink(Path("real"), Path("folder-link"));
  }
  std::string real_, link_, viaFolder_;
};

}  // namespace

TEST_F(RegistryFile, WritersThroughLinksTakeTheLockOfTheRealFile) {
  MakeNames();
  WriteFile(real_, "");
  ASSERT_EQ(WriteMany(link_, "a"), "");
  ASSERT_EQ(WriteMany(viaFolder_, "b"), "");
  EXPECT_TRUE(fs::exists(real_ + ".lock"));
  EXPECT_FALSE(fs::exists(link_ + ".lock")) << "the lock was taken on the link's name";
  EXPECT_TRUE(fs::is_symlink(link_)) << "the link was replaced by a file";
}

TEST_F(RegistryFile, ProcessesWritingThroughDifferentNamesLoseNothing) {
  MakeNames();
  const std::vector<std::pair<std::string, std::string>> writers{{real_, "real"}, {link_, "link"}, {viaFolder_, "folder"}};
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (const auto& [file, prefix] : writers) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      char c;
      if (::read(go[0], &c, 1) != 0) ::_exit(4);
      ::_exit(WriteMany(file, prefix).empty() ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);  // starts them all at once
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  reg::Result<reg::Key> key = reg::Registry(real_).Open(Root::LocalMachine, "Software\\Shared", Access::Read);
  ASSERT_TRUE(key.ok()) << key.status().message();
  EXPECT_EQ(key->ValueNames().size(), writers.size() * kPerWriter);
}

// Root adding a value to the service's registry file leaves it the service's, with its own mode, and
// the service can still read it.
TEST_F(RegistryFile, ARewriteByRootKeepsOwnerGroupAndMode) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);  // the service may reach the folder
  OpenWrite(Root::LocalMachine, "Software\\VELMORA").WriteString("Antes", "1");
  ASSERT_EQ(::chown(file_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(::chmod(file_.c_str(), 0600), 0);
  test_support::ProcessResult added =
      RunTool({"--registry", file_, "add", "HKLM\\Software\\VELMORA", "/v", "Depois", "/d", "2", "/f"});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  EXPECT_EQ(st.st_gid, nobody->pw_gid);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::string read = InChild(
      [&] {
        reg::Result<reg::Key> key = reg::Registry(file_).Open(Root::LocalMachine, "Software\\VELMORA", Access::Read);
        return key ? key->ReadString("Depois") : key.status().message();
      },
      /*unprivileged=*/true);
  EXPECT_EQ(read, "2");
}

// Keys nest at most 512 levels below their root, as on Windows: deeper ones are refused with a clear
// error by the tool and by the file reader, and the file stays as it was.
TEST_F(RegistryFile, KeysDeeperThanTheLimitAreRefusedNotFatal) {
  ASSERT_EQ(reg::kMaxKeyDepth, 512u);
  test_support::ProcessResult deepest =
      RunTool({"--registry", file_, "add", "HKLM\\" + DeepPath(512), "/v", "x", "/d", "1", "/f"});
  EXPECT_EQ(deepest.exitCode, 0) << deepest.err;
  const std::string before = ReadFile(file_);
  for (size_t levels : {size_t(513), size_t(50000)}) {
    test_support::ProcessResult tooDeep =
        RunTool({"--registry", file_, "add", "HKLM\\" + DeepPath(levels), "/v", "x", "/d", "1", "/f"});
    EXPECT_EQ(tooDeep.exitCode, 2) << levels;  // the key argument is refused as it is read
    EXPECT_NE(tooDeep.err.find("mais de 512 n"), std::string::npos) << tooDeep.err.substr(0, 200);
  }
  EXPECT_EQ(ReadFile(file_), before);
  reg::Result<reg::Key> opened =
      registry_.Open(Root::LocalMachine, DeepPath(50000), Access::ReadWrite, OpenMode::CreateIfMissing);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.status().message(), "Chave do registro com mais de 512 n\xEDveis abaixo da raiz");

  WriteFile(Path("deep.reg"), "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\" + DeepPath(50000) +
                                  "]\n\"x\"=\"1\"\n");
  test_support::ProcessResult imported = RunTool({"--registry", file_, "import", Path("deep.reg")});
  EXPECT_EQ(imported.exitCode, 1);
  EXPECT_NE(imported.err.find("linha 3: chave com mais de 512 n"), std::string::npos) << imported.err.substr(0, 300);
  EXPECT_EQ(ReadFile(file_), before);
}

// Anything but a regular file in the registry's place is refused at once: a FIFO with a writer
// holding it open (a blocking read would wait for ever), a device that never ends, a folder.
TEST_F(RegistryFile, OnlyARegularFileIsRead) {
  const std::string fifo = Path("fifo.reg");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  int writer = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_GT(::write(writer, "Windows Registry Editor Version 5.00\n", 37), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), Path("")}) {
    reg::Result<reg::Key> key = reg::Registry(path).Open(Root::LocalMachine, "Software", Access::Read);
    ASSERT_FALSE(key.ok()) << path;
    EXPECT_NE(key.status().message().find("n\xE3o \xE9 um arquivo comum"), std::string::npos) << key.status().message();
  }
  reg::Status changed = reg::Registry(fifo).Change([](reg::Editor& e) { return e.CreateKey(Root::LocalMachine, "X"); });
  EXPECT_FALSE(changed.ok());
  EXPECT_NE(changed.message().find("n\xE3o \xE9 um arquivo comum"), std::string::npos) << changed.message();
  EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO was replaced";
  ::close(writer);
  ::close(reader);
}

TEST_F(RegistryFile, AFileOverTheSizeLimitIsRefusedUnread) {
  const std::string huge = Path("huge.reg");
  int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t(reg::kMaxFileBytes) + 1), 0);  // sparse: no disk used
  ::close(fd);
  reg::Result<reg::Key> key = reg::Registry(huge).Open(Root::LocalMachine, "Software", Access::Read);
  ASSERT_FALSE(key.ok());
  EXPECT_NE(key.status().message().find("limite de 256 MB"), std::string::npos) << key.status().message();
  EXPECT_NE(key.status().message().find(huge), std::string::npos) << key.status().message();
}

// A big file takes seconds to read, edit and format: that runs without the lock, so other writers
// are not held up; one that wrote meanwhile makes the edit run again on its version, and both
// changes are kept.
TEST_F(RegistryFile, TheLockIsHeldOnlyToPutTheNewFileInPlace) {
  OpenWrite(Root::LocalMachine, "Software\\VELMORA").WriteString("Antes", "1");
  int runs = 0;
  std::string otherWriter;
  reg::Status changed = registry_.Change([&](reg::Editor& editor) {
    if (++runs == 1) {
      if (test_support::FlockHolder(file_ + ".lock") == ::getpid()) {
        otherWriter = "the edit runs under the lock";
      } else {
        test_support::ProcessResult added =
            RunTool({"--registry", file_, "add", "HKLM\\Software\\VELMORA", "/v", "Outro", "/d", "2", "/f"});
        otherWriter = added.exitCode == 0 ? "" : added.err;
      }
    }
    return editor.SetValue(Root::LocalMachine, "Software\\VELMORA", "Meu", reg::Value::String("3"));
  });
  ASSERT_TRUE(changed.ok()) << changed.message();
  EXPECT_EQ(otherWriter, "");
  EXPECT_EQ(runs, 2) << "the edit ran again on the other writer's version";
  reg::Key key = OpenRead(Root::LocalMachine, "Software\\VELMORA");
  EXPECT_EQ(key.ReadString("Antes"), "1");
  EXPECT_EQ(key.ReadString("Outro"), "2");
  EXPECT_EQ(key.ReadString("Meu"), "3");
}
