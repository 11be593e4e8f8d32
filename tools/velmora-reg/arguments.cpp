/*
 * Turns velmora-reg's command-line words into a Command, or into a one-line usage error in
 * Portuguese. ParseArguments first takes out --help and --registry, then picks the operation from
 * the Operations() table by its lowercased name. It splits the remaining words into that
 * operation's "/" options and its positional arguments, checks their counts and repeats, and maps
 * the options onto Command fields. The key goes through reg::ParseKeyName, and for add the /t, /d
 * and /s options go through ValueFromArguments, which uses ParseDword, ParseUnsigned,
 * ParseHexBytes and SplitItems. Names, string data, separators and keys bound for the registry are
 * converted from UTF-8 with os::Utf8ToAnsi.
 */
#include "tools/velmora-reg/arguments.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/os/codepage.h"
#include "platform/registry/registry.h"

namespace velmora_reg {
namespace {

// The "/" options of each operation; `takesValue` options consume the next argument.
struct OptionForm {
  const char* name;
  bool takesValue;
};

// One row per operation: the lowercase name the first word must match, and the exact number of
// positional arguments it needs.
struct OperationForm {
  const char* name;
  Operation operation;
  size_t positionals;  // KEY, FILE or KEY FILE
  std::vector<OptionForm> options;
};

// Built once on first call. The same spelling can differ by operation: /s takes a value for add
// (the separator) but is a bare flag for query (recursion), and import accepts no options at all.
const std::array<OperationForm, 5>& Operations() {
  static const std::array<OperationForm, 5> operations = {{
      {"query", Operation::Query, 1, {{"/v", true}, {"/ve", false}, {"/s", false}}},
      {"add", Operation::Add, 1, {{"/v", true}, {"/ve", false}, {"/t", true}, {"/s", true}, {"/d", true}, {"/f", false}}},
      {"delete", Operation::Delete, 1, {{"/v", true}, {"/ve", false}, {"/va", false}, {"/f", false}}},
      {"import", Operation::Import, 1, {}},
      {"export", Operation::Export, 2, {{"/y", false}}},
  }};
  return operations;
}

// Lowers ASCII letters only, so "QUERY" and "/V" match the table while other bytes, such as UTF-8
// sequences, pass through unchanged.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Decimal, or hexadecimal after "0x"; empty text is 0. Up to `max`.
std::optional<uint64_t> ParseUnsigned(std::string_view text, uint64_t max) {
  int base = 10;
  // The prefix counts only when digits follow it, so a bare "0x" stays base 10 and fails on the
  // 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint64_t n = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                                : -1;
    // Checks before multiplying that n * base + d cannot pass max. With max 0xFF and text "100" in
    // hex: after "10" n is 16, and the next digit gives (255 - 0) / 16 = 15 < 16, so the text is
    // refused.
    if (d < 0 || n > (max - uint64_t(d)) / uint64_t(base)) return std::nullopt;
    n = n * uint64_t(base) + uint64_t(d);
  }
  return n;
}

// A REG_DWORD also takes a negative decimal, stored as its 32-bit two's complement.
std::optional<uint32_t> ParseDword(std::string_view text) {
  if (!text.empty() && text[0] == '-') {
    // The magnitude may reach 2^31, so "-2147483648" is accepted and gives 0x80000000, while
    // "-2147483649" is refused. Hex works too: "-0x10" gives 0xFFFFFFF0.
    std::optional<uint64_t> magnitude = ParseUnsigned(text.substr(1), uint64_t(INT32_MAX) + 1);
    // A lone "-" would reach ParseUnsigned as empty text and read as 0, so it is refused here.
    if (!magnitude || text.size() == 1) return std::nullopt;
    // Unsigned negation yields the two's complement without signed overflow: "-1" becomes
    // 0xFFFFFFFF.
    return uint32_t(0 - uint32_t(*magnitude));
  }
  // An empty /d reaches this point and is stored as 0.
  std::optional<uint64_t> n = ParseUnsigned(text, UINT32_MAX);
  return n ? std::optional<uint32_t>(uint32_t(*n)) : std::nullopt;
}

std::optional<std::string> ParseHexBytes(std::string_view text) {
  // Each byte takes exactly two digits, so "0A1" is refused. Empty text yields no bytes.
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    // Prefixing "0x" makes ParseUnsigned read the pair as hex. "DEAD" gives the bytes 0xDE and
    // 0xAD.
    std::optional<uint64_t> b = ParseUnsigned("0x" + std::string(text.substr(i, 2)), 0xFF);
    if (!b) return std::nullopt;
    bytes += char(*b);
  }
  return bytes;
}

