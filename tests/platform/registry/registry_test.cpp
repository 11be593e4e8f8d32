// Keys and values through the registry API: opening and creating, case, order, typed reads, access
// refused, changes made by other processes, transactions.
#include "platform/registry/registry.h"

#include <sys/stat.h>

#include <fstream>

#include "platform/os/codepage.h"
#include "platform/vcl/exception.h"
#include "registry_fixture.h"

namespace {

using reg::Access;
using reg::OpenMode;
using reg::RegError;
using reg::Root;
using reg::Value;
using reg::ValueType;
using registry_test::InChild;
using registry_test::ReadFile;
using registry_test::RegistryTest;
using registry_test::WriteFile;

// Accented names and expected messages go through this conversion, so the tests hand the API, and
// compare against, the same ANSI bytes rather than UTF-8.
std::string Ansi(const char* utf8) { return os::Utf8ToAnsi(utf8); }

// Returns the message of the vcl::Exception that `read` raises, or a fixed marker when nothing is
// raised, so a read that should have thrown fails as a wrong message; any other exception type
// passes through.
std::string ThrownMessage(const std::function<void()>& read) {
  try {
    read();
  } catch (const vcl::Exception& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

TEST_F(RegistryTest, MissingFileIsAnEmptyRegistryCreatedOnFirstWrite) {
  // A read open of a key that does not exist fails with NotFound, and the message names the key
  // with its full root name.
  reg::Result<reg::Key> missing = registry_.Open(Root::LocalMachine, "Software\\X", Access::Read);
  EXPECT_EQ(missing.status().code(), RegError::NotFound);
  EXPECT_NE(missing.status().message().find("HKEY_LOCAL_MACHINE\\Software\\X"), std::string::npos);
  EXPECT_FALSE(registry_.KeyExists(Root::LocalMachine, "Software"));
  // The root itself, given as an empty path, opens even when there is no file and has no subkeys.
  EXPECT_TRUE(OpenRead(Root::LocalMachine, "").SubkeyNames().empty());

  // Creating a deep key also creates every missing level above it, and the file gets one section
  // per level after the header, each followed by a blank line.
  reg::Key key = OpenWrite(Root::LocalMachine, "Software\\VELMORA\\Sistemas Integrados Velmora\\WebSrv");
  EXPECT_TRUE(key.ValueNames().empty());
  // Lookups ignore case, so the differently cased path finds the keys just written.
  EXPECT_TRUE(registry_.KeyExists(Root::LocalMachine, "SOFTWARE\\velmora"));
  EXPECT_EQ(ReadFile(file_),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\Software]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\VELMORA]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\VELMORA\\Sistemas Integrados Velmora]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\VELMORA\\Sistemas Integrados Velmora\\WebSrv]\n\n");
  // Each root is its own tree, so a key made under LocalMachine is absent from ClassesRoot.
  EXPECT_FALSE(registry_.KeyExists(Root::ClassesRoot, "Software"));
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirCase) {
  reg::Key key = OpenWrite(Root::LocalMachine, Ansi("Software\\Configuração"));
  ASSERT_TRUE(key.WriteString(Ansi("Descrição"), "first"));
  // The upper-case name matches the existing value, so this replaces "first" and the stored name
  // keeps its first spelling.
  ASSERT_TRUE(key.WriteString(Ansi("DESCRIÇÃO"), "second"));  // the same value
  // Reopening with another case adds Sub under the existing key and does not rename it.
  OpenWrite(Root::LocalMachine, Ansi("SOFTWARE\\CONFIGURAÇÃO\\Sub"));

  reg::Key other = OpenRead(Root::LocalMachine, Ansi("software\\configuraÇÃo"));
  EXPECT_EQ(other.ValueNames(), std::vector<std::string>{Ansi("Descrição")});
  EXPECT_EQ(other.ReadString(Ansi("descrição")), "second");
  // Enumeration gives each name as it was first written, not as it was later looked up.
  EXPECT_EQ(OpenRead(Root::LocalMachine, "").SubkeyNames(), std::vector<std::string>{"Software"});
  EXPECT_EQ(OpenRead(Root::LocalMachine, "Software").SubkeyNames(), std::vector<std::string>{Ansi("Configuração")});
  EXPECT_EQ(other.SubkeyNames(), std::vector<std::string>{"Sub"});
  // Leading and trailing separators are ignored; empty levels are refused.
  EXPECT_TRUE(registry_.KeyExists(Root::LocalMachine, Ansi("\\software\\configuração\\")));
  // The doubled separator makes an empty level, which is refused instead of being skipped.
  EXPECT_EQ(registry_.Open(Root::LocalMachine, "Software\\\\X", Access::Read).status().code(), RegError::InvalidArgument);
}

