// Reading .reg files: decoding the bytes to UTF-8, then parsing sections and value lines.
#include <algorithm>
#include <cctype>

#include "platform/os/codepage.h"
#include "platform/registry/messages.h"
#include "platform/registry/regfile.h"

namespace reg {
namespace {

constexpr std::string_view kVersion5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kVersion4 = "REGEDIT4";

// Counts the continuation bytes a lead byte announces (110xxxxx one, 1110xxxx two, 11110xxx three)
// and checks that each is 10xxxxxx. A stray continuation byte, or a sequence cut off at the end,
// makes the whole text invalid.
bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char b = text[i];
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= text.size()) return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The file's text as UTF-8, whatever it was stored in: a view of the bytes themselves when they
// already are UTF-8 (the registry's own file, however big, is not copied), else `converted`.
std::string_view DecodeToUtf8(std::string_view bytes, std::string& converted) {
  // A UTF-16LE BOM wins; the bytes after it are widened and re-encoded into `converted`.
  if (StartsWith(bytes, "\xFF\xFE")) return converted = os::WideToUtf8(BytesToWide(bytes.substr(2)));
  // Without a BOM, a first byte that is not NUL followed by a NUL is taken as UTF-16LE, the way
  // "W\0" starts a regedit export. A REGEDIT4 header means the bytes are Windows-1252.
  if (StartsWith(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
  else if (bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0) return converted = os::WideToUtf8(BytesToWide(bytes));
  else if (StartsWith(bytes, kVersion4)) return converted = os::AnsiToUtf8(bytes);
  // Text that is not valid UTF-8 is read as Windows-1252, even after a UTF-8 BOM.
  if (!IsValidUtf8(bytes)) return converted = os::AnsiToUtf8(bytes);
  return bytes;
}

// Strips blanks and tabs at both ends and CR at the end, so CR LF lines read like LF lines.
std::string_view TrimView(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses 1 to maxDigits hexadecimal digits that make up the whole text.
std::optional<uint64_t> ParseHexNumber(std::string_view text, size_t maxDigits) {
  // The digit limit bounds the result: 8 digits fit a dword, 2 fit a byte; "" and "1g" both fail.
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  uint64_t n = 0;
  for (char c : text) {
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    n = n * 16 + uint64_t(d);
  }
  return n;
}

class Parser {
 public:
  Parser(std::string_view text, std::string_view path) : text_(text), path_(path) {}

  // Blank lines may come before the header, which must match one of the two forms exactly after
  // trimming. REGEDIT4 turns on Windows-1252 handling of text hex data.
  Result<std::vector<RegSection>> Run() {
    std::optional<std::string_view> header = NextLine();
    while (header && TrimView(*header).empty()) header = NextLine();
    std::string_view first = header ? TrimView(*header) : std::string_view();
    if (first == kVersion4)
      ansiText_ = true;
    else if (first != kVersion5)
      return Fail("cabeçalho ausente (\"Windows Registry Editor Version 5.00\" ou \"REGEDIT4\")");
    while (std::optional<std::string_view> raw = NextLine()) {
      std::string_view line = TrimView(*raw);
      // Blank and ';' comment lines are skipped. The first failing line ends the parse with its
      // status, so no sections come back.
      if (line.empty() || line.front() == ';') continue;
      Status status = line.front() == '[' ? Section(line) : ValueLine(line);
      if (!status) return status;
    }
    return std::move(sections_);
  }

 private:
  // Splits at LF only and counts lines, so a failure names the last line read; after "\"
  // continuations that is the value's last line.
  std::optional<std::string_view> NextLine() {
    if (pos_ >= text_.size()) return std::nullopt;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    ++line_;
    return line;
  }

  Status Fail(std::string_view why) const { return Status(RegError::BadFormat, msg::BadFile(path_, line_, why)); }

  Status Section(std::string_view line) {
    // The last "]" ends the name and any text after it is ignored; index 1 skips the "[".
    size_t close = line.rfind(']');
    if (close == std::string_view::npos) return Fail("falta \"]\" no nome da chave");
    std::string_view inside = line.substr(1, close - 1);
    RegSection section;
    if (!inside.empty() && inside.front() == '-') {
      section.removeKey = true;
      inside.remove_prefix(1);
    }
    // The root is checked on the UTF-8 text, before the whole name is converted to Windows-1252
    // and parsed. An invalid name is reported as too deep only when it has more backslashes than
    // kMaxKeyDepth.
    if (!RootFromName(inside.substr(0, inside.find('\\')))) return Fail("raiz do registro não suportada");
    Result<KeyName> name = ParseKeyName(os::Utf8ToAnsi(inside));
    if (!name)
      return Fail(name.status().code() == RegError::InvalidArgument &&
                          std::count(inside.begin(), inside.end(), '\\') > std::ptrdiff_t(kMaxKeyDepth)
                      ? "chave com mais de " + std::to_string(kMaxKeyDepth) + " níveis"
                      : std::string("nome de chave inválido"));
    // Removing a bare root is refused, while a bare root as a plain section is allowed.
    if (section.removeKey && name->levels.empty()) return Fail("a raiz do registro não pode ser excluída");
    section.root = name->root;
    section.levels = std::move(name->levels);
    sections_.push_back(std::move(section));
    return {};
  }

  // A quoted text at the start of `rest`, with \\ and \" escapes; `rest` moves past it.
  std::optional<std::string> Quoted(std::string_view& rest) {
    std::string out;
    for (size_t i = 1; i < rest.size(); ++i) {
      char c = rest[i];
      if (c == '"') {
        rest.remove_prefix(i + 1);
        return out;
      }
      if (c == '\\' && i + 1 < rest.size() && (rest[i + 1] == '\\' || rest[i + 1] == '"')) c = rest[++i];
      out += c;
    }
    return std::nullopt;
  }

  Status ValueLine(std::string_view line) {
    if (sections_.empty()) return Fail("valor fora de uma seção [chave]");
    std::string name;
    std::string_view rest = line;
    if (rest.front() == '@') {
      rest.remove_prefix(1);
    } else if (rest.front() == '"') {
      std::optional<std::string> quoted = Quoted(rest);
      if (!quoted) return Fail("nome de valor sem aspas de fechamento");
      name = os::Utf8ToAnsi(*quoted);
    } else {
      return Fail("linha não reconhecida");
    }
    rest = TrimView(rest);
    if (rest.empty() || rest.front() != '=') return Fail("falta \"=\" depois do nome do valor");
    rest = TrimView(rest.substr(1));
    std::optional<Value> value;
    // "=-" leaves the value empty, which ApplySections turns into a removal.
    if (rest != "-") {
      Result<Value> data = Data(rest);
      if (!data) return data.status();
      value = std::move(data).value();
    }
    RegSection& section = sections_.back();
    // Values under a [-KEY] section are still parsed, so their syntax is checked, but they are not
    // kept.
    if (!section.removeKey) section.values.emplace_back(std::move(name), std::move(value));
    return {};
  }

  Result<Value> Data(std::string_view rest) {
    if (rest.empty()) return Fail("valor sem dado");
    if (rest.front() == '"') {
      std::optional<std::string> text = Quoted(rest);
      if (!text) return Fail("texto sem aspas de fechamento");
      if (!TrimView(rest).empty()) return Fail("texto a mais depois das aspas");
      // Stored as UTF-16LE with a terminating NUL, the layout QuotableText reads back when
      // writing.
      return Value{ValueType::String, WideToBytes(os::Utf8ToWide(*text) + u'\0')};
    }
    std::string lower;
    // Only the first 12 characters are lowered, enough to match "dword:" and "hex" in any case
    // while leaving the data as written.
    for (char c : rest.substr(0, 12)) lower += char(std::tolower(static_cast<unsigned char>(c)));
    if (StartsWith(lower, "dword:")) {
      std::optional<uint64_t> n = ParseHexNumber(TrimView(rest.substr(6)), 8);
      if (!n) return Fail("número dword inválido");
      // Up to 8 hex digits with blanks around them, so "dword: ffffffff" gives 4294967295.
      return Value::Dword(uint32_t(*n));
    }
    if (!StartsWith(lower, "hex")) return Fail("dado de valor não reconhecido");
    ValueType type = ValueType::Binary;
    rest.remove_prefix(3);
    if (!rest.empty() && rest.front() == '(') {
      size_t close = rest.find(')');
      // Without ")" the type text is empty and fails. "hex(7)" gives type 7, and more than 8
      // digits fail.
      std::optional<uint64_t> n = ParseHexNumber(rest.substr(1, close == std::string_view::npos ? 0 : close - 1), 8);
      if (!n) return Fail("tipo hex(N) inválido");
      type = ValueType(uint32_t(*n));
      rest.remove_prefix(close + 1);
    }
    if (rest.empty() || rest.front() != ':') return Fail("falta \":\" depois de hex");
    Result<std::string> bytes = HexBytes(rest.substr(1));
    if (!bytes) return bytes.status();
    // In a REGEDIT4 file, text types hold single-byte Windows-1252 bytes, widened here to the
    // UTF-16LE form that version 5.00 stores.
    if (ansiText_ && (type == ValueType::String || type == ValueType::ExpandString || type == ValueType::MultiString))
      return Value{type, WideToBytes(os::AnsiToWide(bytes.value()))};
    return Value{type, std::move(bytes).value()};
  }

  // Comma-separated bytes; a line ending in "\" continues on the next one.
  Result<std::string> HexBytes(std::string_view first) {
    // Continuation lines are trimmed and appended before splitting, so a byte list may break after
    // any comma.
    std::string joined(TrimView(first));
    while (!joined.empty() && joined.back() == '\\') {
      joined.pop_back();
      std::optional<std::string_view> next = NextLine();
      if (!next) return Fail("continuação \"\\\" no fim do arquivo");
      joined += TrimView(*next);
    }
    std::string bytes;
    std::string_view rest = joined;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view token = TrimView(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      if (token.empty() && rest.empty()) break;  // a trailing comma
      // Each token has one or two digits, so "0" and "00" both give a NUL byte; an empty token
      // inside, as in "ab,,cd", fails.
      std::optional<uint64_t> b = ParseHexNumber(token, 2);
      if (!b) return Fail("byte hexadecimal inválido");
      bytes += char(*b);
    }
    return bytes;
  }

  std::string_view text_;
  std::string_view path_;
  size_t pos_ = 0;
  int line_ = 0;
  bool ansiText_ = false;
  std::vector<RegSection> sections_;
};

}  // namespace

Result<std::vector<RegSection>> ParseRegFile(std::string_view bytes, std::string_view path) {
  std::string converted;
  // `converted` lives through the whole parse because DecodeToUtf8 may return a view into it. The
  // sections own their strings, so nothing points into it afterwards.
  return Parser(DecodeToUtf8(bytes, converted), path).Run();
}

}  // namespace reg
