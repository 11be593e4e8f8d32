// A registry value: its type and its data bytes as the registry holds them. Text is UTF-16LE with a
// terminating NUL (a multi-string ends with an extra NUL), numbers are little-endian. Holding the bytes
// keeps text that Windows-1252 cannot show intact through import and export; the accessors convert
// to and from the single-byte text the rest of the system uses.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reg {

// The registry's type numbers; any other number is kept as it came (hex(N) in a file).
enum class ValueType : uint32_t {
  None = 0,
  String = 1,        // REG_SZ
  ExpandString = 2,  // REG_EXPAND_SZ
  Binary = 3,        // REG_BINARY
  Dword = 4,         // REG_DWORD
  MultiString = 7,   // REG_MULTI_SZ
  Qword = 11,        // REG_QWORD
};

// "REG_SZ", "REG_DWORD", ...; "REG_0x%X" for a number without a name.
std::string TypeName(ValueType type);
// The inverse for the named types (ASCII case ignored); nothing for an unknown name.
std::optional<ValueType> TypeFromName(std::string_view name);

struct Value {
  ValueType type = ValueType::None;
  std::string data;

  static Value String(std::string_view ansi);
  static Value ExpandString(std::string_view ansi);
  static Value Dword(uint32_t number);
  static Value Qword(uint64_t number);
  static Value Binary(std::string_view bytes);
  static Value MultiString(const std::vector<std::string>& ansi);
  static Value Raw(ValueType type, std::string_view bytes) { return {type, std::string(bytes)}; }

  bool IsText() const { return type == ValueType::String || type == ValueType::ExpandString; }
  // The text up to the first NUL, as Windows-1252 (characters it lacks become "?"); for any type.
  std::string Text() const;
  std::u16string Wide() const;
  // The items of a multi-string (empty items inside kept, the terminating empty item dropped).
  std::vector<std::string> Items() const;
  // The number, when the data has exactly the size of one (4 or 8 bytes).
  std::optional<uint32_t> AsDword() const;
  std::optional<uint64_t> AsQword() const;

  friend bool operator==(const Value&, const Value&) = default;
};

// Bytes of UTF-16LE text, and back (an odd last byte is dropped).
std::string WideToBytes(std::u16string_view wide);
std::u16string BytesToWide(std::string_view bytes);

}  // namespace reg