TEST_F(RegistryTest, ValuesAndSubkeysEnumerateInCreationOrder) {
  reg::Key key = OpenWrite(Root::ClassesRoot, "CLSID\\{F55FCA74-A594-4CB4-A2DB-79C98B7808E9}");
  // The empty name is the key's default value and is stored like any other name.
  for (const char* name : {"z", "", "a", "m"}) ASSERT_TRUE(key.WriteString(name, name));
  ASSERT_TRUE(key.WriteString("a", "rewritten keeps its place"));
  ASSERT_TRUE(key.DeleteValue("z"));
  ASSERT_TRUE(key.WriteString("z", "back at the end"));
  // Worked order: z, "", a, m written; rewriting a keeps its slot; deleting z leaves "", a, m;
  // writing z again appends it.
  EXPECT_EQ(key.ValueNames(), (std::vector<std::string>{"", "a", "m", "z"}));

  for (const char* sub : {"ProgID", "InprocServer32", "Version", "TypeLib"})
    OpenWrite(Root::ClassesRoot, std::string("CLSID\\{F55FCA74-A594-4CB4-A2DB-79C98B7808E9}\\") + sub);
  // The subkey is deleted by a lower-case name and then recreated, so it moves from second place
  // to last.
  ASSERT_TRUE(key.DeleteSubkey("inprocserver32"));
  OpenWrite(Root::ClassesRoot, "CLSID\\{F55FCA74-A594-4CB4-A2DB-79C98B7808E9}\\InprocServer32");
  EXPECT_EQ(key.SubkeyNames(), (std::vector<std::string>{"ProgID", "Version", "TypeLib", "InprocServer32"}));

  // The order survives the file: a fresh process reads it back the same.
  EXPECT_EQ(InChild([&] {
              // FullName starts with "HKEY_CLASSES_ROOT\", which is 18 characters, so substr(18)
              // leaves the path relative to the root.
              reg::Key again = reg::Registry(file_).Open(Root::ClassesRoot, key.FullName().substr(18), Access::Read).value();
              std::string out;
              // Brackets make the empty default name visible as "[]" in the joined text.
              for (const std::string& n : again.ValueNames()) out += "[" + n + "]";
              for (const std::string& n : again.SubkeyNames()) out += n + ";";
              return out;
            }),
            "[][a][m][z]ProgID;Version;TypeLib;InprocServer32;");
}

