/*
 * Builds the registry's error texts, one function for each kind of failure, from the name, path,
 * number or errno the caller passes. Fixed phrases go through Utf8ToAnsi, and names and paths are
 * inserted inside single quotes.
 */
#include "platform/registry/messages.h"

#include <cstring>

#include "platform/os/codepage.h"

namespace reg::msg {
namespace {
// The texts below are written in UTF-8 in this source and handed out in Windows-1252.
std::string Ansi(std::string_view utf8) { return os::Utf8ToAnsi(utf8); }
// The text is inserted as given, with no conversion and no escaping of quotes inside it.
std::string Quoted(std::string_view ansi) { return "'" + std::string(ansi) + "'"; }
}  // namespace

std::string InvalidType(std::string_view valueName) { return Ansi("Tipo de dado inválido para ") + Quoted(valueName); }
std::string NoData(std::string_view valueName) { return Ansi("Falha ao obter os dados de ") + Quoted(valueName); }
std::string KeyNotFound(std::string_view fullName) { return Ansi("Chave do registro não encontrada: ") + Quoted(fullName); }
std::string ValueNotFound(std::string_view valueName) { return Ansi("Valor do registro não encontrado: ") + Quoted(valueName); }
std::string BadKeyName(std::string_view name) { return Ansi("Nome de chave inválido: ") + Quoted(name); }
std::string KeyTooDeep(size_t maxLevels) {
  // The number sits between two converted phrases; its digits need no conversion.
  return Ansi("Chave do registro com mais de ") + std::to_string(maxLevels) + Ansi(" níveis abaixo da raiz");
}
std::string NotARegularFile(std::string_view path) {
  return Ansi("O arquivo do registro não é um arquivo comum (FIFO, dispositivo ou pasta): ") + Quoted(path);
}
std::string FileTooLarge(std::string_view path, unsigned long long maxBytes) {
  // The limit is shown in whole megabytes by shifting out 20 bits: 67108864 prints as 64, and
  // anything under 1048576 prints as 0.
  return Ansi("O arquivo do registro passa do limite de ") + std::to_string(maxBytes >> 20) + " MB: " + Quoted(path);
}
std::string BadValueName(std::string_view name) { return Ansi("Nome de valor inválido: ") + Quoted(name); }
std::string BadRoot(std::string_view name) { return Ansi("Raiz do registro não suportada: ") + Quoted(name); }
std::string RootNotDeletable(std::string_view name) { return Ansi("A raiz do registro não pode ser excluída: ") + Quoted(name); }
std::string ReadOnlyKey(std::string_view fullName) { return Ansi("Acesso negado: a chave foi aberta somente para leitura: ") + Quoted(fullName); }
std::string FileNotWritable(std::string_view path) { return Ansi("Acesso negado: o arquivo do registro não pode ser gravado: ") + Quoted(path); }
std::string FolderMissing(std::string_view path) { return Ansi("A pasta do arquivo do registro não existe: ") + Quoted(path); }

std::string FileError(std::string_view action, std::string_view path, int errnum) {
  // The action and strerror's text are converted like the fixed phrases; the path is quoted as is.
  return Ansi(action) + " " + Quoted(path) + ": " + Ansi(std::strerror(errnum));
}

std::string BadFile(std::string_view path, int line, std::string_view why) {
  // The line number is printed in decimal, and why is converted like the fixed phrases.
  return Ansi("Arquivo de registro inválido ") + Quoted(path) + Ansi(", linha ") + std::to_string(line) + ": " + Ansi(why);
}

}  // namespace reg::msg
