/*
 * EngineOf picks the engine from the trimmed data-source text, ignoring case, by prefix first and
 * then by file extension. OpenDataSource makes that engine's driver and opens it; an unknown
 * source or a failed open yields the null driver, with the status saying why. WithoutPassword
 * strips passwords from the text before it appears in messages: URIs lose the password of their
 * user part and password= query items, and other text goes through WithoutPasswordItems.
 */
#include "platform/engines/driver/datasource.h"

#include <cctype>

#include "platform/engines/postgres/pg_driver.h"
#include "platform/engines/sqlite/sqlite_driver.h"
#include "platform/os/codepage.h"

namespace engines {
namespace {

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && os::AsciiUpper(s.substr(s.size() - suffix.size())) == os::AsciiUpper(suffix);
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && os::AsciiUpper(s.substr(0, prefix.size())) == os::AsciiUpper(prefix);
}

// Removes "key=value" items whose key is a password key. Items end at ";" when the text uses ";",
// else at a blank (libpq's key=value form); values may be quoted with ', " or {}.
std::string WithoutPasswordItems(const std::string& text) {
  // The form is chosen once for the whole text: "Driver=X;PWD=s;Database=d" becomes
  // "Driver=X;Database=d".
  const bool semicolons = text.find(';') != std::string::npos;
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    // The item's key runs to "=" (or to the separator: then it is not an item).
    size_t j = i;
    while (j < text.size() && text[j] != '=' && text[j] != (semicolons ? ';' : ' ')) ++j;
    // Text with no "=" before the separator is copied as it stands, together with its separator.
    if (j >= text.size() || text[j] != '=') {
      out.append(text, start, j + (j < text.size() ? 1 : 0) - start);
      i = j + 1;
      continue;
    }
    std::string key = os::AsciiUpper(os::Trim(text.substr(i, j - i)));
    size_t v = j + 1;
    while (v < text.size() && text[v] == ' ') ++v;
    size_t end = v;
    // A quoted value runs to its closing character, so separators inside the quotes do not end the
    // item; an unclosed quote runs to the end.
    if (end < text.size() && (text[end] == '\'' || text[end] == '"' || text[end] == '{')) {
      char close = text[end] == '{' ? '}' : text[end];
      end = text.find(close, end + 1);
      end = end == std::string::npos ? text.size() : end + 1;
    }
    while (end < text.size() && text[end] != (semicolons ? ';' : ' ')) ++end;
    // The separator belongs to the item, so dropping an item drops its separator too.
    size_t next = end < text.size() ? end + 1 : end;
    if (key != "PASSWORD" && key != "PWD") out.append(text, start, next - start);
    i = next;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

EngineKind EngineOf(const std::string& dataSource, std::string* target) {
  std::string s = os::Trim(dataSource);
  if (StartsWithNoCase(s, "sqlite:")) {
    // "sqlite:/tmp/a.db" gives the path "/tmp/a.db".
    if (target) *target = s.substr(7);
    return EngineKind::SQLite;
  }
  if (StartsWithNoCase(s, "postgresql://") || StartsWithNoCase(s, "postgres://")) {
    if (target) *target = s;
    return EngineKind::PostgreSQL;
  }
  if (EndsWith(s, ".db") || EndsWith(s, ".sqlite") || EndsWith(s, ".sqlite3")) {
    if (target) *target = s;
    return EngineKind::SQLite;
  }
  return EngineKind::None;
}

std::unique_ptr<Driver> OpenDataSource(const std::string& dataSource, const std::string& user,
                                       const std::string& password, const std::string& database, Status& status) {
  std::string target;
  std::unique_ptr<Driver> driver;
  switch (EngineOf(dataSource, &target)) {
    case EngineKind::SQLite: driver = MakeSqliteDriver(); break;
    case EngineKind::PostgreSQL: driver = MakePostgresDriver(); break;
    case EngineKind::None:
      status = Status::Error("Fonte de dados desconhecida: '" + WithoutPassword(dataSource) + "'");
      return MakeNullDriver();
  }
  status = driver->Open(ConnectOptions{target, user, password, database});
  // The caller always gets a driver; the one that failed to open is discarded.
  if (!status) return MakeNullDriver();
  return driver;
}

std::string WithoutPassword(const std::string& text) {
  size_t scheme = text.find("://");
  if (scheme == std::string::npos) return WithoutPasswordItems(text);
  std::string out = text;
  // user:password@ in the authority part
  size_t authority = scheme + 3;
  size_t authorityEnd = out.find_first_of("/?", authority);
  if (authorityEnd == std::string::npos) authorityEnd = out.size();
  size_t at = out.rfind('@', authorityEnd);
  if (at != std::string::npos && at >= authority) {
    size_t colon = out.find(':', authority);
    if (colon != std::string::npos && colon < at) out.erase(colon, at - colon);
  }
  // password=... in the query part
  size_t query = out.find('?');
  if (query != std::string::npos) {
    std::string items = out.substr(query + 1), kept;
    size_t i = 0;
    // Empty items are dropped, and keys are compared ignoring case: "?sslmode=require&password=x"
    // keeps "?sslmode=require".
    while (i <= items.size()) {
      size_t amp = items.find('&', i);
      if (amp == std::string::npos) amp = items.size();
      std::string item = items.substr(i, amp - i);
      std::string key = os::AsciiUpper(item.substr(0, item.find('=')));
      if (!item.empty() && key != "PASSWORD") kept += (kept.empty() ? "" : "&") + item;
      i = amp + 1;
    }
    // When every item is dropped, the "?" goes too.
    out = out.substr(0, query) + (kept.empty() ? "" : "?" + kept);
  }
  return out;
}

}  // namespace engines
