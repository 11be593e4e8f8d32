#include "paymentserver/card_masking.h"

#include <gtest/gtest.h>

TEST(CardMasking, LuhnValidRunsOf13To19DigitsKeepSixAndFour) {
  struct Case {
    const char* text;
    const char* logged;
  };
  const Case cases[] = {
      {"4111111111111111", "411111******1111"},                 // 16 digits, check digit right
      {"4111111111111112", "4111111111111112"},                 // check digit wrong
      {"411111111117", "411111111117"},                         // 12 digits, check digit right
      {"4111111111119", "411111***1119"},                       // 13
      {"4111111111111111110", "411111*********1110"},           // 19
      {"41111111111111111115", "41111111111111111115"},         // 20 digits, check digit right
      {"cartao=4111111111111111;val=1230", "cartao=411111******1111;val=1230"},
      {"a4111111111111111b378282246310005", "a411111******1111b378282*****0005"},  // two numbers
      {"4111-1111-1111-1111", "4111-1111-1111-1111"},           // grouped: no run long enough
      {"VENDA CREDITO R$ 100,00", "VENDA CREDITO R$ 100,00"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(zelto::MaskCardNumbers(c.text), c.logged) << c.text;
}
