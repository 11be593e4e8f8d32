/*
 * Executes a parsed Command against a reg::Registry opened on command.registryFile, writing
 * reg.exe-like Portuguese lines to out and "ERRO:" lines to err. Run dispatches on the operation:
 * query goes through the Query class, add, delete and export through free functions, and import
 * straight to the registry. Registry names and data are ANSI text, converted to UTF-8 at output.
 * UTF-8 messages are converted to ANSI before Fail, which converts them back. Add, Delete and
 * Export ask the Confirm callback before replacing or removing something, unless force is set.
 */
#include "tools/velmora-reg/commands.h"

#include <cstdio>
#include <ostream>

#include "platform/os/codepage.h"
#include "platform/os/paths.h"
#include "platform/registry/registry.h"
#include "platform/vcl/exception.h"

namespace velmora_reg {
namespace {

using os::AnsiToUtf8;

const char* const kDone = "A operação foi concluída com êxito.";

// The empty name is the key's default value, shown as "(Padrão)".
std::string DisplayName(const std::string& valueName) { return valueName.empty() ? "(Padrão)" : AnsiToUtf8(valueName); }

// Two uppercase hex digits per byte with no separator: bytes 0x0A and 0xFF give "0AFF".
std::string HexText(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The data column of a query line, as reg.exe shows it.
std::string DataText(const reg::Value& value) {
  // Room for "0x", 16 hex digits and the terminating NUL.
  char buffer[32];
  switch (value.type) {
    case reg::ValueType::String:
    case reg::ValueType::ExpandString: return AnsiToUtf8(value.Text());
    case reg::ValueType::Dword:
      // When AsDword yields no number, the break falls through to the hex dump of the raw data;
      // the Qword case does the same.
      if (!value.AsDword()) break;
      std::snprintf(buffer, sizeof buffer, "0x%x", *value.AsDword());
      return buffer;
    case reg::ValueType::Qword:
      if (!value.AsQword()) break;
      std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(*value.AsQword()));
      return buffer;
    case reg::ValueType::MultiString: {
      std::string out;
      // Items are joined with the literal text "\0", the same text add's /s uses by default.
      for (const std::string& item : value.Items()) out += (out.empty() ? "" : "\\0") + AnsiToUtf8(item);
      return out;
    }
    default: break;
  }
  return HexText(value.data);
}

std::string ValueLine(const std::string& name, const reg::Value& value) {
  return "    " + DisplayName(name) + "    " + reg::TypeName(value.type) + "    " + DataText(value) + "\n";
}

// Takes ANSI text, prints it as UTF-8, and yields exit status 1.
int Fail(std::ostream& err, const std::string& messageAnsi) {
  err << "ERRO: " << AnsiToUtf8(messageAnsi) << "\n";
  return 1;
}

int Fail(std::ostream& err, const reg::Status& status) { return Fail(err, status.message()); }

int Done(std::ostream& out) {
  out << kDone << "\n";
  return 0;
}

reg::Result<reg::Key> OpenKey(const reg::Registry& registry, const reg::KeyName& name, reg::Access access,
                              reg::OpenMode mode = reg::OpenMode::Existing) {
  // Add passes CreateIfMissing; every other caller opens only keys that already exist.
  return registry.Open(name.root, reg::JoinKeyPath(name.levels), access, mode);
}

class Query {
 public:
  Query(const reg::Registry& registry, const Command& command, std::ostream& out)
      : registry_(registry), command_(command), out_(out) {}

  int Run(std::ostream& err) {
    reg::Result<reg::Key> key = OpenKey(registry_, command_.key, reg::Access::Read);
    if (!key) return Fail(err, key.status());
    if (!command_.value) {
      ListKey(key.value());
      // A recursive listing ends with one blank line.
      if (command_.recursive) out_ << "\n";
      return 0;
    }
    if (!command_.recursive) {
      std::optional<reg::Value> value = key->GetValue(*command_.value);
      // A missing default value (/ve) is not an error and prints the "(valor não definido)" line;
      // a missing named value fails with exit 1.
      if (!value && !command_.value->empty()) return Fail(err, os::Utf8ToAnsi("Valor do registro não encontrado: '") + *command_.value + "'");
      out_ << "\n" << AnsiToUtf8(key->FullName()) << "\n";
      out_ << (value ? ValueLine(*command_.value, *value) : "    (Padrão)    REG_SZ    (valor não definido)\n") << "\n";
      return 0;
    }
    // /s together with /v searches the whole subtree, and exits with 1 when nothing matches.
    int matches = Search(key.value());
    out_ << "\nFim da pesquisa: " << matches << " correspondência(s) encontrada(s).\n";
    return matches > 0 ? 0 : 1;
  }

 private:
  // A value that disappears between ValueNames and GetValue is skipped silently.
  void Values(const reg::Key& key) {
    out_ << "\n" << AnsiToUtf8(key.FullName()) << "\n";
    for (const std::string& name : key.ValueNames())
      if (std::optional<reg::Value> value = key.GetValue(name)) out_ << ValueLine(name, *value);
  }

  // reg.exe lists a key's values, a blank line and the full names of its subkeys; with /s, the
  // values of every key below, key by key.
  void ListKey(const reg::Key& key) {
    Values(key);
    // Without /s a blank line separates the values from the list of subkey names; with /s each
    // child key prints its own block instead.
    if (!command_.recursive) out_ << "\n";
    for (const std::string& sub : key.SubkeyNames()) {
      reg::Result<reg::Key> child = Child(key, sub);
      if (!child) continue;  // deleted meanwhile
      if (command_.recursive)
        ListKey(child.value());
      else
        out_ << AnsiToUtf8(child->FullName()) << "\n";
    }
  }

