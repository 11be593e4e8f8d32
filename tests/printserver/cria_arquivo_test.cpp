// CriaArquivo, late bound through the call frame and early bound.
#include <gtest/gtest.h>

#include <filesystem>

#include "frame/auto_object.h"
#include "printserver/Vopri00100.h"
#include "test_support/dispatch_call.h"
#include "test_support/drive_root.h"
#include "test_support/fixed_clock.h"

using test_support::ReadFile;

namespace {

class CriaArquivo : public ::testing::Test {
 protected:
  void SetUp() override {
    module = new printserver::TrdmPrint();
    object = new frame::TVCLAutoObject(printserver::RdmPrintClass(), module, true);
  }
  void TearDown() override { object->Release(); }
  test_support::CallOutcome Call(const std::string& name, const std::u16string& text) {
    return test_support::InvokeByName(object, u"CriaArquivo",
                                      {u"\u00AB#\u00BB\x7F\0\0\x01" u"caixa", os::Utf8ToWide(name), text});
  }
  test_support::DriveRoot root;
  // No database is configured here: the module's connection attempts at creation cost no real time.
  test_support::FixedClock clock{os::LocalTime{2024, 1, 1, 12, 0, 0, 0}};
  printserver::TrdmPrint* module;
  frame::TVCLAutoObject* object;
};

}  // namespace

TEST_F(CriaArquivo, WritesTheTextWithCrLfAndAnswersOne) {
  std::string path = root.path() + "job.txt";
  auto out = Call(path, u"linha 1\nação");
  ASSERT_EQ(out.hr, S_OK);
  EXPECT_EQ(out.ResultUtf8(), "1");
  EXPECT_EQ(ReadFile(path), "linha 1\na\xE7\xE3o\r\n");
}

TEST_F(CriaArquivo, EmptyTextGivesOnlyCrLfAndReplacesAnExistingFile) {
  std::string path = root.path() + "x.txt";
  test_support::WriteFile(path, "old contents that are longer");
  ASSERT_EQ(Call(path, u"").hr, S_OK);
  EXPECT_EQ(ReadFile(path), "\r\n");
}

TEST_F(CriaArquivo, CharactersOutsideTheCodePageArriveAsQuestionMarks) {
  std::string path = root.path() + "y.txt";
  ASSERT_EQ(Call(path, u"日本 €").hr, S_OK);
  EXPECT_EQ(ReadFile(path), "?? \x80\r\n");
}

TEST_F(CriaArquivo, DrivePathsLieUnderTheDriveRoot) {
  std::filesystem::create_directories(root.path() + "VELMORA/IMP/FILES");
  ASSERT_EQ(Call("C:\\VELMORA\\IMP\\FILES\\00001-a.txt", u"t").hr, S_OK);
  EXPECT_EQ(ReadFile(root.path() + "VELMORA/IMP/FILES/00001-a.txt"), "t\r\n");
}

// The file bears the name the caller wrote, in UTF-8 as every Linux program looks for it, whatever the
// single-byte code page can hold; a network name lies under the drive root's unc/ folder, as the ports'.
TEST_F(CriaArquivo, NamesKeepEveryCharacterAndNetworkNamesLieUnderUnc) {
  std::filesystem::create_directories(root.path() + "unc/srv/fila \u00E7");
  struct Case { std::u16string name; std::string file; };
  const Case cases[] = {
      {os::Utf8ToWide(root.path()) + u"a\u00E7\u00E3o \u20AC \u65E5\u672C.txt", root.path() + "a\u00E7\u00E3o \u20AC \u65E5\u672C.txt"},
      {u"\\\\srv\\fila \u00E7\\00001-x.txt", root.path() + "unc/srv/fila \u00E7/00001-x.txt"},
      {u"C:\\VELMORA\\\u00E9.txt", root.path() + "VELMORA/\u00E9.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto out = test_support::InvokeByName(object, u"CriaArquivo", {c.name, u"t\u00E9"});
    ASSERT_EQ(out.hr, S_OK) << os::WideToUtf8(out.description);
    EXPECT_EQ(ReadFile(c.file), "t\xE9\r\n");
  }
}

TEST_F(CriaArquivo, MissingFolderFailsTheCallWithTheMessage) {
  std::string path = root.path() + "missing/z.txt";
  auto late = Call(path, u"t");
  EXPECT_EQ(late.hr, DISP_E_EXCEPTION);
  EXPECT_NE(os::WideToUtf8(late.description).find(path), std::string::npos);
  EXPECT_EQ(late.source, u"Vopri.rdmPrint");
  EXPECT_EQ(late.result.vt, VT_EMPTY);  // a failed late-bound call hands back no result
  EXPECT_FALSE(std::filesystem::exists(path));

  // Early bound, the caller's RESULT holds the "1" the method set before failing.
  ComVariant result;
  BSTR name = SysAllocString(os::Utf8ToWide(path));
  BSTR text = SysAllocString(u"t");
  EXPECT_EQ(module->CriaArquivo(name, text, &result), E_UNEXPECTED);
  EXPECT_EQ(BstrText(result.bstrVal), u"1");
  SysFreeString(name);
  SysFreeString(text);
}
