// The .reg file format: regedit's exports in their encodings, every value type, deletions on import,
// and the errors of files that cannot be parsed.
#include "platform/registry/regfile.h"

#include "platform/os/codepage.h"
#include "registry_fixture.h"

namespace {

using reg::Root;
using reg::Value;
using reg::ValueType;
using registry_test::ReadFile;
using registry_test::RegistryTest;
using registry_test::Utf16File;
using registry_test::WriteFile;

// Converts UTF-8 test text into the Windows-1252 bytes that the registry API takes and returns for
// names and data.
std::string Ansi(const char* utf8) { return os::Utf8ToAnsi(utf8); }

// A regedit export of one key tree with accented names, every value type and a wrapped hex line,
// laid out byte for byte as regedit writes it (converted to UTF-16LE with BOM and CR LF).
const std::u16string kExport =
    u"Windows Registry Editor Version 5.00\n"
    u"\n"
    u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMORA\\Configuração]\n"
    u"@=\"padrão\"\n"
    u"\"Descrição\"=\"Ação \\\"rápida\\\" em C:\\\\VELMORA\\\\\"\n"
    u"\"Caminho\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,5c,00,e7,00,00,00\n"
    u"\"Número\"=dword:0000000a\n"
    u"\"Grande\"=hex(b):00,00,00,00,01,00,00,00\n"
    u"\"Dados\"=hex:de,ad,be,ef\n"
    u"\"Lista\"=hex(7):61,00,e3,00,00,00,62,00,00,00,00,00\n"
    u"\"Nada\"=hex(0):\n"
    u"\"Vazio\"=\"\"\n"
    u"\"Longo\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,\\\n"
    u"  15,16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,\\\n"
    u"  2e,2f,30\n"
    u"\"Outro\"=hex(5):01,02\n"
    u"\"Euro €\"=\"€ and ☃\"\n"
    u"\n"
    u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMORA\\Configuração\\Índice]\n"
    u"\n";

