// One entry, one line: every log writer passes the values it puts into a line through here, so a
// value holding a line break (a forged entry) or a tab cannot change the shape of the log.
// A control byte (0x00-0x1F and 0x7F) becomes "\x" and its two upper-case hex digits: CR is "\x0D",
// LF "\x0A", tab "\x09". Every other byte stays as it is, the backslash included, so ordinary text
// (Windows paths among it) is written byte for byte.
#pragma once
#include <string>
#include <string_view>

namespace os {

std::string EscapeControlBytes(std::string_view text);

}  // namespace os
