// The process-wide cipher and its key file. The shared cipher is prepared once per process, so its
// whole life is one test in a program of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>

#include "platform/vcl/exception.h"
#include "siteconfig/cipher_test_support.h"
#include "siteconfig/criptografa.h"
#include "test_support/temp_dir.h"

using cipher_test::TestKeyConstant;
using cipher_test::WriteFile;

namespace {

// The failure message of a call, or "" when it did not fail.
template <typename F>
std::string FailureOf(F&& call) {
  try {
    call();
  } catch (const vcl::Exception& e) {
    return e.what();
  }
  return "";
}

// True when the message holds no 6-character piece of the key.
bool ShowsNoKeyPiece(const std::string& message, const std::string& key) {
  for (std::size_t i = 0; i + 6 <= key.size(); ++i)
    if (message.find(key.substr(i, 6)) != std::string::npos) return false;
  return true;
}

// Sets or unsets an environment variable for one test, restoring the old value afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { had_ ? ::setenv(name_, old_.c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace

TEST(KeyConstantFile, AcceptsTheKeyWithOneFinalLineBreak) {
  test_support::TempDir dir;
  const std::string key = TestKeyConstant(3), path = dir.path() + "/k";
  for (std::string ending : {"", "\n", "\r\n"}) {
    WriteFile(path, key + ending);
    EXPECT_EQ(criptografa::KeyConstantFromFile(path), key);
  }
  WriteFile(path, std::string(255, ' '));  // blanks are printable
  EXPECT_EQ(criptografa::KeyConstantFromFile(path), std::string(255, ' '));
}

TEST(KeyConstantFile, FailuresNameTheFileButNeverShowTheKey) {
  test_support::TempDir dir;
  const std::string key = TestKeyConstant(4), path = dir.path() + "/cipher.key";
  std::string withTab = key;
  withTab[100] = '\t';
  std::string withHigh = key;
  withHigh[0] = '\xE9';
  struct Case {
    const char* what;
    std::string content;  // none: no file
    std::string problem;
  };
  const Case cases[] = {
      {"missing", "", "n\xE3o pode ser aberto"},
      {"254 characters", key.substr(1), "tem 254"},
      {"256 characters", key + "x", "tem 256"},
      {"two line breaks", key + "\n\n", "tem 256"},
      {"CR alone", key + "\r", "tem 256"},
      {"far too long", key + key, "tem mais de 257 bytes"},
      {"tab inside", withTab, "posi\xE7\xE3o 101"},
      {"byte above 126", withHigh, "posi\xE7\xE3o 1 "},
      {"empty", "", "tem 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(path.c_str());
    if (std::string(c.what) != "missing") WriteFile(path, c.content);
    std::string message = FailureOf([&] { criptografa::KeyConstantFromFile(path); });
    EXPECT_NE(message.find("'" + path + "'"), std::string::npos) << message;
    EXPECT_NE(message.find(c.problem), std::string::npos) << message;
    EXPECT_TRUE(ShowsNoKeyPiece(message, key)) << message;
  }
  EXPECT_NE(FailureOf([&] { criptografa::KeyConstantFromFile(dir.path()); }), "");  // a folder
}

// The key decrypts every stored connection string: a file others may read or replace is refused
// unread, with a message naming the file and what is wrong with it.
TEST(KeyConstantFile, RefusesAFileGroupOrOthersCanReadOrWrite) {
  test_support::TempDir dir;
  const std::string key = TestKeyConstant(5), path = dir.path() + "/cipher.key";
  WriteFile(path, key);
  const std::pair<mode_t, const char*> refused[] = {
      {0644, "0644"}, {0640, "0640"}, {0604, "0604"}, {0620, "0620"}, {0602, "0602"}, {0666, "0666"}};
  for (const auto& [mode, text] : refused) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    std::string message = FailureOf([&] { criptografa::KeyConstantFromFile(path); });
    EXPECT_NE(message.find("'" + path + "'"), std::string::npos) << message;
    EXPECT_NE(message.find(std::string("modo ") + text), std::string::npos) << message;
    EXPECT_NE(message.find("0600"), std::string::npos) << "says what to do: " << message;
  }
  for (mode_t mode : {mode_t(0600), mode_t(0400), mode_t(0700)}) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    EXPECT_EQ(criptografa::KeyConstantFromFile(path), key) << std::oct << mode;
  }
  const std::string link = dir.path() + "/link.key";  // a link to a private key file is followed
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  EXPECT_EQ(criptografa::KeyConstantFromFile(link), key);
}

