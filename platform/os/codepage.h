// Text conversion between the automation layer's wide strings (UTF-16), the host's single-byte code
// page (Windows-1252) and UTF-8 (command lines, terminals). Characters that Windows-1252 cannot hold
// become "?".
#pragma once
#include <string>
#include <string_view>

namespace os {

// Single-byte (Windows-1252) text is held in std::string throughout the system.
std::string WideToAnsi(std::u16string_view wide);
std::u16string AnsiToWide(std::string_view ansi);
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);
std::u16string Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::u16string_view wide);

// ASCII-only case mapping ("a"-"z" and "A"-"Z"); other bytes stay as they are.
std::string AsciiUpper(std::string_view text);
// Case-insensitive comparison that also folds the accented letters of Windows-1252.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);
// The text with its case folded as SameTextIgnoringCase folds it: two texts it calls the same give
// the same result, so the result can key a hash map of names.
std::string FoldedCase(std::string_view text);
// Leading and trailing blanks and control characters removed.
std::string Trim(std::string_view text);

}  // namespace os