// The fixture's bytes are compared exactly after export, so any change in layout, escaping, line
// wrapping or encoding fails the test.
TEST_F(RegistryTest, RegeditExportRoundTripsThroughImportAndExport) {
  std::string fixture = Utf16File(kExport);
  WriteFile(Path("in.reg"), fixture);
  ASSERT_TRUE(registry_.Import(Path("in.reg"))) << "import";

  // Reading with other case, and in Windows-1252.
  reg::Key key = OpenRead(Root::LocalMachine, Ansi("software\\velmora\\CONFIGURAÇÃO"));
  EXPECT_EQ(key.ReadString(""), Ansi("padrão"));
  EXPECT_EQ(key.ReadString(Ansi("descrição")), Ansi("Ação \"rápida\" em C:\\VELMORA\\"));
  EXPECT_EQ(key.GetValue("Caminho")->type, ValueType::ExpandString);
  EXPECT_EQ(key.ReadString("Caminho"), Ansi("%TEMP%\\ç"));
  // The value dword:0000000a reads back as the integer 10.
  EXPECT_EQ(key.ReadInteger(Ansi("Número")), 10);
  // Eight little-endian bytes with only the fifth one set to 01 give 2 to the power 32.
  EXPECT_EQ(key.GetValue("Grande")->AsQword(), uint64_t(1) << 32);
  EXPECT_EQ(key.GetValue("Dados")->data, "\xDE\xAD\xBE\xEF");
  EXPECT_EQ(key.GetValue("Lista")->Items(), (std::vector<std::string>{Ansi("aã"), "b"}));
  EXPECT_EQ(key.GetValue("Nada")->type, ValueType::None);
  EXPECT_EQ(key.ReadString("Vazio"), "");
  // The three wrapped lines, joined by their trailing backslashes, become one value, so the size
  // counts the bytes on all of them.
  EXPECT_EQ(key.GetValue("Longo")->data.size(), 49u);
  EXPECT_EQ(key.GetValue("Outro")->type, ValueType(5));
  EXPECT_EQ(key.ReadString(Ansi("Euro €")), Ansi("€ and ?"));  // the snowman has no Windows-1252 byte
  // Twelve values, because the default value @ counts as one of them.
  EXPECT_EQ(key.ValueNames().size(), 12u);
  EXPECT_EQ(key.SubkeyNames(), std::vector<std::string>{Ansi("Índice")});

  // Export gives back regedit's bytes, text outside Windows-1252 included.
  ASSERT_TRUE(registry_.Export(Root::LocalMachine, Ansi("SOFTWARE\\VELMORA\\Configuração"), Path("out.reg")));
  // The export must match the imported bytes exactly: UTF-16LE with a BOM and the same line
  // layout.
  EXPECT_EQ(ReadFile(Path("out.reg")), fixture);

  // The registry's own file is UTF-8 without a BOM, and holds the same contents.
  std::string own = ReadFile(file_);
  // An rfind at position 0 is a starts-with check: the file opens with the version line and no
  // BOM.
  EXPECT_EQ(own.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
  EXPECT_NE(own.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\VELMORA\\Configuração]"), std::string::npos);
  // A second registry imports the UTF-8 file and exports it again; matching the fixture shows the
  // UTF-8 file loses nothing.
  reg::Registry copy(Path("copy.reg"));
  WriteFile(Path("utf8.reg"), own);
  ASSERT_TRUE(copy.Import(Path("utf8.reg")));
  ASSERT_TRUE(copy.Export(Root::LocalMachine, Ansi("SOFTWARE\\VELMORA\\Configuração"), Path("out2.reg")));
  EXPECT_EQ(ReadFile(Path("out2.reg")), fixture);
}

// The same contents stored in each encoding a site may hand us read the same.
TEST_F(RegistryTest, EveryEncodingReadsTheSame) {
  const std::string utf8Body = "[HKEY_LOCAL_MACHINE\\Software\\Açúcar]\n\"Cidade\"=\"São Paulo\"\n";
  const std::string v5 = "Windows Registry Editor Version 5.00\n\n";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"utf-16le with bom", Utf16File(os::Utf8ToWide(v5 + utf8Body))},
      {"utf-16le without bom", Utf16File(os::Utf8ToWide(v5 + utf8Body)).substr(2)},
      {"utf-8 with bom", "\xEF\xBB\xBF" + v5 + utf8Body},
      {"utf-8", v5 + utf8Body},
      {"version 5 saved as windows-1252", os::Utf8ToAnsi(v5 + utf8Body)},
      {"regedit4 (windows-1252), crlf", "REGEDIT4\r\n\r\n" + os::Utf8ToAnsi(
                                                              "[HKEY_LOCAL_MACHINE\\Software\\Açúcar]\r\n"
                                                              "\"Cidade\"=\"São Paulo\"\r\n")},
  };
  for (const Case& c : cases) {
    reg::Result<std::vector<reg::RegSection>> sections = reg::ParseRegFile(c.bytes, c.name);
    ASSERT_TRUE(sections.ok()) << c.name << ": " << sections.status().message();
    ASSERT_EQ(sections->size(), 1u) << c.name;
    const reg::RegSection& s = sections->front();
    // The levels hold only the path below the root key, with names converted to Windows-1252.
    EXPECT_EQ(s.levels, (std::vector<std::string>{"Software", Ansi("Açúcar")})) << c.name;
    ASSERT_EQ(s.values.size(), 1u) << c.name;
    EXPECT_EQ(s.values[0].first, "Cidade") << c.name;
    EXPECT_EQ(s.values[0].second->Text(), Ansi("São Paulo")) << c.name;
  }
}

