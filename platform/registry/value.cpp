/*
 * Converts registry values between their stored bytes and the text and numbers callers use. Text
 * goes from Windows-1252 through os::AnsiToWide to UTF-16 code units, each written low byte first.
 * Numbers are written and read byte by byte in little-endian order, and type names are matched
 * against a seven-entry table.
 */
#include "platform/registry/value.h"

#include <array>
#include <cstdio>
#include <utility>

#include "platform/os/codepage.h"

namespace reg {
namespace {

constexpr std::array<std::pair<ValueType, const char*>, 7> kNames = {{
    {ValueType::None, "REG_NONE"},
    {ValueType::String, "REG_SZ"},
    {ValueType::ExpandString, "REG_EXPAND_SZ"},
    {ValueType::Binary, "REG_BINARY"},
    {ValueType::Dword, "REG_DWORD"},
    {ValueType::MultiString, "REG_MULTI_SZ"},
    {ValueType::Qword, "REG_QWORD"},
}};

// Low byte first: 0x12345678 with size 4 gives bytes 78 56 34 12.
std::string LittleEndian(uint64_t number, int size) {
  std::string out;
  for (int i = 0; i < size; ++i) out += char((number >> (8 * i)) & 0xFF);
  return out;
}

uint64_t FromLittleEndian(std::string_view bytes) {
  uint64_t n = 0;
  // Walks from the last byte down, so bytes 78 56 34 12 rebuild 0x12345678.
  for (size_t i = bytes.size(); i-- > 0;) n = (n << 8) | static_cast<unsigned char>(bytes[i]);
  return n;
}

// One NUL is appended before conversion, so "ab" becomes the six bytes 61 00 62 00 00 00.
std::string TextBytes(std::string_view ansi) { return WideToBytes(os::AnsiToWide(ansi) + u'\0'); }

}  // namespace

std::string TypeName(ValueType type) {
  for (const auto& [t, name] : kNames)
    if (t == type) return name;
  char buffer[32];
  // A type without a name, such as 5, gives "REG_0x5".
  std::snprintf(buffer, sizeof buffer, "REG_0x%X", static_cast<unsigned>(type));
  return buffer;
}

std::optional<ValueType> TypeFromName(std::string_view name) {
  // Only the table's names are recognised, so "reg_sz" gives String while "REG_0x5" gives nothing.
  std::string upper = os::AsciiUpper(name);
  for (const auto& [t, n] : kNames)
    if (upper == n) return t;
  return std::nullopt;
}

std::string WideToBytes(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size() * 2);
  for (char16_t c : wide) {
    out += char(c & 0xFF);
    out += char(c >> 8);
  }
  return out;
}

std::u16string BytesToWide(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out += char16_t(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
  return out;
}

Value Value::String(std::string_view ansi) { return {ValueType::String, TextBytes(ansi)}; }
Value Value::ExpandString(std::string_view ansi) { return {ValueType::ExpandString, TextBytes(ansi)}; }
Value Value::Dword(uint32_t number) { return {ValueType::Dword, LittleEndian(number, 4)}; }
Value Value::Qword(uint64_t number) { return {ValueType::Qword, LittleEndian(number, 8)}; }
Value Value::Binary(std::string_view bytes) { return {ValueType::Binary, std::string(bytes)}; }

Value Value::MultiString(const std::vector<std::string>& ansi) {
  std::u16string wide;
  for (const std::string& item : ansi) wide += os::AnsiToWide(item) + u'\0';
  // The extra NUL closes the list: {"a", "b"} becomes a\0b\0\0, and an empty list becomes a single
  // NUL.
  wide += u'\0';
  return {ValueType::MultiString, WideToBytes(wide)};
}

std::u16string Value::Wide() const {
  std::u16string wide = BytesToWide(data);
  return wide.substr(0, wide.find(u'\0'));
}

std::string Value::Text() const { return os::WideToAnsi(Wide()); }

std::vector<std::string> Value::Items() const {
  std::u16string wide = BytesToWide(data);
  std::vector<std::string> items;
  size_t begin = 0;
  while (begin < wide.size()) {
    size_t end = wide.find(u'\0', begin);
    if (end == std::u16string::npos) end = wide.size();
    // An empty item counts only when more units follow it. Tracing a\0\0b\0\0 gives the items "a",
    // "" and "b", and then the empty item at the last unit stops the loop. Data without a closing
    // NUL still yields its last item.
    if (end == begin && end + 1 >= wide.size()) break;  // the list's closing NUL
    items.push_back(os::WideToAnsi(std::u16string_view(wide).substr(begin, end - begin)));
    begin = end + 1;
  }
  return items;
}

std::optional<uint32_t> Value::AsDword() const {
  if (data.size() != 4) return std::nullopt;
  return uint32_t(FromLittleEndian(data));
}

std::optional<uint64_t> Value::AsQword() const {
  if (data.size() != 8) return std::nullopt;
  return FromLittleEndian(data);
}

}  // namespace reg
