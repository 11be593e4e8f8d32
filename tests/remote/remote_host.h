// A velmora-host process serving both servers over TLS on loopback, as a store runs it: a site with
// a SQLite company database (TunningID on, so every call's session row names its caller), Vopri.so and
// Zelto.so registered, a throwaway self-signed certificate made with the openssl command, two
// clients' tokens made with velmora-token, and the host on port 0, whose URL it prints once listening.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "test_support/drive_root.h"
#include "test_support/run_process.h"
#include "test_support/site_config.h"

extern char** environ;

namespace remote_test {

using test_support::BuildPath;
using test_support::ReadFile;
using test_support::RunProcess;

// Runs SQL on a SQLite file; "" or the error.
inline std::string Sqlite(const std::string& file, const std::string& sql, std::vector<std::string>* rows = nullptr) {
  sqlite3* db = nullptr;
  std::string error;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return "cannot open " + file;
  char* message = nullptr;
  auto collect = [](void* out, int n, char** values, char**) {
    std::string row;
    for (int i = 0; i < n; ++i) row += (i ? "|" : "") + std::string(values[i] ? values[i] : "");
    static_cast<std::vector<std::string>*>(out)->push_back(row);
    return 0;
  };
  if (sqlite3_exec(db, sql.c_str(), rows ? +collect : nullptr, rows, &message) != SQLITE_OK) error = message ? message : "?";
  sqlite3_free(message);
  sqlite3_close(db);
  return error;
}

// Waits for PREDICATE with a generous bound (a loaded machine only makes it slower, never wrong).
template <typename Predicate>
bool WaitFor(Predicate predicate, std::chrono::seconds bound = std::chrono::seconds(60)) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < until) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return predicate();
}

class RemoteSite {
 public:
  RemoteSite() {
    ::setenv("VELMORA_REGISTRY", registry.c_str(), 1);
    test_support::WriteSiteConfig(registry, "CORELAB", {{"", "MSSQL", "Data Source=sqlite:" + database}},
                                  {{"TunningID", 1}});
    // The session rows live only while their call runs: a trigger keeps a copy of each.
    std::string schema = ReadFile(std::string(std::getenv("VELMORA_SOURCE_DIR")) + "/site/schema.sql");
    error = Sqlite(database, schema +
                                 "CREATE TABLE SEEN (ADDR TEXT, HOST TEXT, APPL TEXT, OPER TEXT, METHOD TEXT);"
                                 "CREATE TRIGGER KEEP AFTER INSERT ON SQLWEBTUNNING BEGIN INSERT INTO SEEN VALUES "
                                 "(NEW.DSREMOTEADDR, NEW.DSREMOTEHOST, NEW.DSREMOTEAPPL, NEW.DSREMOTEOPER, "
                                 "NEW.DSSERVMETHOD); END;");
    for (const char* module : {"modules/Vopri.so", "modules/Zelto.so"}) {
      auto r = RunProcess({BuildPath("bin/velmora-regsvr"), BuildPath(module)});
      if (r.exitCode != 0) error += r.err;
    }
    auto cert = RunProcess({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                            "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", certificate, "-days",
                            "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (cert.exitCode != 0) error += cert.err;
    ::chmod(key.c_str(), 0600);
    alice = AddToken("alice");
    bob = AddToken("bob");
  }
  ~RemoteSite() { ::unsetenv("VELMORA_REGISTRY"); }

  std::string AddToken(const std::string& name) {
    auto r = RunProcess({BuildPath("bin/velmora-token"), "add", name, "--tokens", tokens});
    if (r.exitCode != 0) error += r.err;
    return r.out.substr(0, r.out.find('\n'));
  }

  test_support::DriveRoot root;
  std::string registry = root.path() + "registry.reg", database = root.path() + "site.db";
  std::string key = root.path() + "key.pem", certificate = root.path() + "cert.pem";
  std::string tokens = root.path() + "tokens";
  std::string alice, bob;
  std::string error;  // what went wrong setting it up
};

// The host process: started with ARGS (the site's TLS and tokens, port 0) and the two modules,
// stopped with SIGTERM at the end. Its standard error goes to a file the tests read.
class HostProcess {
 public:
  HostProcess(const RemoteSite& site, std::vector<std::string> extra = {})
      : log_(site.root.path() + "host" + std::to_string(++started_) + ".log") {
    std::vector<std::string> args{BuildPath("bin/velmora-host"), "--listen",   "127.0.0.1:0",
                                  "--tls-cert",                  site.certificate, "--tls-key",
                                  site.key,                      "--tokens",   site.tokens};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(BuildPath("modules/Vopri.so"));
    args.push_back(BuildPath("modules/Zelto.so"));
    pid_ = Spawn(args, log_);
    WaitFor([&] { return Log().find("velmora-host: listening on https://127.0.0.1:") != std::string::npos || Exited(); });
    std::string log = Log();
    std::size_t at = log.find("listening on https://127.0.0.1:");
    if (at != std::string::npos) port_ = std::atoi(log.c_str() + at + std::string("listening on https://127.0.0.1:").size());
  }
  ~HostProcess() { Stop(); }

  static pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fd);
    return pid;
  }

  // The exit status after SIGTERM (-1 when it did not exit normally).
  int Stop() {
    if (pid_ <= 0) return exit_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exit_;
  }
  bool Exited() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return pid_ <= 0;
  }
  int port() const { return port_; }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string Log() const { return ReadFile(log_); }

 private:
  static inline int started_ = 0;  // each host of a test writes a log of its own
  std::string log_;
  pid_t pid_ = -1;
  int port_ = 0;
  int exit_ = -1;
};

// An HTTPS client of the host that trusts the site's certificate and sends TOKEN (none when empty).
inline std::unique_ptr<httplib::Client> Client(const HostProcess& host, const RemoteSite& site,
                                               const std::string& token) {
  auto client = std::make_unique<httplib::Client>(host.Url());
  client->set_ca_cert_path(site.certificate.c_str());
  client->enable_server_certificate_verification(true);
  client->set_read_timeout(std::chrono::seconds(120));
  if (!token.empty()) client->set_default_headers({{"Authorization", "Bearer " + token}});
  return client;
}

}  // namespace remote_test
