// The narrow interface every database engine is reached through: open, close, run a statement with
// its parameters bound by position, transactions, the engine's own session id, and what the engine
// supports. Failures are return values here (Status); the kits turn them into their error objects.
// Text crosses this interface in the host's single-byte code page; the drivers convert.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/fieldtype.h"
#include "platform/vcl/variant.h"

namespace engines {

struct Status {
  bool ok = true;
  std::string message;  // the engine's own error text, unchanged (converted to the host code page)
  std::string code;     // the engine's error code as text (SQLSTATE, SQLite result code), may be empty

  static Status Ok() { return {}; }
  static Status Error(std::string message, std::string code = {}) { return {false, std::move(message), std::move(code)}; }
  explicit operator bool() const { return ok; }
};

struct Column {
  std::string name;
  vcl::TFieldType type = vcl::ftString;
  int size = 0;  // characters for text columns, 0 when unknown
};

// A statement's outcome: columns and rows for a statement that returns rows (values already in the
// platform's kinds: text, 32/64-bit integers, doubles, date-times, bytes, null), else the rows affected.
struct ResultSet {
  std::vector<Column> columns;
  std::vector<std::vector<vcl::Variant>> rows;
  int64_t rowsAffected = -1;
  bool HasColumns() const { return !columns.empty(); }
  void Clear() { columns.clear(); rows.clear(); rowsAffected = -1; }
};

// How a driver writes the n-th (1-based) parameter marker of a statement.
enum class MarkerStyle {
  QuestionNumbered,  // ?1, ?2 (SQLite)
  DollarNumbered,    // $1, $2 (PostgreSQL)
  Question,          // ? in order (ODBC)
};

enum class Feature {
  Transactions,     // Begin/Commit/Rollback
  SessionId,        // SessionId() is the engine's own
  PreparedCache,    // repeated statement texts reuse a prepared statement
  LowerCaseNames,   // unquoted names come back folded to lower case (PostgreSQL)
};

struct ConnectOptions {
  std::string target;    // SQLite: file path; PostgreSQL: libpq URI or key=value text; ODBC: connection string
  std::string user;      // PostgreSQL only, overrides the target's
  std::string password;  // PostgreSQL only, overrides the target's; never logged
  std::string database;  // PostgreSQL only, overrides the target's database name
};

struct ExecOptions {
  size_t maxRows = 0;  // rows beyond this are not fetched; 0 = all
};

class Driver {
 public:
  virtual ~Driver() = default;
  virtual std::string Name() const = 0;  // "sqlite", "postgresql", "odbc", "null"
  virtual bool Supports(Feature feature) const = 0;
  virtual MarkerStyle Markers() const = 0;
  // The SQL expression that gives the session id inside a statement.
  virtual std::string SessionIdSql() const = 0;
  // The SQL expression that gives the local date and time inside a statement.
  virtual std::string NowSql() const = 0;

  virtual Status Open(const ConnectOptions& options) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Checks that a statement compiles (and keeps it prepared where the engine allows).
  virtual Status Prepare(const std::string& sql) = 0;
  // Runs one statement; params[i] is the value of marker i + 1. Values are always bound, never
  // written into the text. An empty vcl::Variant or null binds SQL NULL.
  virtual Status Execute(const std::string& sql, const std::vector<vcl::Variant>& params, ResultSet& out,
                         const ExecOptions& options = {}) = 0;

  virtual Status Begin() = 0;
  virtual Status Commit() = 0;
  virtual Status Rollback() = 0;
  virtual bool InTransaction() const = 0;

  virtual int64_t SessionId() const = 0;
};

// A driver for "no engine": never open, every operation fails with "Não conectado".
std::unique_ptr<Driver> MakeNullDriver();

}  // namespace engines
