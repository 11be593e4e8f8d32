// A PostgreSQL server of the test's own, in a temporary folder (unix socket there, TCP on a free
// 127.0.0.1 port), that a test may stop and start again: the shared test server is never touched.
// Runs the server binaries as "postgres" when the test runs as root (the server refuses root).
#pragma once
#include <pwd.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "test_support/pg_query.h"
#include "test_support/run_process.h"
#include "test_support/tcp_sink.h"
#include "test_support/temp_dir.h"

namespace test_support {

class PrivatePg {
 public:
  static constexpr const char* kBin = "/usr/lib/postgresql/15/bin/";
  static bool Available() { return ::access((std::string(kBin) + "pg_ctl").c_str(), X_OK) == 0; }

  // Creates the cluster and starts it.
  PrivatePg() : port_(FreeTcpPort()) {
    if (::geteuid() == 0 && ::chown(dir_.path().c_str(), PostgresUid(), -1) != 0)
      throw std::runtime_error("chown " + dir_.path());
    Run({std::string(kBin) + "initdb", "-D", Data(), "--auth=trust", "-U", "velmora", "-E", "UTF8"});
    Start();
  }
  ~PrivatePg() { Stop(); }
  PrivatePg(const PrivatePg&) = delete;
  PrivatePg& operator=(const PrivatePg&) = delete;

  void Start() {
    Run({std::string(kBin) + "pg_ctl", "-D", Data(), "-l", dir_.path() + "/log", "-w", "-o",
         "-k " + dir_.path() + " -p " + std::to_string(port_) + " -c listen_addresses=127.0.0.1 -c fsync=off", "start"});
    running_ = true;
  }
  // Stops it the hard way: every session is cut off without a goodbye.
  void Stop() {
    if (!running_) return;
    running_ = false;
    Run({std::string(kBin) + "pg_ctl", "-D", Data(), "-m", "immediate", "-w", "stop"}, false);
  }

  const std::string& SocketDir() const { return dir_.path(); }
  int Port() const { return port_; }
  // The libpq URI of its "postgres" database, over the unix socket.
  std::string Uri() const {
    return "postgresql://velmora@/postgres?host=" + dir_.path() + "&port=" + std::to_string(port_);
  }

  // Runs SQL through libpq; the error text, or "" on success.
  std::string Exec(const std::string& sql) const { return PgExec(Uri(), sql); }
  // The first column of the first row of a query ("" on failure).
  std::string Value(const std::string& sql) const {
    std::vector<std::string> rows = PgRows(Uri(), sql);
    return rows.empty() || rows[0].rfind("error: ", 0) == 0 ? "" : rows[0].substr(0, rows[0].find('|'));
  }

 private:
  static uid_t PostgresUid() {
    passwd* pw = ::getpwnam("postgres");
    if (!pw) throw std::runtime_error("no postgres user");
    return pw->pw_uid;
  }
  std::string Data() const { return dir_.path() + "/data"; }
  // Runs a server program from "/" (the postgres user may not enter the current folder).
  void Run(std::vector<std::string> argv, bool mustWork = true) {
    std::vector<std::string> full{"/usr/bin/env", "-C", "/"};
    if (::geteuid() == 0) full.insert(full.end(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
    full.insert(full.end(), argv.begin(), argv.end());
    ProcessResult r = RunProcess(full);
    if (mustWork && r.exitCode != 0) throw std::runtime_error(argv[0] + " failed: " + r.err + r.out);
  }

  TempDir dir_;
  int port_;
  bool running_ = false;
};

}  // namespace test_support

