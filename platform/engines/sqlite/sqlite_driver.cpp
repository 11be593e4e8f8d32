/*
 * Implements the driver interface over an SQLite connection. Open registers two SQL functions, one
 * returning the connection's session number and one the current local time, which rewritten SQL
 * reaches through SessionIdSql and NowSql. Statements are compiled once per exact text and kept in
 * a bounded cache. Execute binds parameters, steps through the rows and resets the cached
 * statement afterwards, and Settle gives a type to result columns that declare none.
 */
#include "platform/engines/sqlite/sqlite_driver.h"

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <unordered_map>

#include "platform/engines/driver/values.h"
#include "platform/os/clock.h"
#include "platform/os/codepage.h"

namespace engines {
namespace {

// Cache capacity: on reaching it, the whole cache is finalized and emptied rather than single
// entries being evicted.
constexpr size_t kStatementCache = 64;

int64_t NextSessionId() {
  static std::atomic<int64_t> counter{0};
  // The process id times 100000 plus a counter cycling from 1 to 99999, so process 4321 hands out
  // 432100001, 432100002 and so on; numbers repeat within a process after 99999 opens.
  return int64_t(::getpid()) * 100000 + (counter.fetch_add(1) % 99999) + 1;
}

void SessionIdFunction(sqlite3_context* ctx, int, sqlite3_value**) {
  // The user data is the address of the driver's sessionId_, read at each call, so the function
  // reports whatever number the open connection holds.
  sqlite3_result_int64(ctx, *static_cast<int64_t*>(sqlite3_user_data(ctx)));
}

void SysdateFunction(sqlite3_context* ctx, int, sqlite3_value**) {
  std::string now = os::FormatTime(os::Now(), "yyyy-MM-dd hh:nn:ss");
  // SQLITE_TRANSIENT makes SQLite copy the text, since `now` is destroyed on return.
  sqlite3_result_text(ctx, now.c_str(), int(now.size()), SQLITE_TRANSIENT);
}

class SqliteDriver final : public Driver {
  // A prepared statement with its columns as declared (names and declared types read once).
  struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    std::vector<Column> columns;
  };

 public:
  ~SqliteDriver() override { Close(); }
  std::string Name() const override { return "sqlite"; }
  bool Supports(Feature f) const override {
    return f == Feature::Transactions || f == Feature::SessionId || f == Feature::PreparedCache;
  }
  // Numbered question marks, matching how RenderTo writes markers for this style, so ?1 binds to
  // params[0] in Bind.
  MarkerStyle Markers() const override { return MarkerStyle::QuestionNumbered; }
  std::string SessionIdSql() const override { return "velmora_session_id()"; }
  std::string NowSql() const override { return "velmora_sysdate()"; }

  Status Open(const ConnectOptions& options) override {
    Close();
    int rc = sqlite3_open_v2(os::AnsiToUtf8(options.target).c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      // The error is read before Close, because Error takes its message from db_ while that handle
      // still exists.
      Status s = Error(rc);
      Close();
      return s;
    }
    // Waits up to 5000 ms on a locked database before a call fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    sessionId_ = NextSessionId();
    sqlite3_create_function(db_, "velmora_session_id", 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC, &sessionId_,
                            SessionIdFunction, nullptr, nullptr);
    sqlite3_create_function(db_, "velmora_sysdate", 0, SQLITE_UTF8, nullptr, SysdateFunction, nullptr, nullptr);
    return Status::Ok();
  }

  void Close() override {
    // Every cached statement is finalized first so that close_v2 can release the connection at
    // once instead of deferring it.
    for (auto& [sql, p] : cache_) sqlite3_finalize(p.stmt);
    cache_.clear();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    sessionId_ = 0;
  }
  bool IsOpen() const override { return db_ != nullptr; }

  Status Prepare(const std::string& sql) override {
    Prepared* p = nullptr;
    return Statement(sql, p);
  }

  Status Execute(const std::string& sql, const std::vector<vcl::Variant>& params, ResultSet& out,
                 const ExecOptions& options) override {
    out.Clear();
    Prepared* p = nullptr;
    // A text of only blanks and comments gives no statement: the result set stays empty and the
    // status is Ok.
    if (Status s = Statement(sql, p); !s || !p) return s;
    Status s = Bind(p->stmt, params);
    if (s) s = Run(*p, out, options);
    // Reset and unbinding run even after a failed bind or step, so the cached statement starts
    // clean on its next use.
    sqlite3_reset(p->stmt);
    sqlite3_clear_bindings(p->stmt);
    return s;
  }

