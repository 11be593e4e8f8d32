/*
 * Checks the message tables: assigned lines are copied, the general table has fifteen unique
 * "key|text" lines, and the error key list is laid out by engine and then by kind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "siteconfig/Tec_Msg.h"

// Changes to the source after SetMessages, both the added line and the edited first line, must not
// reach the stored messages.
TEST(Messages, AssigningCopiesTheLines) {
  vcl::TStrings source;
  source.Add("A|um");
  siteconfig::TMessages messages;
  messages.SetMessages(source);
  source.Add("B|dois");
  source.lines[0] = "A|mudou";
  ASSERT_EQ(messages.Messages().Count(), 1);
  EXPECT_EQ(messages.Messages().lines[0], "A|um");
}

// Every line except UnknownErr ends with the native-error tail, whose %s receives the engine's own
// message.
TEST(Messages, GeneralTableHasFifteenUniqueKeyedLines) {
  const auto& lines = siteconfig::GeneralMessageLines();
  ASSERT_EQ(lines.size(), 15u);
  std::set<std::string> keys;
  const std::string tail = "Erro nativo:\r\n\r\n%s";
  for (const std::string& line : lines) {
    ASSERT_EQ(std::count(line.begin(), line.end(), '|'), 1) << line;
    std::string key = line.substr(0, line.find('|'));
    EXPECT_TRUE(keys.insert(key).second) << key;
    if (key != "UnknownErr") {
      EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << key;
    }
  }
  EXPECT_EQ(lines.back(), "UnknownErr|Erro inesperado. Contate a VELMORA.");
  EXPECT_EQ(lines[5].substr(0, 14), "OraDetExistEx|");
  EXPECT_NE(lines[5].find("da tabela %s s\xE3o utilizadas na tabela %s."), std::string::npos);
}

// For example, index 8 is engine 1 and kind 3, which gives "SerDetExist".
TEST(Messages, KeyListIsEngineTimesFivePlusKind) {
  const auto& keys = siteconfig::ErrorMessageKeys();
  const char* kinds[] = {"KeyViol", "ReqField", "ForeKey", "DetExist", "CheckErr"};
  for (int engine = 0; engine < 2; ++engine)
    for (int kind = 0; kind < 5; ++kind)
      EXPECT_EQ(keys[size_t(engine * 5 + kind)], std::string(engine ? "Ser" : "Ora") + kinds[kind]);
}