std::vector<std::string> SplitItems(const std::string& text, const std::optional<std::string>& separator) {
  std::vector<std::string> items;
  // Empty data gives no items at all, not a single empty item.
  if (text.empty()) return items;
  // The default separator is the two-character text backslash-zero, not a NUL byte.
  std::string sep = separator ? *separator : std::string("\\0");
  size_t begin = 0;
  while (true) {
    size_t end = text.find(sep, begin);
    // On the last pass end is npos, and substr clamps to the rest of the text. "a\0b" gives "a"
    // and "b", while "a\0" gives "a" and an empty item.
    items.push_back(text.substr(begin, end - begin));
    if (end == std::string::npos) break;
    begin = end + sep.size();
  }
  return items;
}

// The /t, /d and /s of "add" as a value; the error text otherwise.
std::optional<reg::Value> ValueFromArguments(const std::optional<std::string>& typeName, const std::string& data,
                                             const std::optional<std::string>& separator, std::string& error) {
  // Without /t the data is stored as REG_SZ.
  reg::ValueType type = reg::ValueType::String;
  if (typeName) {
    std::optional<reg::ValueType> named = reg::TypeFromName(*typeName);
    if (!named || *named == reg::ValueType::None) {
      error = "tipo desconhecido \"" + *typeName + "\" (REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_QWORD, REG_BINARY ou REG_MULTI_SZ)";
      return std::nullopt;
    }
    type = *named;
  }
  // The size is taken after the caller's Utf8ToAnsi conversion, so a separator counts as one
  // character only if it converts to a single byte.
  if (separator && (type != reg::ValueType::MultiString || separator->size() != 1)) {
    error = "/s aceita um único caractere e só com REG_MULTI_SZ";
    return std::nullopt;
  }
  // Only the text types use the converted data; the numeric and binary cases parse the raw
  // argument.
  std::string ansi = os::Utf8ToAnsi(data);
  switch (type) {
    case reg::ValueType::String: return reg::Value::String(ansi);
    case reg::ValueType::ExpandString: return reg::Value::ExpandString(ansi);
    case reg::ValueType::MultiString: return reg::Value::MultiString(SplitItems(ansi, separator));
    case reg::ValueType::Dword:
      if (std::optional<uint32_t> n = ParseDword(data)) return reg::Value::Dword(*n);
      error = "número REG_DWORD inválido \"" + data + "\"";
      return std::nullopt;
    case reg::ValueType::Qword:
      if (std::optional<uint64_t> n = ParseUnsigned(data, UINT64_MAX)) return reg::Value::Qword(*n);
      error = "número REG_QWORD inválido \"" + data + "\"";
      return std::nullopt;
    // Every other named type, REG_BINARY included, is read as pairs of hex digits.
    default:
      if (std::optional<std::string> bytes = ParseHexBytes(data)) return reg::Value::Binary(*bytes);
      error = "dado REG_BINARY inválido \"" + data + "\" (pares de dígitos hexadecimais)";
      return std::nullopt;
  }
}

// A failed parse carries neither a command nor the help flag.
Parsed Error(std::string text) { return Parsed{std::nullopt, false, std::move(text)}; }

}  // namespace

