// The registry's message texts, in Windows-1252 like every text of the system.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace reg::msg {

std::string InvalidType(std::string_view valueName);  // "Tipo de dado inválido para '%s'"
std::string NoData(std::string_view valueName);
std::string KeyNotFound(std::string_view fullName);
std::string ValueNotFound(std::string_view valueName);
std::string BadKeyName(std::string_view name);
std::string KeyTooDeep(size_t maxLevels);
std::string NotARegularFile(std::string_view path);
std::string FileTooLarge(std::string_view path, unsigned long long maxBytes);
std::string BadValueName(std::string_view name);
std::string BadRoot(std::string_view name);
std::string RootNotDeletable(std::string_view name);
std::string ReadOnlyKey(std::string_view fullName);
std::string FileNotWritable(std::string_view path);
std::string FolderMissing(std::string_view path);
std::string FileError(std::string_view action, std::string_view path, int errnum);
std::string BadFile(std::string_view path, int line, std::string_view why);

}  // namespace reg::msg
