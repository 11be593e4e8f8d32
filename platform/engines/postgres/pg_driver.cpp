/*
 * Implements the PostgreSQL Driver over libpq. Open connects with keyword/value parameters that
 * force the UTF8 client encoding. Execute runs every statement as a named server-side prepared
 * statement, found or created by Statement. Statement keeps a per-connection map from statement
 * text to prepared name and parameter count, which Close empties and which is also emptied all at
 * once when it is full. Values are bound as UTF-8 text or binary bytes, and Read turns a
 * text-format PGresult into ResultSet columns and Variant rows typed by each column's type OID.
 */
#include "platform/engines/postgres/pg_driver.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/engines/driver/values.h"
#include "platform/os/codepage.h"

namespace engines {
namespace {

// Number of prepared statements kept before all of them are deallocated and the map starts over.
constexpr size_t kStatementCache = 64;

// Type OIDs of the built-in types the results are read by.
enum Oid : unsigned {
  kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26, kFloat4 = 700,
  kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTime = 1083, kTimestamp = 1114,
  kTimestamptz = 1184, kNumeric = 1700
};

// Null becomes empty, trailing newlines and spaces are cut, and the UTF-8 text is converted by
// os::Utf8ToAnsi.
std::string Trimmed(const char* message) {
  std::string s = message ? message : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return os::Utf8ToAnsi(s);
}

// Owns one PGresult and frees it with PQclear on scope exit, so each early return after a libpq
// call still releases it; copying is deleted so it is cleared only once.
struct ResultHolder {
  PGresult* r;
  explicit ResultHolder(PGresult* result) : r(result) {}
  ~ResultHolder() { PQclear(r); }
  ResultHolder(const ResultHolder&) = delete;
  ResultHolder& operator=(const ResultHolder&) = delete;
};

class PostgresDriver final : public Driver {
 public:
  ~PostgresDriver() override { Close(); }
  std::string Name() const override { return "postgresql"; }
  bool Supports(Feature f) const override {
    return f == Feature::Transactions || f == Feature::SessionId || f == Feature::PreparedCache ||
           f == Feature::LowerCaseNames;
  }
  MarkerStyle Markers() const override { return MarkerStyle::DollarNumbered; }
  std::string SessionIdSql() const override { return "pg_backend_pid()"; }
  std::string NowSql() const override { return "LOCALTIMESTAMP(0)"; }

  Status Open(const ConnectOptions& o) override {
    Close();
    // dbname comes first from o.target; with expand_dbname set to 1, a connection string there can
    // supply further settings, and a later non-empty database entry overrides its dbname.
    std::vector<const char*> keys{"dbname", "client_encoding", "fallback_application_name"};
    std::vector<std::string> values{o.target, "UTF8", "velmora"};
    if (!o.user.empty()) keys.push_back("user"), values.push_back(o.user);
    if (!o.password.empty()) keys.push_back("password"), values.push_back(o.password);
    if (!o.database.empty()) keys.push_back("dbname"), values.push_back(o.database);
    std::vector<const char*> v;
    for (auto& s : values) v.push_back(s.c_str());
    // PQconnectdbParams reads both arrays up to a null entry.
    keys.push_back(nullptr);
    v.push_back(nullptr);
    conn_ = PQconnectdbParams(keys.data(), v.data(), 1);
    // A connection object is returned even on failure, so its message is read before Close frees
    // it.
    if (PQstatus(conn_) != CONNECTION_OK) {
      Status s = Status::Error(Trimmed(PQerrorMessage(conn_)), "08001");
      Close();
      return s;
    }
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);  // notices are not errors: drop them
    return Status::Ok();
  }

