/*
 * Implements the kit Driver over ODBC. Open connects with a driver connect string; every statement
 * goes through Statement, which prepares it once and keeps its handle in a cache keyed by the
 * exact SQL text. Execute binds the parameter values into Bound storage, runs the statement and
 * Read copies rows into a ResultSet, converting each column by its field type in Value.
 * Transactions switch autocommit off in Begin and back on in End.
 */
#include "platform/engines/odbc/odbc_driver.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <unordered_map>

#include "platform/os/codepage.h"
#include "platform/vcl/datetime.h"

namespace engines {
namespace {

// Most statement handles kept at once; reaching this many frees the whole cache.
constexpr size_t kStatementCache = 32;

std::u16string Wide(const std::string& ansi) { return os::AnsiToWide(ansi); }
// Hands the UTF-16 buffer to the ODBC wide-character calls as SQLWCHAR, whose width must match
// char16_t for this to hold.
SQLWCHAR* W(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

// The diagnostic records of a handle, joined by line ends, with the first SQLSTATE.
Status Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string message, state;
  // Record numbers start at 1 and the loop stops at the first record SQLGetDiagRecW cannot return.
  for (SQLSMALLINT i = 1;; ++i) {
    SQLWCHAR sqlState[6] = {};
    SQLWCHAR text[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(type, handle, i, sqlState, &native, text, SQLSMALLINT(std::size(text)), &length);
    if (!SQL_SUCCEEDED(rc)) break;
    std::u16string msg(reinterpret_cast<const char16_t*>(text));
    if (!message.empty()) message += "\r\n";
    message += os::WideToAnsi(msg);
    // Only the first record's SQLSTATE is kept, though every message is joined.
    if (state.empty()) state = os::WideToAnsi(reinterpret_cast<const char16_t*>(sqlState));
  }
  if (message.empty()) message = "Erro ODBC";
  return Status::Error(message, state);
}

vcl::TFieldType TypeOf(SQLSMALLINT type) {
  switch (type) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_WCHAR: case SQL_WVARCHAR: return vcl::ftString;
    case SQL_LONGVARCHAR: case SQL_WLONGVARCHAR: return vcl::ftMemo;
    case SQL_TINYINT: case SQL_SMALLINT: return vcl::ftSmallint;
    case SQL_INTEGER: return vcl::ftInteger;
    case SQL_BIGINT: return vcl::ftLargeint;
    case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE: return vcl::ftFloat;
    case SQL_NUMERIC: case SQL_DECIMAL: return vcl::ftBCD;
    case SQL_BIT: return vcl::ftBoolean;
    case SQL_TYPE_DATE: case SQL_DATE: return vcl::ftDate;
    case SQL_TYPE_TIME: case SQL_TIME: return vcl::ftTime;
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP: return vcl::ftDateTime;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return vcl::ftBlob;
    case SQL_GUID: return vcl::ftGuid;
    // Types not listed are read as wide text.
    default: return vcl::ftString;
  }
}

// One bound parameter's storage, kept alive until the statement has run.
struct Bound {
  // SQLBindParameter keeps pointers into these members, which the driver reads at SQLExecute, so
  // each Bound must stay in place until then.
  std::u16string text;
  vcl::Bytes bytes;
  int64_t integer = 0;
  double real = 0;
  SQL_TIMESTAMP_STRUCT stamp{};
  SQLLEN indicator = 0;
};

class OdbcDriver final : public Driver {
 public:
  ~OdbcDriver() override { Close(); }
  std::string Name() const override { return "odbc"; }
  // Only transactions and the prepared-statement cache are reported as supported.
  bool Supports(Feature f) const override { return f == Feature::Transactions || f == Feature::PreparedCache; }
  MarkerStyle Markers() const override { return MarkerStyle::Question; }
  // The session id and current time expressions are plain SQL NULL, as SessionId is always 0 here.
  std::string SessionIdSql() const override { return "NULL"; }
  std::string NowSql() const override { return "NULL"; }

  Status Open(const ConnectOptions& options) override {
    // Closing first frees any earlier handles, so Open can be called on an open driver.
    Close();
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    // The ODBC version is set on the environment before the connection handle is allocated from
    // it.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    std::u16string text = Wide(options.target);
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    SQLRETURN rc = SQLDriverConnectW(dbc_, nullptr, W(text), SQLSMALLINT(text.size()), out, SQLSMALLINT(std::size(out)),
                                     &outLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      // Diagnostics are read before Close frees the connection handle they belong to.
      Status s = Diagnostics(SQL_HANDLE_DBC, dbc_);
      Close();
      return s;
    }
    connected_ = true;
    return Status::Ok();
  }

