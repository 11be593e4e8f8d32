// Shared helpers of the registry tests: a temporary registry file, raw file access and running code
// or the velmora-reg tool in another process.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace registry_test {

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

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

struct ToolRun {
  int exitCode = -1;
  std::string out, err;
};

inline std::string ToolPath() {
  const char* bin = std::getenv("VELMORA_TEST_BIN");
  return std::string(bin ? bin : ".") + "/bin/velmora-reg";
}

// Runs velmora-reg with the arguments (no shell), stdin from /dev/null, and collects its output.
inline ToolRun RunTool(const std::vector<std::string>& args) {
  test_support::TempDir scratch;
  std::string outPath = scratch.path() + "/out", errPath = scratch.path() + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string tool = ToolPath();
  std::vector<char*> argv{tool.data()};
  std::vector<std::string> copies(args);
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  ToolRun run;
  pid_t pid;
  if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadBytes(outPath);
  run.err = ReadBytes(errPath);
  return run;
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

}  // namespace registry_test