  // The prepared map is cleared because its names exist only in the server session being closed.
  void Close() override {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    prepared_.clear();
  }
  bool IsOpen() const override { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

  // Finds or creates the prepared statement without running it; the cache entry pointer is
  // discarded.
  Status Prepare(const std::string& sql) override {
    const Prepared* p = nullptr;
    return Statement(sql, p);
  }

  Status Execute(const std::string& sql, const std::vector<vcl::Variant>& params, ResultSet& out,
                 const ExecOptions& options) override {
    out.Clear();
    const Prepared* p = nullptr;
    if (Status s = Statement(sql, p); !s) return s;
    // Arrays are sized by the server's parameter count: extra values are ignored and missing ones
    // stay null.
    std::vector<std::string> texts(size_t(p->params));
    std::vector<const char*> values(size_t(p->params), nullptr);
    std::vector<int> lengths(size_t(p->params), 0), formats(size_t(p->params), 0);
    for (size_t i = 0; i < size_t(p->params) && i < params.size(); ++i) {
      const vcl::Variant& v = params[i];
      // A null pointer in values is sent as SQL NULL.
      if (v.IsNull()) continue;
      // Bytes go in binary format (1), so bytea needs no escaping; other values are sent as text
      // (format 0).
      if (auto b = v.get_if<vcl::Bytes>()) {
        texts[i].assign(b->begin(), b->end());
        formats[i] = 1;
      } else {
        texts[i] = ToUtf8(ValueText(v, true));
      }
      // texts is not resized after this loop, so these data() pointers stay valid through
      // PQexecPrepared.
      values[i] = texts[i].data();
      lengths[i] = int(texts[i].size());
    }
    // The final 0 asks for text-format results, which Value parses.
    ResultHolder res(PQexecPrepared(conn_, p->name.c_str(), p->params, values.data(), lengths.data(),
                                    formats.data(), 0));
    return Read(res.r, out, options);
  }

  Status Begin() override { return Exec("BEGIN"); }
  Status Commit() override { return Exec("COMMIT"); }
  Status Rollback() override { return Exec("ROLLBACK"); }
  bool InTransaction() const override {
    if (!conn_) return false;
    PGTransactionStatusType t = PQtransactionStatus(conn_);
    // A failed transaction (INERROR) still counts as open because it must be ended with ROLLBACK.
    return t == PQTRANS_INTRANS || t == PQTRANS_INERROR || t == PQTRANS_ACTIVE;
  }
  // The server backend's process id, or 0 with no connection.
  int64_t SessionId() const override { return conn_ ? PQbackendPID(conn_) : 0; }

 private:
  struct Prepared {
    std::string name;
    int params = 0;
  };

  // Prefers the result's own message and SQLSTATE; with no result or an empty message it uses the
  // connection's last error, and a missing SQLSTATE gives an empty code.
  Status ResultError(PGresult* r) const {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const char* msg = r ? PQresultErrorMessage(r) : nullptr;
    return Status::Error(Trimmed(msg && *msg ? msg : PQerrorMessage(conn_)), state ? state : "");
  }

  Status Exec(const char* sql) {
    if (!conn_) return Status::Error("N\xE3o conectado");
    ResultHolder res(PQexec(conn_, sql));
    return PQresultStatus(res.r) == PGRES_COMMAND_OK ? Status::Ok() : ResultError(res.r);
  }

  Status Statement(const std::string& sql, const Prepared*& out) {
    if (!conn_) return Status::Error("N\xE3o conectado");
    // The key is the caller's text before UTF-8 conversion.
    auto it = prepared_.find(sql);
    if (it != prepared_.end()) {
      out = &it->second;
      return Status::Ok();
    }
    // When full, every prepared statement is dropped at once on the server and locally; pointers
    // handed out earlier become invalid.
    if (prepared_.size() >= kStatementCache) {
      if (Status s = Exec("DEALLOCATE ALL"); !s) return s;
      prepared_.clear();
    }
    Prepared p;
    // counter_ is never reset, not even by Close, so a name is not reused within this object.
    p.name = "velmora_" + std::to_string(++counter_);
    std::string utf8 = ToUtf8(sql);
    {
      ResultHolder res(PQprepare(conn_, p.name.c_str(), utf8.c_str(), 0, nullptr));
      if (PQresultStatus(res.r) != PGRES_COMMAND_OK) return ResultError(res.r);
    }
    // Describing the prepared statement gives the number of $n parameters the server found.
    ResultHolder desc(PQdescribePrepared(conn_, p.name.c_str()));
    if (PQresultStatus(desc.r) != PGRES_COMMAND_OK) return ResultError(desc.r);
    p.params = PQnparams(desc.r);
    // An unordered_map node keeps its address across later inserts, so this pointer lasts until
    // the map is cleared.
    out = &prepared_.emplace(sql, std::move(p)).first->second;
    return Status::Ok();
  }

  Status Read(PGresult* r, ResultSet& out, const ExecOptions& options) {
    ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_COMMAND_OK || st == PGRES_EMPTY_QUERY) {
      const char* n = PQcmdTuples(r);
      // PQcmdTuples gives an empty string for commands without a count, mapped to -1; after an
      // UPDATE of three rows it gives "3", so 3.
      out.rowsAffected = n && *n ? std::atoll(n) : -1;
      return Status::Ok();
    }
    if (st != PGRES_TUPLES_OK) return ResultError(r);
    int columns = PQnfields(r), rows = PQntuples(r);
    // maxRows 0 means no limit; the whole result is still received, and only the first maxRows
    // rows are converted.
    if (options.maxRows && size_t(rows) > options.maxRows) rows = int(options.maxRows);
    out.columns.resize(size_t(columns));
    std::vector<unsigned> oids(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      Column& col = out.columns[size_t(c)];
      col.name = FromUtf8(PQfname(r, c));
      oids[size_t(c)] = PQftype(r, c);
      col.type = TypeOf(oids[size_t(c)]);
      // The type modifier of varchar(n) or char(n) is n + 4, so varchar(30) gives size 30; -1 (no
      // length) gives 0.
      if (oids[size_t(c)] == kVarchar || oids[size_t(c)] == kBpchar) col.size = PQfmod(r, c) > 4 ? PQfmod(r, c) - 4 : 0;
    }
    out.rows.reserve(size_t(rows));
    for (int i = 0; i < rows; ++i) {
      std::vector<vcl::Variant> row(static_cast<size_t>(columns));
      for (int c = 0; c < columns; ++c)
        if (!PQgetisnull(r, i, c))
          row[size_t(c)] = Value(PQgetvalue(r, i, c), size_t(PQgetlength(r, i, c)), oids[size_t(c)], out.columns[size_t(c)].type);
        else
          row[size_t(c)] = vcl::Variant::NullValue();
      out.rows.push_back(std::move(row));
    }
    return Status::Ok();
  }