  Status Begin() override { return Exec("BEGIN"); }
  Status Commit() override { return Exec("COMMIT"); }
  Status Rollback() override { return Exec("ROLLBACK"); }
  bool InTransaction() const override { return db_ && !sqlite3_get_autocommit(db_); }
  int64_t SessionId() const override { return sessionId_; }

 private:
  Status Error(int rc) const {
    // With a connection, its last message and extended code; without one, SQLite's generic text
    // for rc.
    const char* msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    return Status::Error(os::Utf8ToAnsi(msg ? msg : "SQLite error"),
                         std::to_string(db_ ? sqlite3_extended_errcode(db_) : rc));
  }

  Status Exec(const char* sql) {
    if (!db_) return Status::Error("N\xE3o conectado");
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? Status::Ok() : Error(rc);
  }

  // The prepared statement of a text, from the cache or compiled now; none for a text of only
  // blanks and comments.
  Status Statement(const std::string& sql, Prepared*& out) {
    out = nullptr;
    if (!db_) return Status::Error("N\xE3o conectado");
    auto it = cache_.find(sql);
    if (it != cache_.end()) {
      out = &it->second;
      return Status::Ok();
    }
    std::string utf8 = ToUtf8(sql);
    const char* tail = nullptr;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, utf8.c_str(), int(utf8.size()), &stmt, &tail);
    if (rc != SQLITE_OK) return Error(rc);
    if (!stmt) return Status::Ok();
    // Only blanks and semicolons may follow; a trailing comment also counts as more text and is
    // refused.
    if (tail && std::string(tail).find_first_not_of(" \t\r\n;") != std::string::npos) {
      // A second statement after the first: SQLite would ignore it silently, so refuse it.
      sqlite3_finalize(stmt);
      return Status::Error("Mais de um comando no texto", "1");
    }
    // Clearing invalidates every Prepared pointer handed out before, so a caller uses the pointer
    // only until its next Statement call.
    if (cache_.size() >= kStatementCache) {
      for (auto& [text, p] : cache_) sqlite3_finalize(p.stmt);
      cache_.clear();
    }
    Prepared p;
    p.stmt = stmt;
    p.columns.resize(size_t(sqlite3_column_count(stmt)));
    for (size_t c = 0; c < p.columns.size(); ++c) {
      Column& col = p.columns[c];
      col.name = FromUtf8(sqlite3_column_name(stmt, int(c)));
      const char* decl = sqlite3_column_decltype(stmt, int(c));
      // TypeOfDeclaration also fills col.size from the declared type; an expression column has no
      // declared type and is passed an empty text.
      col.type = TypeOfDeclaration(decl ? decl : "", col.size);
    }
    out = &cache_.emplace(sql, std::move(p)).first->second;
    return Status::Ok();
  }

  Status Bind(sqlite3_stmt* stmt, const std::vector<vcl::Variant>& params) {
    using K = vcl::Variant::Kind;
    int count = sqlite3_bind_parameter_count(stmt);
    // Binds the smaller of the statement's parameter count and params.size(): extra values are
    // ignored, and missing ones stay unbound, which SQLite treats as NULL.
    for (int i = 1; i <= count && size_t(i) <= params.size(); ++i) {
      const vcl::Variant& v = params[size_t(i - 1)];
      int rc;
      switch (v.kind()) {
        case K::Unassigned: case K::Null: rc = sqlite3_bind_null(stmt, i); break;
        case K::Boolean: rc = sqlite3_bind_int(stmt, i, *v.get_if<bool>() ? 1 : 0); break;
        // 32-bit integers widen to 64-bit, and Currency goes in as a double through AsDouble.
        case K::Integer: rc = sqlite3_bind_int64(stmt, i, *v.get_if<int32_t>()); break;
        case K::Int64: rc = sqlite3_bind_int64(stmt, i, *v.get_if<int64_t>()); break;
        case K::Double: rc = sqlite3_bind_double(stmt, i, *v.get_if<double>()); break;
        case K::Currency: rc = sqlite3_bind_double(stmt, i, v.AsDouble()); break;
        case K::Bytes: {
          const vcl::Bytes& b = *v.get_if<vcl::Bytes>();
          rc = sqlite3_bind_blob(stmt, i, b.data(), int(b.size()), SQLITE_TRANSIENT);
          break;
        }
        case K::String: {
          const std::string& ansi = *v.get_if<std::string>();
          // Strings are held in the ANSI code page and converted to UTF-8; TRANSIENT copies them
          // before the local buffer is destroyed.
          std::string utf8 = ToUtf8(ansi);
          rc = sqlite3_bind_text(stmt, i, utf8.data(), int(utf8.size()), SQLITE_TRANSIENT);
          break;
        }
        default: {
          std::string text = ToUtf8(ValueText(v, false));
          rc = sqlite3_bind_text(stmt, i, text.data(), int(text.size()), SQLITE_TRANSIENT);
        }
      }
      if (rc != SQLITE_OK) return Error(rc);
    }
    return Status::Ok();
  }