  void Close() override {
    // Statement handles are freed before the disconnect that would invalidate them.
    for (auto& [sql, stmt] : cache_) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    cache_.clear();
    if (connected_) {
      // A transaction still open at close is rolled back rather than left to the driver.
      if (inTransaction_) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
      SQLDisconnect(dbc_);
    }
    if (dbc_) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    // With the handles reset, a second Close finds nothing to free or disconnect.
    dbc_ = env_ = nullptr;
    connected_ = inTransaction_ = false;
  }
  bool IsOpen() const override { return connected_; }

  Status Prepare(const std::string& sql) override {
    SQLHSTMT stmt = nullptr;
    SQLSMALLINT params = 0;
    // Preparing only checks the statement and leaves its handle in the cache for a later Execute
    // of the same text.
    return Statement(sql, stmt, params);
  }

  Status Execute(const std::string& sql, const std::vector<vcl::Variant>& params, ResultSet& out,
                 const ExecOptions& options) override {
    out.Clear();
    SQLHSTMT stmt = nullptr;
    SQLSMALLINT count = 0;
    if (Status s = Statement(sql, stmt, count); !s) return s;
    // The vector is sized once and never grows, so the addresses bound below stay valid until
    // SQLExecute.
    std::vector<Bound> bound(static_cast<size_t>(count));
    for (SQLSMALLINT i = 0; i < count; ++i) {
      vcl::Variant none = vcl::Variant::NullValue();
      // Markers beyond the values given are bound as NULL; values beyond the markers are ignored.
      const vcl::Variant& v = size_t(i) < params.size() ? params[size_t(i)] : none;
      if (SQLRETURN rc = Bind(stmt, SQLUSMALLINT(i + 1), v, bound[size_t(i)]); !SQL_SUCCEEDED(rc)) {
        Status s = Diagnostics(SQL_HANDLE_STMT, stmt);
        // Unbinding keeps the cached handle from holding pointers into storage that is about to
        // go.
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        return s;
      }
    }
    SQLRETURN rc = SQLExecute(stmt);
    Status status = Status::Ok();
    // SQL_NO_DATA, as from an update touching no rows, counts as success and goes on to Read.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      status = Diagnostics(SQL_HANDLE_STMT, stmt);
    } else {
      status = Read(stmt, out, options);
    }
    // Closing the cursor and resetting the parameters leaves the cached handle ready for its next
    // run.
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    return status;
  }