TEST_F(RegistryTest, TypedReadsRefuseOtherTypesWithTheSystemMessage) {
  reg::Key key = OpenWrite(Root::LocalMachine, "Software\\WebSrv");
  ASSERT_TRUE(key.WriteString("Texto", "abc"));
  ASSERT_TRUE(key.WriteExpandString("Pasta", "%TEMP%\\x"));
  ASSERT_TRUE(key.WriteInteger("Porta", -2));
  ASSERT_TRUE(key.WriteQword("Grande", 5));
  ASSERT_TRUE(key.WriteBinary("Bytes", std::string("\0\1", 2)));
  ASSERT_TRUE(key.WriteMultiString("Lista", {"a", "", "b"}));
  // A Dword with only two data bytes is stored as given, and ReadInteger refuses it below.
  ASSERT_TRUE(key.SetValue("Curto", Value::Raw(ValueType::Dword, "\1\2")));

  EXPECT_EQ(key.ReadString("Texto"), "abc");
  EXPECT_EQ(key.ReadString("Pasta"), "%TEMP%\\x");  // not expanded
  // A missing value reads as an empty string without throwing, unlike ReadInteger further down.
  EXPECT_EQ(key.ReadString("Ausente"), "");
  EXPECT_EQ(key.ReadInteger("Porta"), -2);
  EXPECT_EQ(key.GetValue("Lista")->Items(), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(key.GetValue("Grande")->AsQword(), 5u);

  // asInteger picks ReadInteger, otherwise ReadString; ReadString accepts both string kinds, and
  // ReadInteger accepts only a full Dword.
  struct Case {
    const char* name;
    bool asInteger;
  } refused[] = {{"Porta", false}, {"Grande", false}, {"Bytes", false}, {"Lista", false},
                 {"Texto", true},  {"Pasta", true},   {"Grande", true}, {"Bytes", true}, {"Curto", true}};
  for (const Case& c : refused) {
    std::string message = ThrownMessage([&] {
      if (c.asInteger)
        key.ReadInteger(c.name);
      else
        key.ReadString(c.name);
    });
    // Every refused type gives the same message, differing only in the quoted value name.
    EXPECT_EQ(message, std::string("Tipo de dado inv\xE1lido para '") + c.name + "'") << c.name;
  }
  // A missing value under ReadInteger gives a different message from a value of the wrong type.
  EXPECT_EQ(ThrownMessage([&] { key.ReadInteger("Ausente"); }), "Falha ao obter os dados de 'Ausente'");
}

TEST_F(RegistryTest, WritesNeedAWritableKeyAndStorableNames) {
  OpenWrite(Root::LocalMachine, "Software\\X");
  reg::Key readOnly = OpenRead(Root::LocalMachine, "Software\\X");
  // A key opened for reading refuses writes even though the same key is writable through another
  // handle.
  EXPECT_EQ(readOnly.WriteString("v", "x").code(), RegError::AccessDenied);
  reg::Key key = OpenWrite(Root::LocalMachine, "Software\\X");
  // A value name holding a line break is refused.
  EXPECT_EQ(key.WriteString("two\nlines", "x").code(), RegError::InvalidArgument);
  EXPECT_EQ(key.DeleteValue("absent").code(), RegError::NotFound);
  EXPECT_EQ(key.DeleteSubkey("absent").code(), RegError::NotFound);
  // The empty path is the root itself, and a root cannot be deleted.
  EXPECT_EQ(registry_.DeleteKey(Root::LocalMachine, "").code(), RegError::InvalidArgument);
  // A default-constructed Key stands for no key at all, so its writes report NotFound.
  EXPECT_EQ(reg::Key().WriteString("v", "x").code(), RegError::NotFound);

  // A key deleted by someone else reads as empty and refuses writes.
  ASSERT_TRUE(registry_.DeleteKey(Root::LocalMachine, "SOFTWARE\\x"));
  EXPECT_FALSE(key.ValueExists("v"));
  EXPECT_EQ(key.WriteString("v", "x").code(), RegError::NotFound);
  EXPECT_TRUE(OpenRead(Root::LocalMachine, "Software").SubkeyNames().empty());
}

// File permissions decide: the child runs as an unprivileged user when the tests run as root.
TEST_F(RegistryTest, ReadOnlyFileOrFolderRefusesWriteOpensButReads) {
  reg::Key key = OpenWrite(Root::LocalMachine, "Software\\WebSrv");
  ASSERT_TRUE(key.WriteString("ReportDir", "C:\\R"));
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  // Reports, in order: a read-write open, a create of a new key (which must write even with
  // Access::Read), and a plain read.
  auto probe = [&] {
    reg::Registry registry(file_);
    std::string out;
    reg::Result<reg::Key> write =
        registry.Open(Root::LocalMachine, "Software\\WebSrv", Access::ReadWrite, OpenMode::CreateIfMissing);
    out += write ? "write opened;" : (write.status().code() == RegError::AccessDenied ? "denied;" : "other error;");
    out += write ? "" : write.status().message() + ";";
    reg::Result<reg::Key> create =
        registry.Open(Root::LocalMachine, "Software\\New", Access::Read, OpenMode::CreateIfMissing);
    out += create ? "created;" : (create.status().code() == RegError::AccessDenied ? "denied;" : "other error;");
    reg::Result<reg::Key> read = registry.Open(Root::LocalMachine, "Software\\WebSrv", Access::Read);
    out += read ? read->ReadString("ReportDir") : "read failed";
    return out;
  };
  // Both unprivileged runs expect this: both writes denied, the first naming the file, while
  // reading still works.
  std::string denied = Ansi("denied;Acesso negado: o arquivo do registro não pode ser gravado: '") + file_ + "';denied;C:\\R";

  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  // A writable folder is not enough when the file itself is read-only.
  ASSERT_EQ(::chmod(file_.c_str(), 0444), 0);  // read-only file in a writable folder
  EXPECT_EQ(InChild(probe, true), denied);

  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  // A writable file is not enough either when the folder is read-only, so a write needs both.
  ASSERT_EQ(::chmod(file_.c_str(), 0666), 0);  // writable file in a read-only folder
  EXPECT_EQ(InChild(probe, true), denied);

  ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
  // Without dropping privileges the child is the owner, and mode 0644 on the file with 0755 on the
  // folder lets it write.
  EXPECT_EQ(InChild(probe, false), "write opened;created;C:\\R") << "the owner may write";
}

TEST_F(RegistryTest, MissingFolderFailsWritesClearly) {
  reg::Registry registry(Path("no-such-folder/registry.reg"));
  reg::Result<reg::Key> key = registry.Open(Root::LocalMachine, "Software", Access::ReadWrite, OpenMode::CreateIfMissing);
  // With no folder to hold the file, a write fails as IoError, and the message names the folder.
  EXPECT_EQ(key.status().code(), RegError::IoError);
  EXPECT_NE(key.status().message().find("no-such-folder/"), std::string::npos);
  // A missing file still reads as an empty registry, so a read open only reports the key as
  // absent.
  EXPECT_EQ(registry.Open(Root::LocalMachine, "Software", Access::Read).status().code(), RegError::NotFound);
}

TEST_F(RegistryTest, UnparsableRegistryFileIsReportedAndNeverOverwritten) {
  WriteFile(file_, "not a registry file\n");
  reg::Result<reg::Key> key = registry_.Open(Root::LocalMachine, "Software", Access::ReadWrite, OpenMode::CreateIfMissing);
  EXPECT_EQ(key.status().code(), RegError::BadFormat);
  // Transactions check the file the same way and also refuse, and neither path touches the file's
  // bytes.
  EXPECT_EQ(registry_.Change([](reg::Editor& e) { return e.CreateKey(Root::LocalMachine, "X"); }).code(), RegError::BadFormat);
  EXPECT_EQ(ReadFile(file_), "not a registry file\n");
}

// Readers keep a parsed copy and notice every change: by another process, or by hand in place.
TEST_F(RegistryTest, ReadsSeeChangesMadeElsewhere) {
  reg::Key key = OpenWrite(Root::LocalMachine, "Software\\X");
  ASSERT_TRUE(key.WriteInteger("n", 1));
  EXPECT_EQ(key.ReadInteger("n"), 1);
  for (int i = 2; i <= 5; ++i) {
    // Each new value is written by a separate process; the parent's handle, opened before, sees it
    // on its next read.
    ASSERT_EQ(InChild([&] {
                return reg::Registry(file_).Open(Root::LocalMachine, "Software\\X", Access::ReadWrite)->WriteInteger("n", i).message();
              }),
              "");
    EXPECT_EQ(key.ReadInteger("n"), i);
  }
  std::string text = ReadFile(file_);
  // 14 is the length of "dword:00000005", so the edit keeps the file the same size.
  text.replace(text.find("dword:00000005"), 14, "dword:00000007");
  std::ofstream(file_, std::ios::binary | std::ios::in | std::ios::out) << text;  // same inode, same size
  // Moves only the modification time ten seconds ahead (UTIME_OMIT keeps the access time), so the
  // edited file differs in mtime while its inode and size stay the same.
  struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), later, 0), 0);
  EXPECT_EQ(key.ReadInteger("n"), 7);
}