  Status Run(const Prepared& p, ResultSet& out, const ExecOptions& options) {
    sqlite3_stmt* stmt = p.stmt;
    const int columns = int(p.columns.size());
    out.columns = p.columns;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      // Once maxRows rows are kept, stepping goes on so that rc ends as SQLITE_DONE and an error
      // past the limit is still reported.
      if (options.maxRows && out.rows.size() >= options.maxRows) continue;  // run to the end, keep none
      std::vector<vcl::Variant> row(static_cast<size_t>(columns));
      for (int c = 0; c < columns; ++c) row[size_t(c)] = Read(stmt, c);
      out.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return Error(rc);
    // Only a statement with no result columns reports rowsAffected, taken from the connection's
    // last change count.
    if (columns == 0) {
      out.rowsAffected = sqlite3_changes64(db_);
      return Status::Ok();
    }
    Settle(out);
    return Status::Ok();
  }

  static vcl::Variant Read(sqlite3_stmt* stmt, int c) {
    switch (sqlite3_column_type(stmt, c)) {
      case SQLITE_INTEGER: return vcl::Variant(int64_t(sqlite3_column_int64(stmt, c)));
      case SQLITE_FLOAT: return vcl::Variant(sqlite3_column_double(stmt, c));
      case SQLITE_TEXT: {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        // sqlite3_column_bytes is read after sqlite3_column_text so the length is that of the
        // UTF-8 text.
        return vcl::Variant(FromUtf8(std::string_view(p, size_t(sqlite3_column_bytes(stmt, c)))));
      }
      case SQLITE_BLOB: {
        auto p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, c));
        return vcl::Variant(vcl::Bytes(p, p + sqlite3_column_bytes(stmt, c)));
      }
      default: return vcl::Variant::NullValue();
    }
  }

  // Columns without a declared type (expressions) take the type of their values: integers, floats,
  // date-times when every value is an ISO date text, else text.
  static void Settle(ResultSet& out) {
    for (size_t c = 0; c < out.columns.size(); ++c) {
      Column& col = out.columns[c];
      if (col.type == vcl::ftUnknown) {
        bool any = false, ints = true, numbers = true, dates = true;
        for (auto& row : out.rows) {
          const vcl::Variant& v = row[c];
          if (v.IsNull()) continue;
          any = true;
          ints = ints && v.kind() == vcl::Variant::Kind::Int64;
          numbers = numbers && (v.kind() == vcl::Variant::Kind::Int64 || v.kind() == vcl::Variant::Kind::Double);
          auto s = v.get_if<std::string>();
          dates = dates && s && s->size() >= 10 && ToColumnType(v, vcl::ftDateTime).kind() == vcl::Variant::Kind::DateTime;
        }
        // An all-NULL or empty column becomes text; for example values 3 and 2.5 make ftFloat,
        // while 3 and 'x' make ftString.
        col.type = !any ? vcl::ftString : ints ? vcl::ftLargeint : numbers ? vcl::ftFloat : dates ? vcl::ftDateTime : vcl::ftString;
        if (col.type == vcl::ftLargeint) {
          bool small = true;
          for (auto& row : out.rows)
            if (auto i = row[c].get_if<int64_t>()) small = small && *i >= INT32_MIN && *i <= INT32_MAX;
          if (small) col.type = vcl::ftInteger;
        }
      }
      // Text columns whose values are already all strings or NULL skip the conversion below.
      if (col.type == vcl::ftString || col.type == vcl::ftMemo) {
        bool allText = true;
        for (auto& row : out.rows) allText = allText && (row[c].IsNull() || row[c].kind() == vcl::Variant::Kind::String);
        if (allText) continue;
      }
      for (auto& row : out.rows) row[c] = ToColumnType(std::move(row[c]), col.type);
    }
  }

  sqlite3* db_ = nullptr;
  int64_t sessionId_ = 0;
  std::unordered_map<std::string, Prepared> cache_;
};

}  // namespace

std::unique_ptr<Driver> MakeSqliteDriver() { return std::make_unique<SqliteDriver>(); }

}  // namespace engines
