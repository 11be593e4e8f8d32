// Shared helpers of the registry tests: a temporary registry file, raw file access and running code
// or the velmora-reg tool in another process.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "test_support/drive_root.h"
#include "test_support/run_process.h"
#include "test_support/temp_dir.h"

namespace registry_test {

using test_support::ReadFile;
using test_support::WriteFile;

// UTF-16LE bytes with a BOM and CR LF line ends, as regedit exports, from UTF-8 text with LF ends.
inline std::string Utf16File(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    if (c == u'\n') bytes += std::string("\r\0", 2);
    bytes += char(c & 0xFF);
    bytes += char(c >> 8);
  }
  return bytes;
}

// Runs `body` in a forked process and returns what it returned. When the tests run as root, the
// child first becomes the unprivileged user "nobody", so that file permissions apply to it.
inline std::string InChild(const std::function<std::string()>& body, bool unprivileged = false) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    std::string out;
    try {
      out = body();
    } catch (const std::exception& e) {
      out = std::string("exception: ") + e.what();
    }
    ssize_t ignored = ::write(fds[1], out.data(), out.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return out;
}

// Runs velmora-reg with the arguments (no shell, stdin from /dev/null).
inline test_support::ProcessResult RunTool(std::vector<std::string> args) {
  args.insert(args.begin(), test_support::BuildPath("bin/velmora-reg"));
  return test_support::RunProcess(args);
}

// A registry in a fresh temporary folder.
class RegistryTest : public ::testing::Test {
 protected:
  test_support::TempDir dir_;
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  std::string file_ = Path("registry.reg");
  reg::Registry registry_{file_};

  reg::Key OpenWrite(reg::Root root, std::string_view path) {
    reg::Result<reg::Key> key = registry_.Open(root, path, reg::Access::ReadWrite, reg::OpenMode::CreateIfMissing);
    EXPECT_TRUE(key.ok()) << key.status().message();
    return key ? key.value() : reg::Key();
  }
  reg::Key OpenRead(reg::Root root, std::string_view path) {
    reg::Result<reg::Key> key = registry_.Open(root, path, reg::Access::Read);
    EXPECT_TRUE(key.ok()) << key.status().message();
    return key ? key.value() : reg::Key();
  }
};

// Writes `count` integer values named <prefix><i> under HKLM\Software\Shared, opening the key afresh
// for every value as separate callers would; empty, or the first failure's message.
inline std::string WriteMany(const std::string& file, const std::string& prefix, int count) {
  reg::Registry registry(file);
  for (int i = 0; i < count; ++i) {
    reg::Result<reg::Key> key = registry.Open(reg::Root::LocalMachine, "Software\\Shared", reg::Access::ReadWrite,
                                              reg::OpenMode::CreateIfMissing);
    if (!key) return key.status().message();
    if (reg::Status s = key->WriteInteger(prefix + std::to_string(i), i); !s) return s.message();
  }
  return "";
}

}  // namespace registry_test