  // Unlisted OIDs, including text, varchar and bpchar, fall to ftString.
  static vcl::TFieldType TypeOf(unsigned oid) {
    switch (oid) {
      case kBool: return vcl::ftBoolean;
      case kInt8: return vcl::ftLargeint;
      case kInt2: return vcl::ftSmallint;
      case kInt4: case kOid: return vcl::ftInteger;
      case kFloat4: case kFloat8: case kNumeric: return vcl::ftFloat;
      case kDate: return vcl::ftDate;
      case kTime: return vcl::ftTime;
      case kTimestamp: case kTimestamptz: return vcl::ftDateTime;
      case kBytea: return vcl::ftBlob;
      default: return vcl::ftString;
    }
  }

  static vcl::Variant Value(const char* text, size_t length, unsigned oid, vcl::TFieldType type) {
    switch (type) {
      // Text-format booleans arrive as "t" or "f".
      case vcl::ftBoolean: return vcl::Variant(text[0] == 't');
      case vcl::ftSmallint: case vcl::ftInteger: return vcl::Variant(int32_t(std::atol(text)));
      case vcl::ftLargeint: return vcl::Variant(int64_t(std::atoll(text)));
      case vcl::ftFloat: return vcl::Variant(std::strtod(text, nullptr));
      case vcl::ftDate: case vcl::ftTime: case vcl::ftDateTime: {
        std::string s(text, length);
        if (oid == kTimestamptz) {  // the session's own zone: drop the offset
          // In the YYYY-MM-DD hh:mm:ss form the first 19 characters are date and time, so
          // searching from 19 skips the date's hyphens and removes only the offset, keeping any
          // fraction.
          size_t zone = s.find_first_of("+-", 19);
          if (zone != std::string::npos) s.erase(zone);
        }
        return ToColumnType(vcl::Variant(s), type);
      }
      case vcl::ftBlob: {
        size_t n = 0;
        // The bytea text is escaped; PQunescapeBytea allocates the raw bytes, which are copied and
        // then freed with PQfreemem.
        unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &n);
        vcl::Bytes b(raw, raw + n);
        PQfreemem(raw);
        return vcl::Variant(std::move(b));
      }
      // Any other type is read as text and converted from UTF-8.
      default: return vcl::Variant(FromUtf8(std::string_view(text, length)));
    }
  }

  PGconn* conn_ = nullptr;
  // Statement text to its server-side prepared statement; emptied on Close and when it reaches
  // kStatementCache.
  std::unordered_map<std::string, Prepared> prepared_;
  uint64_t counter_ = 0;
};

}  // namespace

std::unique_ptr<Driver> MakePostgresDriver() { return std::make_unique<PostgresDriver>(); }

}  // namespace engines
