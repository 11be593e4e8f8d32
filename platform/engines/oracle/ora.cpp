/*
 * Parses and builds the Oracle-style "user/password@datasource" connect string, splitting it into
 * the inherited username, password and server properties and joining them back in the same form.
 */
#include "platform/engines/oracle/ora.h"

namespace engines {

TOraSession::~TOraSession() = default;

// "user/password@datasource"; a password holding "@" or "/" is written in double quotes.
void TOraSession::SetConnectString(const std::string& text) {
  std::string user, password, server;
  size_t i = text.find_first_of("/@");
  user = text.substr(0, i);
  if (i != std::string::npos && text[i] == '/') {
    ++i;
    // A quoted password runs to the next double quote; with no closing quote it takes the rest of
    // the text and no server is read.
    if (i < text.size() && text[i] == '"') {
      size_t close = text.find('"', i + 1);
      password = text.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
      i = close == std::string::npos ? text.size() : close + 1;
    } else {
      size_t at = text.find('@', i);
      password = text.substr(i, at == std::string::npos ? std::string::npos : at - i);
      i = at;
    }
  }
  // For scott/"a@b"@db, i ends after the closing quote on '@', so the password is a@b and the
  // server is db.
  if (i != std::string::npos && i < text.size() && text[i] == '@') server = text.substr(i + 1);
  SetUsername(user);
  SetPassword(password);
  SetServer(server);
}

std::string TOraSession::ConnectString() const {
  std::string text = Username();
  if (!Password().empty())
    text += "/" + (Password().find_first_of("@/") != std::string::npos ? "\"" + Password() + "\"" : Password());
  if (!Server().empty()) text += "@" + Server();
  return text;
}

}  // namespace engines
