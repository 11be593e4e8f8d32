// Writing .reg files in version 5.00 format. Text is composed as UTF-8 and converted at the end.
#include <cstdio>

#include "platform/os/codepage.h"
#include "platform/registry/regfile.h"

namespace reg {
namespace {

// Hex data lines wrap before this column, with a "\" at the end and two blanks on the next line.
constexpr size_t kWrapColumn = 77;

// Only backslash and double quote get a backslash in front; every other byte passes through, so
// a\b becomes a\\b.
std::string Escaped(std::string_view utf8) {
  std::string out;
  for (char c : utf8) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Text that a quoted "..." holds exactly: UTF-16 with one final NUL and no line break or NUL inside.
std::optional<std::u16string> QuotableText(const Value& value) {
  // A text needs an even byte count of at least 2 so it can hold its final NUL. For example, "ab"
  // stored as the 6 bytes a,0,b,0,0,0 is written as "ab", while odd or unterminated data falls
  // back to hex(1).
  if (value.data.size() < 2 || value.data.size() % 2 != 0) return std::nullopt;
  std::u16string wide = BytesToWide(value.data);
  if (wide.back() != u'\0') return std::nullopt;
  wide.pop_back();
  if (wide.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string::npos) return std::nullopt;
  return wide;
}

class Writer {
 public:
  explicit Writer(FileEncoding encoding) : encoding_(encoding) { text_ = "Windows Registry Editor Version 5.00\n"; }

  // With section false the key writes no header and no values, but it still recurses, so its
  // subkeys get sections with full names.
  void Key(const std::string& fullName, const KeyNode& key, bool section) {
    if (section) {
      text_ += "\n[" + os::AnsiToUtf8(fullName) + "]\n";
      for (const NamedValue& v : key.values) ValueLine(v);
    }
    for (const KeyNode& sub : key.subkeys) Key(fullName + '\\' + sub.name, sub, true);
  }

  std::string Finish() {
    text_ += '\n';
    if (encoding_ == FileEncoding::Utf8) return std::move(text_);
    std::string crlf;
    // Leaves room for the CR added before each LF, guessing one line per 16 bytes.
    crlf.reserve(text_.size() + text_.size() / 16);
    for (char c : text_) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    return "\xFF\xFE" + WideToBytes(os::Utf8ToWide(crlf));
  }

 private:
  void ValueLine(const NamedValue& v) {
    std::string line = v.name.empty() ? "@=" : "\"" + Escaped(os::AnsiToUtf8(v.name)) + "\"=";
    const Value& value = v.value;
    if (value.type == ValueType::String) {
      if (std::optional<std::u16string> text = QuotableText(value)) {
        text_ += line + "\"" + Escaped(os::WideToUtf8(*text)) + "\"\n";
        return;
      }
    }
    // DWORD data that AsDword rejects falls through to the hex(N) form below.
    if (value.type == ValueType::Dword && value.AsDword()) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "dword:%08x", *value.AsDword());
      text_ += line + buffer + "\n";
      return;
    }
    if (value.type == ValueType::Binary) {
      line += "hex:";
    } else {
      char buffer[24];
      // Other types print their number in hex, so type 7 writes "hex(7):".
      std::snprintf(buffer, sizeof buffer, "hex(%x):", static_cast<unsigned>(value.type));
      line += buffer;
    }
    HexLines(line, value.data);
  }

  void HexLines(std::string line, const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); ++i) {
      unsigned char b = bytes[i];
      bool last = i + 1 == bytes.size();
      // Each byte takes two digits and a comma, the last byte no comma. A line that would pass
      // column 77 is closed with "\" first, so a continuation line starting with two blanks holds
      // 25 bytes: 2 + 25×3 = 77.
      if (line.size() + (last ? 2 : 3) > kWrapColumn) {
        text_ += line + "\\\n";
        line = "  ";
      }
      line += kDigits[b >> 4];
      line += kDigits[b & 15];
      if (!last) line += ',';
    }
    text_ += line + "\n";
  }

  FileEncoding encoding_;
  std::string text_;
};

}  // namespace

std::string FormatTree(const Tree& tree, FileEncoding encoding) {
  Writer writer(encoding);
  for (const KeyNode& root : tree.roots) writer.Key(root.name, root, !root.values.empty());
  return writer.Finish();
}

std::string FormatKey(Root root, const std::vector<std::string>& levels, const KeyNode& key, FileEncoding encoding) {
  Writer writer(encoding);
  // A root (no levels) gets its own section only when it holds values, as in FormatTree; its
  // subkeys are written either way.
  writer.Key(FullKeyName(root, levels), key, !levels.empty() || !key.values.empty());
  return writer.Finish();
}

}  // namespace reg