// In REGEDIT4 files the hex(2) and hex(7) data are single-byte text.
TEST_F(RegistryTest, Regedit4HexTextIsSingleByte) {
  // The hex(2) and hex(7) bytes here are one byte per character, unlike the two-byte units of a
  // version 5 file.
  WriteFile(Path("old.reg"), "REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\Vopri.rdmPrint]\r\n@=\"Impress\xE3o\"\r\n"
                              "\"Exp\"=hex(2):25,54,4d,50,25,5c,e7,00\r\n"
                              "\"Multi\"=hex(7):61,00,e9,00,00\r\n"
                              "\"N\"=dword:ffffffff\r\n");
  ASSERT_TRUE(registry_.Import(Path("old.reg")));
  // The key is opened with different case from the imported name, so lookup must ignore case.
  reg::Key key = OpenRead(Root::ClassesRoot, "vopri.RDMPRINT");
  EXPECT_EQ(key.ReadString(""), "Impress\xE3o");
  EXPECT_EQ(key.GetValue("Exp")->type, ValueType::ExpandString);
  EXPECT_EQ(key.ReadString("Exp"), "%TMP%\\\xE7");
  EXPECT_EQ(key.GetValue("Multi")->Items(), (std::vector<std::string>{"a", "\xE9"}));
  // ReadInteger returns dword:ffffffff as -1, a signed 32-bit value.
  EXPECT_EQ(key.ReadInteger("N"), -1);
}

// Removes the key A\B given in other case, along with its subkey C; a value listed under a removed
// key is ignored; removing a missing key or value is not an error.
TEST_F(RegistryTest, ImportAppliesKeyAndValueDeletions) {
  reg::Key a = OpenWrite(Root::LocalMachine, "Software\\A");
  ASSERT_TRUE(a.WriteString("x", "1"));
  ASSERT_TRUE(a.WriteString("y", "2"));
  OpenWrite(Root::LocalMachine, "Software\\A\\B\\C");
  OpenWrite(Root::LocalMachine, "Software\\A\\D");
  WriteFile(Path("del.reg"), "Windows Registry Editor Version 5.00\n\n"
                              "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\a\\b]\n\"ignored\"=\"under a deleted key\"\n\n"
                              "[-HKEY_LOCAL_MACHINE\\Software\\Missing]\n\n"
                              "[HKEY_LOCAL_MACHINE\\Software\\A]\n\"X\"=-\n\"z\"=-\n\"w\"=\"new\"\n");
  ASSERT_TRUE(registry_.Import(Path("del.reg")));
  // X removes x regardless of case, z was never there, and the new value w is added after the kept
  // value y.
  EXPECT_EQ(a.ValueNames(), (std::vector<std::string>{"y", "w"}));
  EXPECT_EQ(a.SubkeyNames(), std::vector<std::string>{"D"});
  EXPECT_FALSE(registry_.KeyExists(Root::LocalMachine, "Software\\Missing"));
}

