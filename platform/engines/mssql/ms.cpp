/*
 * Reads and writes SQL Server-style connect strings for the SQL Server kit connection.
 * ParseConnectString splits "key=value;" items, honouring quotes; SetConnectString caches the last
 * text with its items and applies them to the server, user, password and database; ConnectString
 * rebuilds the text from the current values plus the unrecognised items.
 */
#include "platform/engines/mssql/ms.h"

#include "platform/os/codepage.h"

namespace engines {
namespace {

std::string Quoted(const std::string& value) {
  // Values holding a semicolon or a quote are wrapped in double quotes; others are written bare.
  return value.find_first_of(";\"'") == std::string::npos ? value : "\"" + value + "\"";
}

}  // namespace

TMSConnection::~TMSConnection() = default;

TMSConnection::ConnectItems TMSConnection::ParseConnectString(const std::string& text) {
  ConnectItems items;
  size_t i = 0;
  while (i < text.size()) {
    size_t itemStart = i;
    size_t eq = text.find('=', i);
    size_t semi = text.find(';', i);
    // A segment with no "=" before the next semicolon is skipped, so "foo;Server=x" yields only
    // the server.
    if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {  // no "key=" item here
      i = semi == std::string::npos ? text.size() : semi + 1;
      continue;
    }
    std::string key = os::AsciiUpper(os::Trim(text.substr(i, eq - i)));
    size_t v = eq + 1;
    while (v < text.size() && text[v] == ' ') ++v;
    std::string value;
    // A quoted value runs to the matching quote and is not trimmed, and the item's end is the
    // first semicolon after that quote. Example: "Server=host; Pwd='a;b'; App=x" gives server
    // "host", password "a;b" and other "App=x;".
    if (v < text.size() && (text[v] == '"' || text[v] == '\'')) {
      size_t close = text.find(text[v], v + 1);
      value = text.substr(v + 1, close == std::string::npos ? std::string::npos : close - v - 1);
      semi = close == std::string::npos ? std::string::npos : text.find(';', close);
    } else {
      semi = text.find(';', v);
      value = os::Trim(text.substr(v, semi == std::string::npos ? std::string::npos : semi - v));
    }
    i = semi == std::string::npos ? text.size() : semi + 1;
    if (key == "DATA SOURCE" || key == "SERVER" || key == "ADDRESS" || key == "ADDR" || key == "NETWORK ADDRESS")
      items.server = value;
    else if (key == "USER ID" || key == "UID" || key == "USER")
      items.user = value;
    else if (key == "PASSWORD" || key == "PWD")
      items.password = value;
    else if (key == "INITIAL CATALOG" || key == "DATABASE") {
      items.hasDatabase = true;
      items.database = value;
    } else {
      // Unknown items are kept as written, key included, each ending in a semicolon.
      std::string item = os::Trim(text.substr(itemStart, i - itemStart));
      if (!item.empty() && item.back() != ';') item += ';';
      items.other += item;
    }
  }
  return items;
}

// Server, user and password take the values the text gives (none: empty); the database only when the
// text names one, so a Database set beforehand survives a connect string without it.
void TMSConnection::SetConnectString(const std::string& text) {
  // Only a new text is parsed again; the same text reuses the items already parsed.
  if (!parsed_ || text != parsedText_) {
    parsedItems_ = ParseConnectString(text);
    parsedText_ = text;
    parsed_ = true;
  }
  SetServer(parsedItems_.server);
  SetUsername(parsedItems_.user);
  SetPassword(parsedItems_.password);
  if (parsedItems_.hasDatabase) database_ = parsedItems_.database;
  otherItems_ = parsedItems_.other;
}

std::string TMSConnection::ConnectString() const {
  std::string text;
  auto add = [&](const char* key, const std::string& value) {
    // Empty values are left out, so a connection with no password writes no Password item.
    if (!value.empty()) text += std::string(key) + "=" + Quoted(value) + ";";
  };
  add("Data Source", Server());
  add("User ID", Username());
  add("Password", Password());
  add("Initial Catalog", database_);
  return text + otherItems_;
}

}  // namespace engines
