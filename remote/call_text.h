// Text as velmora-call handles it: the command line's UTF-8 to and from the UTF-16 of OLE strings,
// and the caller identity argument a late-bound caller may send ahead of a method's arguments.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace velmora_call {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// The identity argument: marker «#» (basic) or «$» (with an operator), the address's four octets as
// characters, host (15), application (10), then operator (12) and database entry key (5), each cut or
// padded with blanks. `fields` holds ADDR, HOST, APP and optionally OPER and DB.
std::u16string IdentityArgument(const std::vector<std::string>& fields);

}  // namespace velmora_call