TEST(KeyConstantFile, RefusesAFileOwnedByAnotherUser) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  test_support::TempDir dir;
  const std::string path = dir.path() + "/cipher.key";
  WriteFile(path, TestKeyConstant(6));
  ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  std::string message = FailureOf([&] { criptografa::KeyConstantFromFile(path); });
  EXPECT_NE(message.find("'" + path + "'"), std::string::npos) << message;
  EXPECT_NE(message.find("pertence ao usu\xE1rio " + std::to_string(nobody->pw_uid)), std::string::npos) << message;
}

// A FIFO in the key file's place is refused at once, even with a writer holding it open: nothing is
// read from it (a blocking open or read would hang every module load).
TEST(KeyConstantFile, RefusesAnythingButARegularFile) {
  test_support::TempDir dir;
  const std::string fifo = dir.path() + "/fifo.key";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  int writer = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(reader, 0);
  ASSERT_GE(writer, 0);
  std::string planted = TestKeyConstant(7) + std::string(45, 'x');
  ASSERT_EQ(::write(writer, planted.data(), planted.size()), ssize_t(planted.size()));
  std::string message = FailureOf([&] { criptografa::KeyConstantFromFile(fifo); });
  EXPECT_NE(message.find("'" + fifo + "'"), std::string::npos) << message;
  EXPECT_NE(message.find("FIFO"), std::string::npos) << message;
  char left[400];
  EXPECT_EQ(::read(reader, left, sizeof left), ssize_t(planted.size())) << "the key file reader took bytes";
  ::close(writer);
  ::close(reader);

  EXPECT_NE(FailureOf([&] { criptografa::KeyConstantFromFile(dir.path()); }).find("pasta"), std::string::npos);
  EXPECT_NE(FailureOf([&] { criptografa::KeyConstantFromFile("/dev/zero"); }).find("dispositivo"), std::string::npos);
}

TEST(KeyConstantFile, DefaultLocation) {
  {
    ScopedEnv file("VELMORA_CIPHER_KEY_FILE", nullptr), registry("VELMORA_REGISTRY", nullptr);
    EXPECT_EQ(criptografa::DefaultKeyFile(), "/etc/velmora/cipher.key");
  }
  {
    ScopedEnv file("VELMORA_CIPHER_KEY_FILE", nullptr), registry("VELMORA_REGISTRY", "/srv/site/reg.reg");
    EXPECT_EQ(criptografa::DefaultKeyFile(), "/srv/site/cipher.key");
  }
  {
    ScopedEnv file("VELMORA_CIPHER_KEY_FILE", "/tmp/t.key"), registry("VELMORA_REGISTRY", "/srv/site/reg.reg");
    EXPECT_EQ(criptografa::DefaultKeyFile(), "/tmp/t.key");
  }
}

// Failures are retried, the first successful preparation happens once among concurrent callers,
// and the prepared cipher is kept even when the key file changes afterwards.
TEST(SharedCipher, PreparedOnceFromTheKeyFile) {
  test_support::TempDir dir;
  ScopedEnv file("VELMORA_CIPHER_KEY_FILE", nullptr);
  ScopedEnv registry("VELMORA_REGISTRY", (dir.path() + "/registry.reg").c_str());
  const std::string beside = dir.path() + "/cipher.key";
  const std::string key = TestKeyConstant(5);

  std::string message = FailureOf([] { criptografa::EncryptText("x"); });
  EXPECT_NE(message.find("'" + beside + "'"), std::string::npos) << message;
  WriteFile(beside, key.substr(0, 254));
  message = FailureOf([] { criptografa::DecryptText("QUJD"); });
  EXPECT_NE(message.find("tem 254"), std::string::npos) << message;
  EXPECT_TRUE(ShowsNoKeyPiece(message, key)) << message;

  // The configuration names another file.
  const std::string named = dir.path() + "/named.key";
  WriteFile(named, key + "\n");
  criptografa::SetKeyFileResolver([named] { return named; });

  const criptografa::Cipher direct(key);
  const std::string plain = "User ID=loja;Password=x;Data Source=db";
  const std::string expected = direct.EncryptText(plain);
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<std::string> results(kThreads);
  std::vector<const criptografa::Cipher*> used(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      used[t] = &criptografa::SharedCipher();
      results[t] = criptografa::DecryptText(criptografa::EncryptText(plain)) == plain
                       ? criptografa::EncryptText(plain)
                       : "round trip failed";
    });
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(results[t], expected) << "thread " << t;
    EXPECT_EQ(used[t], used[0]);
  }
  EXPECT_TRUE(criptografa::PasswordMatches("user id=LOJA;password=X;data source=DB", expected));

  // Kept: another key and another resolver change nothing any more.
  WriteFile(named, TestKeyConstant(6));
  criptografa::SetKeyFileResolver({});
  EXPECT_EQ(criptografa::EncryptText(plain), expected);
  EXPECT_EQ(&criptografa::SharedCipher(), used[0]);
}
