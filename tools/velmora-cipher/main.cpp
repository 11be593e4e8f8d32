// velmora-cipher: encrypts or decrypts one line of text with the site's cipher key (so IT staff can
// store an encrypted StringConex), and makes new key files.
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/codepage.h"
#include "platform/registry/registry.h"
#include "platform/vcl/exception.h"
#include "siteconfig/Srv_Registro.h"
#include "siteconfig/criptografa.h"
#include "tools/velmora-cipher/key_file.h"

namespace {

const char* const kUsage = R"(Uso: velmora-cipher encrypt|decrypt [--key-file ARQUIVO] [--registry ARQUIVO]
     velmora-cipher new-key ARQUIVO [--force]

encrypt  lê uma linha de texto da entrada padrão e escreve o texto criptografado
decrypt  lê uma linha de texto criptografado e escreve o texto original
new-key  grava um novo arquivo de chave (255 caracteres ASCII imprimíveis aleatórios, modo 0600)

  --key-file ARQUIVO   o arquivo de chave; sem ele, o do site: o valor CipherKeyFile da chave
                       WebSrv (relativo ao arquivo de registro), senão $VELMORA_CIPHER_KEY_FILE,
                       senão cipher.key ao lado do arquivo de registro
  --registry ARQUIVO   o arquivo de registro em vez de $VELMORA_REGISTRY (/etc/velmora/registry.reg)
  --force              new-key: substitui um arquivo existente

O texto vem da entrada padrão, nunca da linha de comando; a quebra de linha final é descartada. O
texto é UTF-8 no terminal e Windows-1252 quando criptografado, como no registro.
Saída: 0 sucesso, 1 falha, 2 erro de uso.

Exemplo:
  velmora-cipher encrypt <<< 'Data Source=sqlite:/srv/velmora/velmora.db' |
    xargs -I{} velmora-reg add 'HKLM\Software\VELMORA\Sistemas Integrados Velmora\WebSrv' /v StringConex /d {} /f
)";

struct Options {
  std::string operation, keyFile, registryFile, newKeyFile;
  bool force = false;
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "velmora-cipher: %s (veja velmora-cipher --help)\n", message.c_str());
  return 2;
}

// Parses the arguments; an error text when they are not valid.
std::optional<std::string> Parse(const std::vector<std::string>& args, Options& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) -> bool {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return !into.empty();
    };
    if (a == "--key-file") {
      if (!value(o.keyFile)) return "--key-file pede um arquivo";
    } else if (a == "--registry") {
      if (!value(o.registryFile)) return "--registry pede um arquivo";
    } else if (a == "--force") {
      o.force = true;
    } else if (!a.empty() && a[0] == '-') {
      return "opção desconhecida: " + a;
    } else if (o.operation.empty()) {
      o.operation = a;
    } else if (o.operation == "new-key" && o.newKeyFile.empty()) {
      o.newKeyFile = a;
    } else {
      return "argumento a mais: " + a;
    }
  }
  if (o.operation != "encrypt" && o.operation != "decrypt" && o.operation != "new-key")
    return o.operation.empty() ? "falta a operação" : "operação desconhecida: " + o.operation;
  if (o.operation == "new-key" && o.newKeyFile.empty()) return "new-key pede o arquivo a gravar";
  if (o.operation == "new-key" && (!o.keyFile.empty() || !o.registryFile.empty()))
    return "new-key não usa --key-file nem --registry";
  if (o.operation != "new-key" && o.force) return "--force serve só a new-key";
  return std::nullopt;
}

// Key material and plain texts are wiped from memory when they go out of scope.
struct Wiped {
  std::string text;
  ~Wiped() { ::explicit_bzero(text.data(), text.size()); }
};

// The site's key file, as the server modules find it.
std::string SiteKeyFile(const Options& o) {
  reg::Registry registry = o.registryFile.empty() ? reg::Registry() : reg::Registry(o.registryFile);
  reg::Result<reg::Key> key = registry.Open(reg::Root::LocalMachine, siteconfig::kWebSrvKey, reg::Access::Read);
  std::string value = key ? key->ReadString(siteconfig::kCipherKeyFileValue) : std::string();
  return siteconfig::CipherKeyFileFor(value, registry.file());
}

// One line of standard input without its line break: on a terminal the line typed; otherwise the
// whole input, which must not hold another line break.
std::string ReadLine() {
  std::string text;
  if (::isatty(STDIN_FILENO)) std::getline(std::cin, text);
  else text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.find_first_of("\r\n") != std::string::npos)
    throw vcl::Exception(os::Utf8ToAnsi("a entrada deve ter uma linha só"));
  return text;
}

int Run(const Options& o) {
  if (o.operation == "new-key") {
    Wiped key{velmora_cipher::RandomKeyConstant()};
    velmora_cipher::WriteKeyFile(o.newKeyFile, key.text, o.force);
    return 0;
  }
  Wiped key{criptografa::KeyConstantFromFile(o.keyFile.empty() ? SiteKeyFile(o) : o.keyFile)};
  const criptografa::Cipher cipher(key.text);
  Wiped line{ReadLine()};
  // A text the servers' code page cannot hold would be stored changed for good ("?" in its place):
  // refused, and so is a text that is not UTF-8.
  if (o.operation == "encrypt" && Wiped{os::AnsiToUtf8(Wiped{os::Utf8ToAnsi(line.text)}.text)}.text != line.text)
    throw vcl::Exception(os::Utf8ToAnsi("a entrada tem caracteres fora do Windows-1252 (ou não é UTF-8); "
                                        "o texto não foi criptografado"));
  Wiped result{o.operation == "encrypt" ? cipher.EncryptText(Wiped{os::Utf8ToAnsi(line.text)}.text)
                                        : os::AnsiToUtf8(Wiped{cipher.DecryptText(line.text)}.text)};
  if (std::fwrite(result.text.data(), 1, result.text.size(), stdout) != result.text.size() ||
      std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0)
    throw vcl::Exception(os::Utf8ToAnsi("não foi possível escrever a saída"));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  Options options;
  if (std::optional<std::string> error = Parse(args, options)) return UsageError(*error);
  try {
    return Run(options);
  } catch (const vcl::Exception& e) {
    // Messages name files and problems, never a key or a text.
    std::fprintf(stderr, "velmora-cipher: %s\n", os::AnsiToUtf8(e.what()).c_str());
    return 1;
  }
}