  Status Begin() override {
    if (!connected_) return Status::Error("N\xE3o conectado");
    // ODBC has no begin call: turning autocommit off starts the transaction.
    if (!SQL_SUCCEEDED(SQLSetConnectAttrW(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
      return Diagnostics(SQL_HANDLE_DBC, dbc_);
    inTransaction_ = true;
    return Status::Ok();
  }
  Status Commit() override { return End(SQL_COMMIT); }
  Status Rollback() override { return End(SQL_ROLLBACK); }
  bool InTransaction() const override { return inTransaction_; }
  int64_t SessionId() const override { return 0; }

 private:
  Status End(SQLSMALLINT completion) {
    if (!connected_) return Status::Error("N\xE3o conectado");
    Status s = Status::Ok();
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, completion))) s = Diagnostics(SQL_HANDLE_DBC, dbc_);
    // Autocommit is restored and the flag cleared even when the commit or rollback failed.
    SQLSetConnectAttrW(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    inTransaction_ = false;
    return s;
  }

  Status Statement(const std::string& sql, SQLHSTMT& stmt, SQLSMALLINT& params) {
    if (!connected_) return Status::Error("N\xE3o conectado");
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
      // The cache is emptied wholesale, not by age: the 33rd distinct text frees all 32 handles
      // before it is prepared.
      if (cache_.size() >= kStatementCache) {
        for (auto& [s, h] : cache_) SQLFreeHandle(SQL_HANDLE_STMT, h);
        cache_.clear();
      }
      SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
      std::u16string text = Wide(sql);
      if (!SQL_SUCCEEDED(SQLPrepareW(stmt, W(text), SQLINTEGER(text.size())))) {
        Status s = Diagnostics(SQL_HANDLE_STMT, stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return s;
      }
      it = cache_.emplace(sql, stmt).first;
    }
    stmt = it->second;
    params = 0;
    // If the parameter count cannot be read, the statement is run with no parameters bound.
    if (!SQL_SUCCEEDED(SQLNumParams(stmt, &params))) params = 0;
    return Status::Ok();
  }

  static SQLRETURN Bind(SQLHSTMT stmt, SQLUSMALLINT n, const vcl::Variant& v, Bound& b) {
    using K = vcl::Variant::Kind;
    switch (v.kind()) {
      case K::Unassigned: case K::Null:
        b.indicator = SQL_NULL_DATA;
        // A null is bound as wide text with the SQL_NULL_DATA indicator, so no buffer is needed.
        return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, nullptr, 0, &b.indicator);
      case K::Boolean: case K::Integer: case K::Int64:
        b.integer = v.AsInt64();
        // Booleans and every integer width are sent as a 64-bit integer.
        return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &b.integer, 0, nullptr);
      case K::Double: case K::Currency:
        b.real = v.AsDouble();
        return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &b.real, 0, nullptr);
      case K::DateTime: {
        os::LocalTime t = vcl::DecodeDateTime(*v.get_if<vcl::DateTime>());
        b.stamp = SQL_TIMESTAMP_STRUCT{SQLSMALLINT(t.year), SQLUSMALLINT(t.month), SQLUSMALLINT(t.day), SQLUSMALLINT(t.hour),
                                       SQLUSMALLINT(t.minute), SQLUSMALLINT(t.second), SQLUINTEGER(t.millisecond * 1000000)};
        // Column size 23 with 3 digits fits "yyyy-mm-dd hh:mm:ss.fff", that is millisecond
        // precision.
        return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &b.stamp, 0,
                                nullptr);
      }
      case K::Bytes:
        b.bytes = *v.get_if<vcl::Bytes>();
        b.indicator = SQLLEN(b.bytes.size());
        // The column size is at least 1, so an empty value still binds; the indicator carries the
        // true length of 0.
        return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, std::max<SQLULEN>(b.bytes.size(), 1),
                                0, b.bytes.data(), SQLLEN(b.bytes.size()), &b.indicator);
      default:
        b.text = v.AsWideString();
        // The indicator is in bytes while the column size is in characters: "abc" gives size 3 and
        // indicator 6.
        b.indicator = SQLLEN(b.text.size() * sizeof(char16_t));
        return SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, std::max<SQLULEN>(b.text.size(), 1), 0,
                                W(b.text), b.indicator, &b.indicator);
    }
  }

  Status Read(SQLHSTMT stmt, ResultSet& out, const ExecOptions& options) {
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    // Without result columns the statement's row count is reported, staying -1 when SQLRowCount
    // gives none.
    if (columns == 0) {
      SQLLEN n = -1;
      SQLRowCount(stmt, &n);
      out.rowsAffected = n;
      return Status::Ok();
    }
    std::vector<SQLSMALLINT> types(static_cast<size_t>(columns));
    out.columns.resize(size_t(columns));
    for (SQLSMALLINT c = 0; c < columns; ++c) {
      SQLWCHAR name[256] = {};
      SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      SQLDescribeColW(stmt, SQLUSMALLINT(c + 1), name, SQLSMALLINT(std::size(name)), &nameLength, &type, &size, &digits,
                      &nullable);
      Column& col = out.columns[size_t(c)];
      col.name = os::WideToAnsi(reinterpret_cast<const char16_t*>(name));
      col.type = TypeOf(type);
      // A size is kept only for string columns under 65536 characters; longer ones and other types
      // get 0.
      col.size = col.type == vcl::ftString && size < 65536 ? int(size) : 0;
      types[size_t(c)] = type;
    }
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
      // The limit is checked after a fetch, so reaching maxRows discards one fetched row and
      // stops.
      if (options.maxRows && out.rows.size() >= options.maxRows) break;
      std::vector<vcl::Variant> row(static_cast<size_t>(columns));
      for (SQLSMALLINT c = 0; c < columns; ++c) {
        Status s = Value(stmt, SQLUSMALLINT(c + 1), out.columns[size_t(c)].type, row[size_t(c)]);
        // A value that cannot be read ends the read with the rows gathered so far left in out.
        if (!s) return s;
      }
      out.rows.push_back(std::move(row));
    }
    // A limit stop is never reported as an error, whatever the last fetch returned.
    if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc) && !(options.maxRows && out.rows.size() >= options.maxRows))
      return Diagnostics(SQL_HANDLE_STMT, stmt);
    return Status::Ok();
  }

  static Status Value(SQLHSTMT stmt, SQLUSMALLINT c, vcl::TFieldType type, vcl::Variant& out) {
    SQLLEN indicator = 0;
    switch (type) {
      case vcl::ftSmallint: case vcl::ftInteger: case vcl::ftLargeint: case vcl::ftBoolean: {
        int64_t v = 0;
        if (!SQL_SUCCEEDED(SQLGetData(stmt, c, SQL_C_SBIGINT, &v, 0, &indicator))) break;
        if (indicator == SQL_NULL_DATA) out = vcl::Variant::NullValue();
        else if (type == vcl::ftBoolean) out = vcl::Variant(v != 0);
        else if (type == vcl::ftLargeint) out = vcl::Variant(v);
        else out = vcl::Variant(int32_t(v));
        return Status::Ok();
      }
      // Numeric and decimal columns arrive as doubles, so they carry double precision only.
      case vcl::ftFloat: case vcl::ftBCD: {
        double v = 0;
        if (!SQL_SUCCEEDED(SQLGetData(stmt, c, SQL_C_DOUBLE, &v, 0, &indicator))) break;
        out = indicator == SQL_NULL_DATA ? vcl::Variant::NullValue() : vcl::Variant(v);
        return Status::Ok();
      }
      case vcl::ftDate: case vcl::ftTime: case vcl::ftDateTime: {
        SQL_TIMESTAMP_STRUCT t{};
        if (!SQL_SUCCEEDED(SQLGetData(stmt, c, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &indicator))) break;
        if (indicator == SQL_NULL_DATA) {
          out = vcl::Variant::NullValue();
        } else {
          // The nanosecond fraction is cut to milliseconds: 123456789 becomes 123.
          os::LocalTime lt{t.year, t.month, t.day, t.hour, t.minute, t.second, int(t.fraction / 1000000)};
          out = vcl::Variant(vcl::EncodeDateTime(lt));
        }
        return Status::Ok();
      }
      case vcl::ftBlob: {
        vcl::Bytes all;
        unsigned char buf[4096];
        SQLRETURN rc;
        while ((rc = SQLGetData(stmt, c, SQL_C_BINARY, buf, sizeof buf, &indicator)) != SQL_NO_DATA) {
          if (!SQL_SUCCEEDED(rc)) return Diagnostics(SQL_HANDLE_STMT, stmt);
          if (indicator == SQL_NULL_DATA) {
            out = vcl::Variant::NullValue();
            return Status::Ok();
          }
          // Each call returns the next chunk; the indicator holds the remaining length or
          // SQL_NO_TOTAL, and any value larger than the buffer means the buffer was filled. A
          // 10000-byte value arrives as 4096, 4096 and 1808 bytes.
          size_t got = indicator == SQL_NO_TOTAL || size_t(indicator) > sizeof buf ? sizeof buf : size_t(indicator);
          all.insert(all.end(), buf, buf + got);
          // SQL_SUCCESS marks the last chunk; SQL_SUCCESS_WITH_INFO means more remains.
          if (rc == SQL_SUCCESS) break;
        }
        out = vcl::Variant(std::move(all));
        return Status::Ok();
      }
      default: {
        std::u16string all;
        char16_t buf[2048];
        SQLRETURN rc;
        while ((rc = SQLGetData(stmt, c, SQL_C_WCHAR, buf, sizeof buf, &indicator)) != SQL_NO_DATA) {
          if (!SQL_SUCCEEDED(rc)) return Diagnostics(SQL_HANDLE_STMT, stmt);
          if (indicator == SQL_NULL_DATA) {
            out = vcl::Variant::NullValue();
            return Status::Ok();
          }
          // One character is held back for the terminator the driver writes, so a full chunk
          // yields 2047 characters.
          size_t room = sizeof buf / sizeof(char16_t) - 1;
          size_t got = indicator == SQL_NO_TOTAL || size_t(indicator) / sizeof(char16_t) > room ? room
                                                                                                 : size_t(indicator) / sizeof(char16_t);
          all.append(buf, got);
          if (rc == SQL_SUCCESS) break;
        }
        out = vcl::Variant(os::WideToAnsi(all));
        return Status::Ok();
      }
    }
    // Reached only when SQLGetData failed for a numeric or date column.
    return Diagnostics(SQL_HANDLE_STMT, stmt);
  }

  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  bool connected_ = false, inTransaction_ = false;
  std::unordered_map<std::string, SQLHSTMT> cache_;
};

}  // namespace

// The only way out of this file to the driver, which lives in an unnamed namespace.
std::unique_ptr<Driver> MakeOdbcDriver() { return std::make_unique<OdbcDriver>(); }

}  // namespace engines
