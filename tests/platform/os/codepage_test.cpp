/*
 * Tests conversions between UTF-16, UTF-8 and Windows-1252 text. Characters the code page lacks
 * become "?". The file also covers case folding, case-blind comparison and trimming.
 */
#include "platform/os/codepage.h"

#include <gtest/gtest.h>

TEST(Codepage, RoundTripsWindows1252AndReplacesTheRest) {
  struct Case { std::u16string wide; std::string ansi; };
  const Case cases[] = {
      {u"abc", "abc"},
      {u"Transação", "Transa\xE7\xE3o"},
      {u"€ – “x”", "\x80 \x96 \x93x\x94"},
      {u"日本", "??"},
      {u"\U0001F600", "?"},  // one code point outside the plane, one "?"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::WideToAnsi(c.wide), c.ansi);
    // Only cases without "?" are converted back, because a replacement cannot give the original
    // character again.
    if (c.ansi.find('?') == std::string::npos) {
      EXPECT_EQ(os::AnsiToWide(c.ansi), c.wide);
    }
  }
}

TEST(Codepage, Utf8Conversions) {
  EXPECT_EQ(os::Utf8ToAnsi("Método não"), "M\xE9todo n\xE3o");
  EXPECT_EQ(os::AnsiToUtf8("M\xE9todo"), "Método");
  EXPECT_EQ(os::Utf8ToAnsi("\xFF\xFE"), "??");  // invalid UTF-8 never crashes
  EXPECT_EQ(os::WideToUtf8(os::Utf8ToWide("«$»ação")), "«$»ação");
}

TEST(Codepage, CaseAndTrim) {
  EXPECT_EQ(os::AsciiUpper("abc\xE7z"), "ABC\xE7Z");
  // Unlike AsciiUpper, the comparison folds the case of bytes above 0x7F too.
  EXPECT_TRUE(os::SameTextIgnoringCase("stringconex\xE7", "STRINGCONEX\xC7"));
  EXPECT_FALSE(os::SameTextIgnoringCase("ab", "abc"));
  EXPECT_EQ(os::Trim("  x y \t"), "x y");
}