  reg::Result<reg::Key> Child(const reg::Key& key, const std::string& sub) {
    return registry_.Open(key.root(), reg::JoinKeyPath(key.levels()) + "\\" + sub, reg::Access::Read);
  }

  // Depth-first: this key's value is reported first, then each subkey's matches are added in.
  int Search(const reg::Key& key) {
    int matches = 0;
    if (std::optional<reg::Value> value = key.GetValue(*command_.value)) {
      out_ << "\n" << AnsiToUtf8(key.FullName()) << "\n" << ValueLine(*command_.value, *value);
      ++matches;
    }
    for (const std::string& sub : key.SubkeyNames())
      if (reg::Result<reg::Key> child = Child(key, sub)) matches += Search(child.value());
    return matches;
  }

  // Held by reference, so a Query must not outlive the registry and command it was built with.
  const reg::Registry& registry_;
  const Command& command_;
  std::ostream& out_;
};

int Add(const reg::Registry& registry, const Command& command, std::ostream& out, std::ostream& err, const Confirm& confirm) {
  // The key and any missing parent keys are created even when no data is given.
  reg::Result<reg::Key> key = OpenKey(registry, command.key, reg::Access::ReadWrite, reg::OpenMode::CreateIfMissing);
  if (!key) return Fail(err, key.status());
  if (command.data) {
    // Confirmation is asked only when the value already exists. A "no", or having no terminal,
    // fails with exit 1 and leaves the value unchanged.
    if (!command.force && key->ValueExists(*command.value) &&
        !confirm("O valor " + DisplayName(*command.value) + " já existe. Substituir (Sim/Não)? "))
      return Fail(err, os::Utf8ToAnsi("O valor já existe; use /f para substituí-lo."));
    if (reg::Status written = key->SetValue(*command.value, *command.data); !written) return Fail(err, written);
  }
  return Done(out);
}

int Delete(const reg::Registry& registry, const Command& command, std::ostream& out, std::ostream& err, const Confirm& confirm) {
  reg::Result<reg::Key> key = OpenKey(registry, command.key, reg::Access::ReadWrite);
  if (!key) return Fail(err, key.status());
  // /va is checked before /v, and with neither option the whole key is the target.
  std::string what = command.allValues ? "todos os valores da chave " + AnsiToUtf8(key->FullName())
                     : command.value   ? "o valor do registro " + DisplayName(*command.value)
                                       : "a chave do registro " + AnsiToUtf8(key->FullName());
  if (!command.force && !confirm("Excluir " + what + " (Sim/Não)? "))
    return Fail(err, os::Utf8ToAnsi("A exclusão não foi confirmada; use /f para excluir sem perguntar."));
  reg::Status status;
  std::string path = reg::JoinKeyPath(command.key.levels);
  if (command.value) {
    status = key->DeleteValue(*command.value);
  } else if (command.allValues) {
    // Deletes the names read at this point one by one. A name already gone (NotFound) is ignored;
    // the first other error ends the loop and is returned.
    status = registry.Change([&](reg::Editor& editor) {
      for (const std::string& name : key->ValueNames())
        if (reg::Status s = editor.DeleteValue(command.key.root, path, name); !s && s.code() != reg::RegError::NotFound) return s;
      return reg::Status();
    });
  } else {
    status = registry.DeleteKey(command.key.root, path);
  }
  return status ? Done(out) : Fail(err, status);
}

int Export(const reg::Registry& registry, const Command& command, std::ostream& out, std::ostream& err, const Confirm& confirm) {
  // A missing key is opened anyway, only to get the open failure's status as the message.
  if (!registry.KeyExists(command.key.root, reg::JoinKeyPath(command.key.levels)))
    return Fail(err, OpenKey(registry, command.key, reg::Access::Read).status());
  // /y skips the question; a file that does not exist yet is written without asking.
  if (!command.force && os::FileExists(command.file) &&
      !confirm("O arquivo " + command.file + " já existe. Substituir (Sim/Não)? "))
    return Fail(err, os::Utf8ToAnsi("O arquivo já existe; use /y para substituí-lo."));
  reg::Status status = registry.Export(command.key.root, reg::JoinKeyPath(command.key.levels), command.file);
  return status ? Done(out) : Fail(err, status);
}

}  // namespace

int Run(const Command& command, std::ostream& out, std::ostream& err, const Confirm& confirm) {
  reg::Registry registry(command.registryFile);
  // A vcl::Exception thrown during any operation is reported as a failure with exit 1.
  try {
    switch (command.operation) {
      case Operation::Query: return Query(registry, command, out).Run(err);
      case Operation::Add: return Add(registry, command, out, err, confirm);
      case Operation::Delete: return Delete(registry, command, out, err, confirm);
      case Operation::Export: return Export(registry, command, out, err, confirm);
      case Operation::Import: {
        reg::Status status = registry.Import(command.file);
        return status ? Done(out) : Fail(err, status);
      }
    }
  } catch (const vcl::Exception& e) {  // the registry file became unreadable while we read it
    return Fail(err, e.Message());
  }
  // Reached only for an operation value outside the enumeration.
  return 1;
}

}  // namespace velmora_reg
