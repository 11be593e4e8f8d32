/*
 * A Driver that is never connected: MakeNullDriver returns one whose Open, Prepare, Execute and
 * transaction calls all fail with the kNotConnected status. Its queries report no features, no
 * open session, no transaction and session id 0.
 */
#include "platform/engines/driver/driver.h"

namespace engines {
namespace {

const char kNotConnected[] = "N\xE3o conectado";

class NullDriver final : public Driver {
 public:
  std::string Name() const override { return "null"; }
  bool Supports(Feature) const override { return false; }
  MarkerStyle Markers() const override { return MarkerStyle::Question; }
  std::string SessionIdSql() const override { return "0"; }
  std::string NowSql() const override { return "NULL"; }
  Status Open(const ConnectOptions&) override { return Status::Error(kNotConnected); }
  void Close() override {}
  bool IsOpen() const override { return false; }
  Status Prepare(const std::string&) override { return Status::Error(kNotConnected); }
  Status Execute(const std::string&, const std::vector<vcl::Variant>&, ResultSet& out, const ExecOptions&) override {
    // out is cleared before the failure is returned, so a caller reading the result afterwards
    // finds no columns or rows left from an earlier call.
    out.Clear();
    return Status::Error(kNotConnected);
  }
  Status Begin() override { return Status::Error(kNotConnected); }
  Status Commit() override { return Status::Error(kNotConnected); }
  Status Rollback() override { return Status::Error(kNotConnected); }
  bool InTransaction() const override { return false; }
  int64_t SessionId() const override { return 0; }
};

}  // namespace

std::unique_ptr<Driver> MakeNullDriver() { return std::make_unique<NullDriver>(); }

}  // namespace engines