TEST_F(RegistryTest, TransactionsWriteAllOrNothing) {
  reg::Key key = OpenWrite(Root::ClassesRoot, "Vopri.rdmPrint");
  ASSERT_TRUE(key.WriteString("", "old"));
  std::string before = ReadFile(file_);
  const std::string clsid = "CLSID\\{F55FCA74-A594-4CB4-A2DB-79C98B7808E9}";

  // Change runs the body against an Editor; a non-ok status from the body discards every edit made
  // before it.
  reg::Status failed = registry_.Change([&](reg::Editor& e) {
    EXPECT_TRUE(e.SetValue(Root::ClassesRoot, clsid + "\\InprocServer32", "ThreadingModel", Value::String("Free")));
    EXPECT_TRUE(e.DeleteValue(Root::ClassesRoot, "Vopri.rdmPrint", ""));
    return e.DeleteKey(Root::ClassesRoot, "AppID\\absent");
  });
  EXPECT_EQ(failed.code(), RegError::NotFound);
  EXPECT_EQ(ReadFile(file_), before);

  // An exception from the body leaves Change unhandled by it and, like a failed status, leaves the
  // file untouched.
  EXPECT_THROW(registry_.Change([&](reg::Editor& e) -> reg::Status {
    e.DeleteKey(Root::ClassesRoot, "Vopri.rdmPrint");
    throw std::runtime_error("stop");
  }),
               std::runtime_error);
  EXPECT_EQ(ReadFile(file_), before);

  reg::Status done = registry_.Change([&](reg::Editor& e) {
    EXPECT_TRUE(e.SetValue(Root::ClassesRoot, clsid + "\\InprocServer32", "", Value::String("/opt/Vopri.so")));
    EXPECT_TRUE(e.SetValue(Root::ClassesRoot, clsid + "\\InprocServer32", "ThreadingModel", Value::String("Free")));
    // substr(6) drops the "CLSID\" prefix, leaving only the braced identifier as the value.
    EXPECT_TRUE(e.SetValue(Root::ClassesRoot, "Vopri.rdmPrint\\Clsid", "", Value::String(clsid.substr(6))));
    // Inside the transaction, lookups ignore case and still see the committed default value.
    EXPECT_EQ(e.GetValue(Root::ClassesRoot, "vopri.rdmprint", "")->Text(), "old");
    EXPECT_TRUE(e.KeyExists(Root::ClassesRoot, clsid));
    return reg::Status();
  });
  ASSERT_TRUE(done) << done.message();
  EXPECT_EQ(OpenRead(Root::ClassesRoot, clsid + "\\InprocServer32").ReadString("ThreadingModel"), "Free");
  EXPECT_EQ(OpenRead(Root::ClassesRoot, "Vopri.rdmPrint\\Clsid").ReadString(""), clsid.substr(6));
}

TEST_F(RegistryTest, DefaultFileComesFromTheEnvironment) {
  ::setenv("VELMORA_REGISTRY", file_.c_str(), 1);
  EXPECT_EQ(reg::Registry().file(), file_);
  ::setenv("VELMORA_REGISTRY", "", 1);
  // An empty variable falls back to the same built-in path as an unset one.
  EXPECT_EQ(reg::DefaultRegistryFile(), "/etc/velmora/registry.reg");
  ::unsetenv("VELMORA_REGISTRY");
  EXPECT_EQ(reg::DefaultRegistryFile(), "/etc/velmora/registry.reg");
}

}  // namespace