// Each case must report BadFormat naming the failing line, and no case may change the registry
// file.
TEST_F(RegistryTest, FilesThatCannotBeParsedNameTheLineAndChangeNothing) {
  reg::Key key = OpenWrite(Root::LocalMachine, "Software\\Keep");
  ASSERT_TRUE(key.WriteString("v", "kept"));
  std::string before = ReadFile(file_);
  const std::string v5 = "Windows Registry Editor Version 5.00\n\n";
  struct Case {
    std::string text;
    int line;
  } cases[] = {
      {"[HKEY_LOCAL_MACHINE\\Software\\X]\n", 1},
      {v5 + "\"v\"=\"value before any key\"\n", 3},
      {v5 + "[HKEY_CURRENT_USER\\Software\\X]\n", 3},
      {v5 + "[-HKEY_LOCAL_MACHINE]\n", 3},
      {v5 + "[HKEY_LOCAL_MACHINE\\Software\\X\n", 3},
      {v5 + "[HKEY_LOCAL_MACHINE\\Software\\\\X]\n", 3},
      {v5 + "[HKEY_LOCAL_MACHINE\\Software\\X]\n\"a\"=dword:12345678\n\"b\"=dword:123456789\n", 5},
      {v5 + "[HKEY_LOCAL_MACHINE\\Software\\X]\n\"a\"=dword:xyz\n", 4},
      {v5 + "[HKEY_LOCAL_MACHINE\\Software\\X]\n\"a\"=hex:01,\\\n  0g\n", 5},
      {v5 + "[HKEY_LOCAL_MACHINE\\Software\\X]\n\"a\"=hex:01,\\\n", 4},
      {v5 + "[HKEY_LOCAL_MACHINE\\Software\\X]\n\"a\"=\"unterminated\n", 4},
      {v5 + "[HKEY_LOCAL_MACHINE\\Software\\X]\n\"a\"=\"text\" trailing\n", 4},
      {v5 + "[HKEY_LOCAL_MACHINE\\Software\\X]\n\"a\"\n", 4},
      {v5 + "[HKEY_LOCAL_MACHINE\\Software\\X]\n\"a\"=\n", 4},
      {v5 + "[HKEY_LOCAL_MACHINE\\Software\\X]\nstray text\n", 4},
      {v5 + "[HKEY_LOCAL_MACHINE\\Software\\X]\n\"a\"=hex(zz):00\n", 4},
  };
  for (const Case& c : cases) {
    WriteFile(Path("bad.reg"), c.text);
    reg::Status status = registry_.Import(Path("bad.reg"));
    EXPECT_EQ(status.code(), reg::RegError::BadFormat) << c.text;
    EXPECT_NE(status.message().find("linha " + std::to_string(c.line) + ":"), std::string::npos)
        << c.text << " -> " << status.message();
  }
  // None of the bad imports wrote anything to the registry file.
  EXPECT_EQ(ReadFile(file_), before);
  EXPECT_EQ(registry_.Import(Path("absent.reg")).code(), reg::RegError::NotFound);
}

// Text that a quoted value cannot hold exactly is written as hex(1) and survives a round trip.
TEST_F(RegistryTest, UnquotableStringsSurviveTheFile) {
  reg::Key key = OpenWrite(Root::LocalMachine, "Software\\T");
  ASSERT_TRUE(key.WriteString("lines", "one\r\ntwo"));
  // Raw data with a trailing zero byte, an odd byte count, or a dword of only two bytes cannot be
  // written in the plain quoted or dword form.
  ASSERT_TRUE(key.SetValue("unterminated", Value::Raw(ValueType::String, std::string("a\0", 2))));
  ASSERT_TRUE(key.SetValue("odd", Value::Raw(ValueType::String, "abc")));
  ASSERT_TRUE(key.SetValue("short dword", Value::Raw(ValueType::Dword, "\x01\x02")));
  ASSERT_TRUE(key.WriteString("quote\"and\\slash", "\"\\"));
  // Parses the registry's own file directly into a new tree, so the check covers what the file
  // holds and not some copy in memory.
  reg::Result<std::vector<reg::RegSection>> parsed = reg::ParseRegFile(ReadFile(file_), file_);
  ASSERT_TRUE(parsed.ok()) << parsed.status().message();
  reg::Tree tree;
  reg::ApplySections(tree, parsed.value());
  const reg::KeyNode* node = tree.Find(Root::LocalMachine, {"Software", "T"});
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->values.size(), 5u);
  // Each value parsed from the file must equal, type and bytes, the value the key returns.
  for (const reg::NamedValue& v : node->values) EXPECT_EQ(*key.GetValue(v.name), v.value) << v.name;
  EXPECT_EQ(key.ReadString("lines"), "one\r\ntwo");
  // A quote and a backslash in both the name and the data must be escaped on write and unescaped
  // on read.
  EXPECT_EQ(key.ReadString("quote\"and\\slash"), "\"\\");
}

}  // namespace
