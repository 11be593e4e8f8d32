// TStrings: how a text splits into lines (CR LF, CR and LF all end one; a last line without an end
// counts unless it is empty) and the text the lines give back (every line ends with CR LF).
#include <gtest/gtest.h>

#include "platform/vcl/component.h"

namespace {

TEST(Strings, TextSplitsIntoLinesAndComesBackWithCrLf) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
    const char* back;
  };
  const Case cases[] = {
      {"", {}, ""},
      {"one", {"one"}, "one\r\n"},
      {"one\r\n", {"one"}, "one\r\n"},
      {"one\r\ntwo", {"one", "two"}, "one\r\ntwo\r\n"},
      {"one\rtwo\nthree", {"one", "two", "three"}, "one\r\ntwo\r\nthree\r\n"},
      {"\r\n", {""}, "\r\n"},
      {"\n\r", {"", ""}, "\r\n\r\n"},
      {"a\r\r\nb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
      {"a\n\nb\r", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
      {"SELECT 1\r\n  FROM DUAL\r\n", {"SELECT 1", "  FROM DUAL"}, "SELECT 1\r\n  FROM DUAL\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    vcl::TStrings s;
    int changes = 0;
    s.OnChange = [&] { ++changes; };
    s.SetText(c.text);
    EXPECT_EQ(s.lines, c.lines);
    EXPECT_EQ(s.Text(), c.back);
    EXPECT_EQ(changes, 1);
  }
}

}  // namespace