Parsed ParseArguments(const std::vector<std::string>& args) {
  std::string registryFile = reg::DefaultRegistryFile();
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Words are scanned in order, so "--bad --help" reports the unknown option instead of showing
    // help.
    if (a == "--help" || a == "-h" || a == "/?" || a == "-?") return Parsed{std::nullopt, true, {}};
    if (a == "--registry") {
      if (++i == args.size()) return Error("--registry precisa de um arquivo");
      registryFile = args[i];
    } else if (a.rfind("--registry=", 0) == 0) {
      // This keeps the text after the 11 characters of "--registry="; an empty file name is
      // refused below.
      registryFile = a.substr(11);
    } else if (a.rfind("--", 0) == 0) {
      return Error("opção desconhecida \"" + a + "\"");
    } else {
      rest.push_back(a);
    }
  }
  if (registryFile.empty()) return Error("--registry precisa de um arquivo");
  if (rest.empty()) return Error("falta a operação (query, add, delete, import ou export)");
  const OperationForm* form = nullptr;
  for (const OperationForm& s : Operations())
    if (Lower(rest[0]) == s.name) form = &s;
  if (!form) return Error("operação desconhecida \"" + rest[0] + "\"");

  Command command;
  command.operation = form->operation;
  command.registryFile = registryFile;
  std::vector<std::string> positionals;
  std::vector<std::pair<std::string, std::string>> options;  // name, argument
  // Options are matched lowercased, while positionals keep the spelling the user typed.
  for (size_t i = 1; i < rest.size(); ++i) {
    std::string lower = Lower(rest[i]);
    const OptionForm* option = nullptr;
    for (const OptionForm& o : form->options)
      if (lower == o.name) option = &o;
    if (!option) {  // anything else, "/tmp/file.reg" included, is a key or a file
      positionals.push_back(rest[i]);
      continue;
    }
    // Repeats are compared lowercased, so "/v a /V b" counts as a repeat.
    for (const auto& [name, value] : options)
      if (name == lower) return Error("opção " + lower + " repetida");
    // The next word is taken as the value even when it looks like an option: "/v /f" names a value
    // "/f".
    if (option->takesValue && i + 1 == rest.size()) return Error("a opção " + lower + " precisa de um argumento");
    options.emplace_back(lower, option->takesValue ? rest[++i] : std::string());
  }
  // The count must match exactly. Two keys for query give "argumento a mais" with the second key.
  if (positionals.size() != form->positionals)
    return Error(positionals.size() < form->positionals ? std::string("faltam argumentos para ") + form->name
                                                         : "argumento a mais \"" + positionals.back() + "\"");

  std::optional<std::string> typeName, data, separator;
  // Options are applied in command-line order; giving both /v and /ve is refused on the second
  // one.
  for (const auto& [name, value] : options) {
    if (name == "/v" || name == "/ve") {
      if (command.value) return Error("use só uma de /v e /ve");
      command.value = name == "/ve" ? std::string() : os::Utf8ToAnsi(value);
    }
    if (name == "/va") command.allValues = true;
    if (name == "/s" && form->operation == Operation::Query) command.recursive = true;
    if (name == "/s" && form->operation == Operation::Add) separator = os::Utf8ToAnsi(value);
    if (name == "/t") typeName = value;
    if (name == "/d") data = value;
    if (name == "/f" || name == "/y") command.force = true;
  }
  // Only delete offers /va, and it cannot be combined with a value name.
  if (command.allValues && command.value) return Error("use só uma de /v, /ve e /va");

  // Import's single positional is a file, not a key, so no key is parsed for it.
  if (form->operation == Operation::Import) {
    command.file = positionals[0];
  } else {
    reg::Result<reg::KeyName> key = reg::ParseKeyName(os::Utf8ToAnsi(positionals[0]));
    // When the text before the first backslash is a known root, the parser's own message about the
    // path is shown; otherwise the generic message lists the accepted roots.
    if (!key && reg::RootFromName(os::Utf8ToAnsi(positionals[0].substr(0, positionals[0].find('\\')))))
      return Error(os::AnsiToUtf8(key.status().message()));  // the root is right: say what is wrong below it
    if (!key) return Error("chave inválida \"" + positionals[0] + "\" (comece por HKLM, HKEY_LOCAL_MACHINE, HKCR ou HKEY_CLASSES_ROOT)");
    command.key = std::move(key).value();
    if (form->operation == Operation::Export) command.file = positionals[1];
  }
  // A bare "add KEY" leaves data empty, and Add then only creates the key.
  if (form->operation == Operation::Add && (command.value || typeName || data || separator)) {
    if (!command.value) command.value = std::string();  // data without a name sets the default value
    std::string error;
    // A missing /d is empty data: REG_SZ "", REG_DWORD 0, or empty REG_BINARY.
    command.data = ValueFromArguments(typeName, data.value_or(""), separator, error);
    if (!command.data) return Error(error);
  }
  return Parsed{std::move(command), false, {}};
}

std::string UsageText() {
  return R"(Uso: velmora-reg OPERAÇÃO [ARGUMENTOS] [--registry ARQUIVO]

Consulta e altera o registro do sistema (o arquivo $VELMORA_REGISTRY, padrão
/etc/velmora/registry.reg), como o reg.exe.

  velmora-reg query CHAVE [/v NOME | /ve] [/s]
  velmora-reg add CHAVE [/v NOME | /ve] [/t TIPO] [/s SEPARADOR] [/d DADO] [/f]
  velmora-reg delete CHAVE [/v NOME | /ve | /va] [/f]
  velmora-reg import ARQUIVO
  velmora-reg export CHAVE ARQUIVO [/y]

  CHAVE       raiz e caminho: HKLM\Software\..., HKEY_LOCAL_MACHINE\..., HKCR\...
              ou HKEY_CLASSES_ROOT\...
  /v NOME     o valor NOME; /ve o valor padrão (sem nome); /va todos os valores
  /s          query: inclui as subchaves; add: separador de REG_MULTI_SZ (padrão "\0")
  /t TIPO     REG_SZ (padrão), REG_EXPAND_SZ, REG_DWORD, REG_QWORD, REG_BINARY, REG_MULTI_SZ
  /d DADO     texto; número decimal ou 0x hexadecimal; bytes como pares hexadecimais
  /f, /y      substitui ou exclui sem perguntar
  --registry ARQUIVO   usa esse arquivo de registro em vez de $VELMORA_REGISTRY

Sem /f (ou /y), a confirmação é pedida no terminal; fora de um terminal, a operação é recusada.
A exportação grava o formato do regedit (versão 5.00, UTF-16LE).
Saída: 0 sucesso, 1 falha da operação, 2 erro de uso.

Exemplo:
  velmora-reg add "HKLM\Software\VELMORA\Sistemas Integrados Velmora\WebSrv" /v Pooling /t REG_DWORD /d 1 /f
  velmora-reg query "HKLM\Software\VELMORA\Sistemas Integrados Velmora\WebSrv" /v Pooling
)";
}

}  // namespace velmora_reg
