/*
 * Reads and writes the caller-identity argument. ParseMarked checks the three-character marker and
 * keeps up to 50 following characters as single-byte text. The accessors cut fixed 1-based fields
 * from that text, and MakeIdentityArgument builds the same layout from fields. A '#' in the marker
 * means Basic; '$' means Operator, or OperatorAndDatabase when exactly 46 characters follow.
 */
#include "frame/caller_identity.h"

#include <cstdlib>

#include "platform/os/codepage.h"

namespace frame {
namespace {

constexpr size_t kMaxIdentity = 50;

std::string Field(const std::string& text, size_t from1, size_t length) {
  // from1 is 1-based; a start past the end gives an empty field, and a short tail is returned as
  // it stands.
  size_t start = from1 - 1;
  return start >= text.size() ? std::string() : text.substr(start, length);
}

// The text of a string argument, by value or by reference; false when it is no string.
bool ArgumentText(const VARIANT& arg, std::u16string& text) {
  // VT_TYPEMASK drops the BYREF bit, so both plain and by-reference strings pass this test.
  if ((arg.vt & VT_TYPEMASK) != VT_BSTR) return false;
  if (arg.vt & VT_BYREF) {
    text = arg.pbstrVal ? BstrText(*arg.pbstrVal) : std::u16string();
  } else {
    text = BstrText(arg.bstrVal);
  }
  return true;
}

bool ParseMarked(const VARIANT& arg, CallerIdentity& identity) {
  std::u16string text;
  if (!ArgumentText(arg, text) || text.size() < 3) return false;
  if (text[0] != u'\u00AB' || text[2] != u'\u00BB' || (text[1] != u'#' && text[1] != u'$')) return false;
  std::u16string body = text.substr(3, kMaxIdentity);
  identity.text = os::WideToAnsi(body);
  if (text[1] == u'#') identity.kind = IdentityKind::Basic;
  else identity.kind = identity.text.size() == 46 ? IdentityKind::OperatorAndDatabase : IdentityKind::Operator;
  return true;
}

std::string Fit(const std::string& value, size_t width) {
  std::string out = value.substr(0, width);
  out.resize(width, ' ');
  return out;
}

}  // namespace

std::string CallerIdentity::RemoteAddr() const {
  std::string out;
  for (size_t i = 0; i < 4; ++i) {
    if (i) out += '.';
    out += std::to_string(i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
  }
  return out;
}

std::string CallerIdentity::RemoteHost() const { return Field(text, 5, 15); }
std::string CallerIdentity::RemoteAppl() const { return Field(text, 20, 10); }
std::string CallerIdentity::RemoteOper() const { return HasOperator() ? Field(text, 30, 12) : std::string(); }
std::string CallerIdentity::DatabaseKey() const {
  return kind == IdentityKind::OperatorAndDatabase ? Field(text, 42, 5) : std::string();
}

CallerIdentity DetectIdentity(DISPPARAMS& params) {
  CallerIdentity identity;
  if (!params.rgvarg) return identity;
  // DISPPARAMS stores arguments in reverse, so the last element is the first argument. Lowering
  // cArgs hides the identity (and the argument ahead of it) from the dispatch.
  if (params.cArgs >= 2 && ParseMarked(params.rgvarg[params.cArgs - 2], identity)) {
    params.cArgs -= 2;
  } else if (params.cArgs >= 1 && ParseMarked(params.rgvarg[params.cArgs - 1], identity)) {
    params.cArgs -= 1;
  } else {
    identity = CallerIdentity{};
  }
  return identity;
}

std::u16string MakeIdentityArgument(const std::string& addr, const std::string& host, const std::string& appl,
                                    const std::string* oper, const std::string* database) {
  std::string octets;
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t dot = addr.find('.', start);
    std::string part = addr.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // Each octet keeps its low byte: "300" becomes 44.
    octets += char(std::atoi(part.c_str()) & 0xFF);
    if (dot == std::string::npos) {
      // An address with fewer than four parts is padded with zero bytes: "192.168.1" gives 192,
      // 168, 1, 0.
      octets.resize(4, '\0');
      break;
    }
    start = dot + 1;
  }
  std::string body = octets.substr(0, 4) + Fit(host, 15) + Fit(appl, 10);
  std::u16string marker = u"\u00AB#\u00BB";
  if (oper) {
    marker = u"\u00AB$\u00BB";
    body += Fit(*oper, 12);
    // A database is written only together with an operator; without one it is ignored.
    if (database) body += Fit(*database, 5);
  }
  return marker + os::AnsiToWide(body);
}

}  // namespace frame
