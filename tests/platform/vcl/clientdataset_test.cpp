// The in-memory client dataset: rows and cursor, search and filter, and its file that reads back
// unchanged, is replaced at once and refuses damaged or foreign files.
#include "platform/vcl/clientdataset.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/vcl/exception.h"
#include "test_support/drive_root.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
using vcl::TClientDataSet;
using vcl::Variant;

namespace {

// A table of printers: code, name, and one column of each other value kind.
void Fill(TClientDataSet& set) {
  using T = TClientDataSet::DataType;
  set.AddFieldDef({"CODE", T::String, 10, "C\xF3" "digo"});
  set.AddFieldDef({"NAME", T::String, 50, "Nome"});
  set.AddFieldDef({"ANY", T::Bytes, 0, ""});
  const std::vector<std::pair<std::string, Variant>> rows = {
      {"00001", Variant(int32_t(-7))},
      {"00002", Variant(int64_t(1) << 40)},
      {"abc", Variant(2.5)},
      {"ABC", Variant(true)},
      {"00001", Variant(u"wide \u00E7")},
      {"", Variant::NullValue()},
      {"x", Variant(vcl::Currency{123456})},
      {"y", Variant(vcl::DateTime{41703.5})},
      {"z", Variant(vcl::Bytes{0, 1, 0x1A, 0xFF})},
      {"w", Variant()},
  };
  for (const auto& [code, any] : rows) {
    set.Append();
    set.FieldByName("CODE").SetValue(code);
    set.FieldByName("NAME").SetValue("impressora " + code + "\r\n\x1A\xE7");
    set.FieldByName("ANY").SetValue(any);
    set.Post();
  }
}

std::vector<std::vector<Variant>> AllRows(TClientDataSet& set) {
  std::vector<std::vector<Variant>> rows;
  for (set.First(); !set.Eof(); set.Next()) {
    std::vector<Variant> row;
    for (const auto& d : set.FieldDefs()) row.push_back(set.FieldByName(d.name).Value());
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

TEST(ClientDataSet, RowsCursorAndFieldAccess) {
  TClientDataSet set;
  EXPECT_TRUE(set.IsEmpty());
  EXPECT_THROW(set.Append(), vcl::Exception);  // no fields yet
  Fill(set);
  EXPECT_EQ(set.RecordCount(), 10);
  EXPECT_EQ(set.FieldByName("CODE").AsString(), "w");  // the posted row is current
  set.First();
  EXPECT_EQ(set.FieldByName("CODE").AsString(), "00001");
  EXPECT_EQ(set.FieldByName("ANY").Value(), Variant(int32_t(-7)));
  EXPECT_THROW(set.FieldByName("NOPE"), vcl::Exception);
  EXPECT_THROW(set.FieldByName("CODE").SetValue("x"), vcl::Exception);  // not appending
  EXPECT_THROW(set.AddFieldDef({"LATE", TClientDataSet::DataType::String, 0, ""}), vcl::Exception);               // rows exist

  set.Append();
  set.FieldByName("CODE").SetValue("dropped");
  set.Cancel();
  EXPECT_EQ(set.RecordCount(), 10);

  int n = 0;
  for (set.First(); !set.Eof(); set.Next()) ++n;
  EXPECT_EQ(n, 10);
  EXPECT_TRUE(set.FieldByName("CODE").Value().IsNull());  // past the end

  set.EmptyDataSet();
  EXPECT_TRUE(set.IsEmpty());
  EXPECT_EQ(set.FieldDefs().size(), 3u);
}

TEST(ClientDataSet, LocateAndFilterMatchExactly) {
  TClientDataSet set;
  Fill(set);
  EXPECT_TRUE(set.Locate("CODE", Variant("ABC")));
  EXPECT_EQ(set.FieldByName("ANY").Value(), Variant(true));
  EXPECT_FALSE(set.Locate("CODE", Variant("Abc")));  // case counts; the cursor stays
  EXPECT_EQ(set.FieldByName("CODE").AsString(), "ABC");
  EXPECT_FALSE(set.Locate("CODE", Variant("0000")));

  set.FilterEquals("CODE", Variant("00001"));
  EXPECT_TRUE(set.Filtered());
  EXPECT_EQ(set.RecordCount(), 2);
  EXPECT_EQ(set.FieldByName("ANY").Value(), Variant(int32_t(-7)));  // the first of them
  set.Next();
  EXPECT_EQ(set.FieldByName("ANY").Value(), Variant(u"wide \u00E7"));
  EXPECT_FALSE(set.Locate("CODE", Variant("abc")));  // hidden rows are not found

  set.FilterEquals("CODE", Variant("1"));
  EXPECT_TRUE(set.IsEmpty());
  set.ShowAllRows();
  EXPECT_FALSE(set.Filtered());
  EXPECT_EQ(set.RecordCount(), 10);
  EXPECT_EQ(set.FieldByName("CODE").AsString(), "00001");
}

TEST(ClientDataSet, SavedFileReadsBackUnchanged) {
  test_support::TempDir dir;
  std::string path = dir.path() + "/t.cds";
  TClientDataSet saved;
  Fill(saved);
  saved.FilterEquals("CODE", Variant("abc"));  // a filter does not limit what is saved
  saved.SaveToFile(path);

  TClientDataSet loaded;
  loaded.LoadFromFile(path);
  EXPECT_EQ(loaded.FieldDefs(), saved.FieldDefs());
  saved.ShowAllRows();
  EXPECT_EQ(AllRows(loaded), AllRows(saved));
  EXPECT_EQ(loaded.FieldDefs()[0].displayLabel, "C\xF3" "digo");

  // Loading replaces the structure and rows, and ends any filter.
  TClientDataSet other;
  other.AddFieldDef({"ONLY", TClientDataSet::DataType::String, 0, ""});
  other.Append();
  other.FieldByName("ONLY").SetValue("1");
  other.Post();
  other.FilterEquals("ONLY", Variant("2"));
  other.LoadFromFile(path);
  EXPECT_FALSE(other.Filtered());
  EXPECT_EQ(other.RecordCount(), 10);
  EXPECT_EQ(other.FieldIndex("ONLY"), -1);

  TClientDataSet empty;
  empty.AddFieldDef({"A", TClientDataSet::DataType::String, 0, ""});
  empty.SaveToFile(path);
  loaded.LoadFromFile(path);
  EXPECT_TRUE(loaded.IsEmpty());
  EXPECT_EQ(loaded.FieldDefs().size(), 1u);
}

TEST(ClientDataSet, SaveReplacesTheFileAtOnce) {
  test_support::TempDir dir;
  std::string path = dir.path() + "/t.cds";
  TClientDataSet set;
  Fill(set);
  set.SaveToFile(path);
  std::string first = test_support::ReadFile(path);
  // A reader that has the old file open keeps reading the whole old file.
  int reader = ::open(path.c_str(), O_RDONLY);
  set.EmptyDataSet();
  set.SaveToFile(path);
  std::string old(first.size() + 10, '\0');
  ssize_t n = ::pread(reader, old.data(), old.size(), 0);
  ::close(reader);
  EXPECT_EQ(old.substr(0, size_t(n)), first);
  EXPECT_NE(test_support::ReadFile(path), first);
  // The site's readers (owner and group) may read it; nobody else.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0640));
  // Nothing but the file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  std::string missing = dir.path() + "/no/t.cds";
  try {
    set.SaveToFile(missing);
    FAIL() << "saved into a missing folder";
  } catch (const vcl::EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
}

// A save of the very bytes the file holds keeps the file; any other difference replaces it.
TEST(ClientDataSet, SavingTheSameTableAgainKeepsTheFile) {
  test_support::TempDir dir;
  const std::string path = dir.path() + "/t.cds", other = dir.path() + "/other.cds";
  std::string given;  // the bytes the last save gave
  auto save = [&](const char* code) {
    TClientDataSet set;
    set.AddFieldDef({"CODE", TClientDataSet::DataType::String, 10, ""});
    set.Append();
    set.FieldByName("CODE").SetValue(code);
    set.Post();
    given = set.SaveToFile(path);
  };
  save("00001");
  const std::string bytes = test_support::ReadFile(path);

  struct Case {
    const char* name;
    std::function<void()> before;  // what happens to the file before the save
    const char* code;              // the table saved
    bool kept;
  };
  const Case cases[] = {
      {"same table", [] {}, "00001", true},
      {"same size, another value", [] {}, "00009", false},
      {"first value again, file damaged in place", [&] {
         std::string damaged = bytes;
         damaged[bytes.size() / 2] ^= 0x01;
         test_support::WriteFile(path, damaged);
       }, "00001", false},
      {"same bytes, another mode", [&] { fs::permissions(path, fs::perms(0600)); }, "00001", false},
      {"same bytes behind a link", [&] {
         fs::rename(path, other);
         fs::create_symlink(other, path);
       }, "00001", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    struct stat before{};
    ::lstat(path.c_str(), &before);
    save(c.code);
    struct stat after{};
    ::lstat(path.c_str(), &after);
    EXPECT_EQ(after.st_ino == before.st_ino, c.kept);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    TClientDataSet loaded;
    loaded.LoadFromFile(path);
    EXPECT_EQ(loaded.FieldByName("CODE").AsString(), c.code);
    // Kept or written, the save gives what the file holds, and those bytes load as the file does.
    EXPECT_EQ(given, test_support::ReadFile(path));
    TClientDataSet fromBytes;
    fromBytes.LoadFromFileBytes(given, path);
    EXPECT_EQ(AllRows(fromBytes), AllRows(loaded));
    EXPECT_EQ(fromBytes.FieldDefs(), loaded.FieldDefs());
  }
  EXPECT_EQ(test_support::ReadFile(other), bytes);  // a link's target is never written through
}

TEST(ClientDataSet, BadFilesAreRefusedAndTheTableStaysAsItWas) {
  test_support::TempDir dir;
  std::string path = dir.path() + "/t.cds";
  TClientDataSet good;
  Fill(good);
  good.SaveToFile(path);
  const std::string bytes = test_support::ReadFile(path);

  struct Case {
    std::string name;
    std::string content;  // "" with missing = true: no file at all
    bool missing;
    std::string expected;  // part of the message
  };
  std::string flipped = bytes;
  flipped[bytes.size() / 2] ^= 0x01;
  std::string newer = bytes;
  newer[8] = 2;  // version 2: told before the checksum is looked at
  const Case cases[] = {
      {"missing", "", true, "t.cds"},
      {"empty", "", false, "danificado"},
      {"text", "NRSEQIMPRLOJA;NMIMPRLOJA\r\n00001;Caixa\r\n", false, "danificado"},
      {"truncated", bytes.substr(0, bytes.size() - 9), false, "danificado"},
      {"one bit changed", flipped, false, "danificado"},
      {"trailing bytes", bytes + "x", false, "danificado"},
      {"newer version", newer, false, "vers\xE3o 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir.path() + "/" + c.name + ".cds";
    const std::string& content = c.content;
    if (!c.missing) test_support::WriteFile(file, content);
    else file = path + ".none";
    TClientDataSet set;
    set.AddFieldDef({"KEEP", TClientDataSet::DataType::String, 0, ""});
    set.Append();
    set.FieldByName("KEEP").SetValue("me");
    set.Post();
    try {
      set.LoadFromFile(file);
      FAIL() << "loaded";
    } catch (const vcl::Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.missing ? "t.cds.none" : file), std::string::npos) << e.what();
    }
    EXPECT_EQ(set.RecordCount(), 1);
    EXPECT_EQ(set.FieldByName("KEEP").AsString(), "me");
  }
}
