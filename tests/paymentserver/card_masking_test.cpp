/*
 * MaskCardNumbers is checked against tables of input and expected output. A run of 13 to 19 digits
 * that passes the Luhn check keeps its first six and last four digits, and every digit between
 * becomes '*'. Separators between digit groups join the groups into one number and stay where they
 * were. For "4111 1111 1111 1111" that is 16 digits, so digits 7 to 12 are starred, giving "4111
 * 11** **** 1111". Runs of another length, runs with a wrong check digit and text already masked
 * come back unchanged.
 */
#include "paymentserver/card_masking.h"

#include <gtest/gtest.h>

namespace {

// One row: the text handed to the masker and the exact text it must return.
struct Case {
  const char* text;
  const char* logged;
};

// EXPECT_EQ lets every row run even after one fails, and streaming the input with the failure
// names the row that broke.
void ExpectMasked(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(zelto::MaskCardNumbers(c.text), c.logged) << c.text;
}

}  // namespace

TEST(CardMasking, LuhnValidRunsOf13To19DigitsKeepSixAndFour) {
  ExpectMasked({
      {"4111111111111111", "411111******1111"},                 // 16 digits, check digit right
      {"4111111111111112", "4111111111111112"},                 // check digit wrong
      {"411111111117", "411111111117"},                         // 12 digits, check digit right
      {"4111111111119", "411111***1119"},                       // 13
      {"4111111111111111110", "411111*********1110"},           // 19
      {"41111111111111111115", "41111111111111111115"},         // 20 digits in one run, check digit right
      {"cartao=4111111111111111;val=1230", "cartao=411111******1111;val=1230"},
      {"a4111111111111111b378282246310005", "a411111******1111b378282*****0005"},  // two numbers
      {"", ""},
  });
}

// Only digits are starred, so the mask counts digits, not bytes: in the single-spaced row the
// seventh to twelfth digits become '*' and every space stays.
TEST(CardMasking, GroupsJoinedBySeparatorsAreOneNumber) {
  ExpectMasked({
      {"4111 1111 1111 1111", "4111 11** **** 1111"},
      {"4111-1111-1111-1111", "4111-11**-****-1111"},
      {"4111.1111.1111.1111", "4111.11**.****.1111"},
      {"3782 822463 10005", "3782 82**** *0005"},                 // 4-6-5 grouping
      {"4111 - 1111 - 1111 - 1111", "4111 - 11** - **** - 1111"}, // a stretch of separators
      {"4111\t1111\t1111\t1111", "4111\t11**\t****\t1111"},       // control bytes join groups too
      {"4111\r\n1111\r\n1111\r\n1111", "4111\r\n11**\r\n****\r\n1111"},
      {"4 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", "4 1 1 1 1 1 * * * * * * 1 1 1 1"},
      {"4111-1111-1111-1112", "4111-1111-1111-1112"},             // check digit wrong
  });
}

TEST(CardMasking, NumbersBesideOtherDigitsAreFound) {
  ExpectMasked({
      {"14.12.2026 4111 1111 1111 1111", "14.12.2026 4111 11** **** 1111"},
      {"1 4111111111111111", "1 411111******1111"},
      {"4111111111111111 5", "411111******1111 5"},
      {"4111111111111111-4111111111111111", "411111******1111-411111******1111"},
  });
}

TEST(CardMasking, OrdinaryExchangeTextsStayAsTheyAre) {
  ExpectMasked({
      {"VENDA CREDITO R$ 100,00", "VENDA CREDITO R$ 100,00"},
      {"411111******1111", "411111******1111"},
      {"000001", "000001"},
      {"LOJA 00000001 TERMINAL SE000001\nCARTAO 411111******1111\nVALOR R$ 100,00\n14/12/2024 10:30:00\n"
       "NSU 000001 AUT 100000\nCUPOM 123",
       "LOJA 00000001 TERMINAL SE000001\nCARTAO 411111******1111\nVALOR R$ 100,00\n14/12/2024 10:30:00\n"
       "NSU 000001 AUT 100000\nCUPOM 123"},
  });
}
