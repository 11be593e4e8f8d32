// Whole sales driven step by step through the loaded library, as a point-of-sale program drives them.
#include <gtest/gtest.h>

#include <vector>

#include "tests/clisitef/card_library.h"

namespace cardlib_test {
namespace {

// The card number sent as the good answer wherever a test needs one. The approved credit sale
// shows it masked as 411111******1111.
constexpr const char* kCard = "4111111111111111";

// One call: the answer sent in the buffer and what the step must leave.
struct Row {
  // The answer passed to Next for this step. It is "" where the step before asked nothing.
  const char* send;
  // Expected values of the returned step. For example, the card-number question expects comando
  // 30, tipoCampo 10, and lengths 13 to 19.
  int result, comando, tipoCampo, tamMinimo, tamMaximo;
  std::string buffer;
};

// Sends each row's answer in order and compares all six fields of the step it gets back. EXPECT
// keeps going after a mismatch, so one wrong step can make the later rows fail as well.
void Drive(Caller& caller, const std::vector<Row>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    Step s = caller.Next(r.send);
    // Numbered from 1 to match the row order, so a failure names the row it belongs to.
    SCOPED_TRACE("step " + std::to_string(i + 1));
    EXPECT_EQ(s.result, r.result);
    EXPECT_EQ(s.comando, r.comando);
    EXPECT_EQ(s.tipoCampo, r.tipoCampo);
    EXPECT_EQ(s.tamMinimo, r.tamMinimo);
    EXPECT_EQ(s.tamMaximo, r.tamMaximo);
    EXPECT_EQ(s.buffer, r.buffer);
  }
}

// Returns the text after the last newline, ignoring one trailing newline. For "a\nb\n", end is 3,
// rfind('\n', 2) gives 1, and substr(2, 1) returns "b". Text with no newline comes back whole.
std::string LastLine(const std::string& text) {
  size_t end = text.size() && text.back() == '\n' ? text.size() - 1 : text.size();
  size_t begin = text.rfind('\n', end - 1);
  return text.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1));
}

// A good answer for each question, so that a test can walk to the step it is about.
std::string GoodAnswer(int tipoCampo) {
  // Answers that the flows below accept: expiry 1230, three installments, and "1" to confirm.
  switch (tipoCampo) {
    case CLISITEF_FIELD_CARD_NUMBER: return kCard;
    case CLISITEF_FIELD_EXPIRY: return "1230";
    case CLISITEF_FIELD_INSTALLMENTS: return "3";
    case CLISITEF_FIELD_CONFIRMATION: return "1";
  }
  // Any other field, such as a message or data step, gets an empty answer.
  return "";
}

// Only read-field and yes/no steps are questions. Every other step is passed with "".
bool Asks(const Step& s) { return s.comando == CLISITEF_CMD_READ_FIELD || s.comando == CLISITEF_CMD_YES_NO; }

// Answers well until a step has the field `tipoCampo` (a question or data); returns that step.
Step WalkTo(Caller& caller, int tipoCampo) {
  // The first call carries no answer. The guard stops after 20 more calls, and the loop also stops
  // as soon as the result leaves CONTINUE, so a flow that never reaches the field cannot loop
  // forever.
  Step s = caller.Next();
  for (int guard = 0; guard < 20 && s.result == CLISITEF_CONTINUE && s.tipoCampo != tipoCampo; ++guard)
    s = caller.Next(Asks(s) ? GoodAnswer(s.tipoCampo) : "");
  // If the sale ended or the guard ran out first, this check fails, but the step reached is still
  // returned.
  EXPECT_EQ(s.tipoCampo, tipoCampo);
  return s;
}

// Answers well until the transaction ends; returns the last step.
Step WalkToEnd(Caller& caller) {
  // Returns the first step whose result is not CONTINUE, or the 31st step if the guard runs out.
  Step s = caller.Next();
  for (int guard = 0; guard < 30 && s.result == CLISITEF_CONTINUE; ++guard)
    s = caller.Next(Asks(s) ? GoodAnswer(s.tipoCampo) : "");
  return s;
}

// The amount "10000" appears as R$ 100,00. Every step before the last returns 10000, and the final
// step returns 0 with the approval text.
TEST_F(CardLibraryTest, CreditSaleInInstallmentsIsApprovedAndConfirmed) {
  ASSERT_EQ(Start(CLISITEF_FUNC_CREDIT, "10000"), CLISITEF_CONTINUE);
  const std::string receipt =
      "LOJA 00000001 TERMINAL SE000001\n"
      "VENDA CREDITO PARCELADA 3X\n"
      "CARTAO 411111******1111\n"
      "VALOR R$ 100,00\n"
      "14/12/2024 10:30:00\n"
      "NSU 000001 AUT 100000\n"
      "CUPOM 123";
  Caller caller(lib);
  // Questions carry comando 30 with length limits, and the confirmation carries 20. The data steps
  // (comando 0) hand out 000001, 100000, the masked card, then the customer copy and the store
  // copy of the receipt, which both carry the NSU 000001 and AUT 100000.
  Drive(caller, {
                    {"", 10000, 4, -1, 0, 0, "VENDA CREDITO R$ 100,00"},
                    {"", 10000, 30, 10, 13, 19, "DIGITE O NUMERO DO CARTAO"},
                    {kCard, 10000, 30, 11, 4, 4, "DIGITE A VALIDADE (MMAA)"},
                    {"1230", 10000, 30, 12, 1, 2, "NUMERO DE PARCELAS (1 A 12)"},
                    {"3", 10000, 20, 13, 1, 1, "CONFIRMA R$ 100,00 EM 3X?"},
                    {"1", 10000, 13, -1, 0, 0, ""},
                    {"", 10000, 1, -1, 0, 0, "AGUARDE, TRANSACAO EM ANDAMENTO"},
                    {"", 10000, 0, 100, 0, 0, "000001"},
                    {"", 10000, 0, 101, 0, 0, "100000"},
                    {"", 10000, 0, 102, 0, 0, "411111******1111"},
                    {"", 10000, 0, 121, 0, 0, "VIA CLIENTE\n" + receipt},
                    {"", 10000, 0, 122, 0, 0, "VIA ESTABELECIMENTO\n" + receipt},
                    {"", 0, 0, -1, 0, 0, "TRANSACAO APROVADA"},
                });
  // An approved sale keeps the library busy until finaliza is called.
  EXPECT_EQ(Start(CLISITEF_FUNC_CREDIT, "10000"), CLISITEF_BUSY) << "approved, not yet finished";
  // confirma=1 confirms the sale. The trace's last line records the arguments and the outcome.
  lib.finaliza(1, "123", "20241214", "103000");
  EXPECT_EQ(LastLine(Trace()),
            "FinalizaTransacaoSiTefInterativo(confirma=1, cupomFiscal=\"123\", dataFiscal=\"20241214\", "
            "horario=\"103000\") -> CONFIRMADA NSU 000001");

  // The next sale is free to start and gets the next sequence number.
  ASSERT_EQ(Start(CLISITEF_FUNC_CREDIT, "100,00"), CLISITEF_CONTINUE);
  Caller next(lib);
  EXPECT_EQ(WalkTo(next, CLISITEF_FIELD_NSU).buffer, "000002");
}

// A debit sale goes from the expiry question straight to confirmation, with no installments
// question.
TEST_F(CardLibraryTest, DebitSaleHasNoInstallmentsAndCanBeUndone) {
  ASSERT_EQ(Start(CLISITEF_FUNC_DEBIT, "25,00", nullptr), CLISITEF_CONTINUE);
  const std::string receipt =
      "LOJA 00000001 TERMINAL SE000001\n"
      "VENDA DEBITO\n"
      "CARTAO 378282*****0005\n"
      "VALOR R$ 25,00\n"
      "14/12/2024 10:30:00\n"
      "NSU 000001 AUT 100000";
  Caller caller(lib);
  Drive(caller, {
                    {"", 10000, 4, -1, 0, 0, "VENDA DEBITO R$ 25,00"},
                    {"", 10000, 30, 10, 13, 19, "DIGITE O NUMERO DO CARTAO"},
                    {"378282246310005", 10000, 30, 11, 4, 4, "DIGITE A VALIDADE (MMAA)"},
                    {"1224", 10000, 20, 13, 1, 1, "CONFIRMA R$ 25,00?"},  // expires this month: still valid
                    {"1", 10000, 13, -1, 0, 0, ""},
                    {"", 10000, 1, -1, 0, 0, "AGUARDE, TRANSACAO EM ANDAMENTO"},
                    {"", 10000, 0, 100, 0, 0, "000001"},
                    {"", 10000, 0, 101, 0, 0, "100000"},
                    {"", 10000, 0, 102, 0, 0, "378282*****0005"},
                    {"", 10000, 0, 121, 0, 0, "VIA CLIENTE\n" + receipt},
                    {"", 10000, 0, 122, 0, 0, "VIA ESTABELECIMENTO\n" + receipt},
                    {"", 0, 0, -1, 0, 0, "TRANSACAO APROVADA"},
                });
  // confirma=0 undoes the approved sale. Null arguments are traced as NULL.
  lib.finaliza(0, nullptr, nullptr, nullptr);
  EXPECT_EQ(LastLine(Trace()),
            "FinalizaTransacaoSiTefInterativo(confirma=0, cupomFiscal=NULL, dataFiscal=NULL, horario=NULL) "
            "-> DESFEITA NSU 000001");
  lib.finaliza(1, nullptr, nullptr, nullptr);
  EXPECT_EQ(LastLine(Trace()),
            "FinalizaTransacaoSiTefInterativo(confirma=1, cupomFiscal=NULL, dataFiscal=NULL, horario=NULL) "
            "-> SEM TRANSACAO")
      << "an undone sale cannot be confirmed afterwards";
}

// The amount "1" is shown as R$ 0,01. The answer "01" for installments is accepted with its
// leading zero.
TEST_F(CardLibraryTest, CreditInOneInstallmentIsASaleInFull) {
  ASSERT_EQ(Start(CLISITEF_FUNC_CREDIT, "1"), CLISITEF_CONTINUE);
  Caller caller(lib);
  WalkTo(caller, CLISITEF_FIELD_INSTALLMENTS);
  Step confirm = caller.Next("01");
  // With one installment, the confirmation drops the "EM 3X" part.
  EXPECT_EQ(confirm.buffer, "CONFIRMA R$ 0,01?");
  caller.Next("1");
  Step receipt = WalkTo(caller, CLISITEF_FIELD_CUSTOMER_RECEIPT);
  // The receipt says A VISTA where the three-installment sale said PARCELADA 3X.
  EXPECT_NE(receipt.buffer.find("\nVENDA CREDITO A VISTA\n"), std::string::npos) << receipt.buffer;
}

// The first six and last four digits are kept and every digit between them becomes a star: 3 stars
// for 13 digits, 5 for 15 and 9 for 19.
TEST_F(CardLibraryTest, MaskedCardKeepsFirstSixAndLastFourDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {"4111111111119", "411111***1119"},
      {"378282246310005", "378282*****0005"},
      {"4111111111111111110", "411111*********1110"},
  };
  for (const auto& [card, masked] : cases) {
    // Undoes the sale left open by the previous case, which stops at the masked-card step without
    // finishing.
    lib.finaliza(0, nullptr, nullptr, nullptr);
    ASSERT_EQ(Start(CLISITEF_FUNC_DEBIT, "5000"), CLISITEF_CONTINUE);
    Caller caller(lib);
    WalkTo(caller, CLISITEF_FIELD_CARD_NUMBER);
    // The number must be accepted, so the next step is the expiry question rather than an error
    // message.
    EXPECT_EQ(caller.Next(card).tipoCampo, CLISITEF_FIELD_EXPIRY) << card;
    caller.Next("1230");
    // Debit has no installments, so this answer goes to the confirmation.
    caller.Next("1");
    EXPECT_EQ(WalkTo(caller, CLISITEF_FIELD_MASKED_CARD).buffer, masked);
  }
}

// A wrong answer shows a message and asks again; the third wrong answer in a row ends the sale.
TEST_F(CardLibraryTest, WrongAnswersAreShownAndAskedAgain) {
  struct Case {
    int field;
    const char* wrong;
    const char* message;
  };
  // Card answers are refused for a failing check digit, for 12 or 20 digits, for spaces, and when
  // empty. Expiry is refused for month 13, month 00, a month before the sale, a non-digit, or five
  // characters. Installments are refused outside 1 to 12. The confirmation refuses "S" and empty.
  const Case cases[] = {
      {CLISITEF_FIELD_CARD_NUMBER, "4111111111111112", "CARTAO INVALIDO"},  // Luhn check fails
      {CLISITEF_FIELD_CARD_NUMBER, "411111111117", "CARTAO INVALIDO"},          // 12 digits, check digit right
      {CLISITEF_FIELD_CARD_NUMBER, "41111111111111111115", "CARTAO INVALIDO"},  // 20 digits, check digit right
      {CLISITEF_FIELD_CARD_NUMBER, "4111 1111 1111 1111", "CARTAO INVALIDO"},
      {CLISITEF_FIELD_CARD_NUMBER, "", "CARTAO INVALIDO"},
      {CLISITEF_FIELD_EXPIRY, "1324", "VALIDADE INVALIDA"},
      {CLISITEF_FIELD_EXPIRY, "0030", "VALIDADE INVALIDA"},
      {CLISITEF_FIELD_EXPIRY, "1124", "VALIDADE INVALIDA"},  // the month before the sale
      {CLISITEF_FIELD_EXPIRY, "12a9", "VALIDADE INVALIDA"},
      {CLISITEF_FIELD_EXPIRY, "12300", "VALIDADE INVALIDA"},
      {CLISITEF_FIELD_INSTALLMENTS, "0", "NUMERO DE PARCELAS INVALIDO"},
      {CLISITEF_FIELD_INSTALLMENTS, "13", "NUMERO DE PARCELAS INVALIDO"},
      {CLISITEF_FIELD_INSTALLMENTS, "-1", "NUMERO DE PARCELAS INVALIDO"},
      {CLISITEF_FIELD_CONFIRMATION, "S", "OPCAO INVALIDA"},
      {CLISITEF_FIELD_CONFIRMATION, "", "OPCAO INVALIDA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("answer \"") + c.wrong + "\" to field " + std::to_string(c.field));
    // Clears any sale left over, so that Start returns CONTINUE for this case.
    lib.finaliza(0, nullptr, nullptr, nullptr);
    ASSERT_EQ(Start(CLISITEF_FUNC_CREDIT, "5000"), CLISITEF_CONTINUE);
    Caller caller(lib);
    Step question = WalkTo(caller, c.field);
    // The wrong answer yields a message on both displays with no field. The question only comes
    // back on the next call, which carries no answer.
    Step message = caller.Next(c.wrong);
    EXPECT_EQ(message.result, CLISITEF_CONTINUE);
    EXPECT_EQ(message.comando, CLISITEF_CMD_MSG_BOTH);
    EXPECT_EQ(message.tipoCampo, CLISITEF_FIELD_NONE);
    EXPECT_EQ(message.buffer, c.message);
    // The question asked again is the same as the first time: same command, field and text.
    Step again = caller.Next();
    EXPECT_EQ(again.comando, question.comando);
    EXPECT_EQ(again.tipoCampo, question.tipoCampo);
    EXPECT_EQ(again.buffer, question.buffer);
    // A good answer now goes on to the sale's end.
    Step next = caller.Next(GoodAnswer(c.field));
    // The flow has moved past both the question and its error message.
    EXPECT_NE(next.tipoCampo, c.field);
    EXPECT_NE(next.comando, CLISITEF_CMD_MSG_BOTH);
    // Undoes the sale, which this case leaves unfinished.
    lib.finaliza(0, nullptr, nullptr, nullptr);
  }
}

// After the third wrong answer, the call that would repeat the question ends the sale instead.
// Later calls report no transaction, and Start works again without finaliza.
TEST_F(CardLibraryTest, ThirdWrongAnswerInARowEndsTheSale) {
  ASSERT_EQ(Start(CLISITEF_FUNC_CREDIT, "5000"), CLISITEF_CONTINUE);
  Caller caller(lib);
  WalkTo(caller, CLISITEF_FIELD_CARD_NUMBER);
  // Two wrong answers, each followed by the question coming back, bring the count to two.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    EXPECT_EQ(caller.Next("4111111111111112").buffer, "CARTAO INVALIDO");
    EXPECT_EQ(caller.Next().tipoCampo, CLISITEF_FIELD_CARD_NUMBER);
  }
  EXPECT_EQ(caller.Next("4111111111111112").buffer, "CARTAO INVALIDO");
  // The cancellation arrives on the call after the third message, not with the message itself.
  Step end = caller.Next();
  EXPECT_EQ(end.result, CLISITEF_TOO_MANY_ERRORS);
  EXPECT_EQ(end.comando, CLISITEF_CMD_DATA);
  EXPECT_EQ(end.tipoCampo, CLISITEF_FIELD_NONE);
  EXPECT_EQ(end.buffer, "DADOS INVALIDOS - TRANSACAO CANCELADA");
  EXPECT_EQ(caller.Next().result, CLISITEF_NO_TRANSACTION);
  EXPECT_EQ(Start(CLISITEF_FUNC_CREDIT, "5000"), CLISITEF_CONTINUE) << "the library is free again";
}

// Two wrong card numbers, then a good one, then two wrong expiries. That is four wrong answers in
// total but never three in a row, so the sale goes on to the installments question.
TEST_F(CardLibraryTest, GoodAnswerBetweenWrongOnesRestartsTheCount) {
  ASSERT_EQ(Start(CLISITEF_FUNC_CREDIT, "5000"), CLISITEF_CONTINUE);
  Caller caller(lib);
  WalkTo(caller, CLISITEF_FIELD_CARD_NUMBER);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    // "1" is too short to be a card number. Each wrong answer is followed by a call that brings
    // the question back.
    caller.Next("1");
    caller.Next();
  }
  caller.Next(kCard);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    EXPECT_EQ(caller.Next("9999").buffer, "VALIDADE INVALIDA");
    EXPECT_EQ(caller.Next().result, CLISITEF_CONTINUE);
  }
  EXPECT_EQ(caller.Next("1230").tipoCampo, CLISITEF_FIELD_INSTALLMENTS);
}

// continua < 0 at any step ends the sale at once with -2; so does answering "0" to the confirmation.
TEST_F(CardLibraryTest, CancelEndsTheSaleAtAnyStep) {
  // CLISITEF_FIELD_NONE cancels on the very first call. The NSU entry shows that cancelling still
  // works after confirmation, at a data step.
  const int stopAt[] = {CLISITEF_FIELD_NONE, CLISITEF_FIELD_CARD_NUMBER, CLISITEF_FIELD_INSTALLMENTS,
                        CLISITEF_FIELD_CONFIRMATION, CLISITEF_FIELD_NSU};
  for (int field : stopAt) {
    for (bool byAnswer : {false, true}) {
      // Answering "0" is only tested at the confirmation question, the one step where it is an
      // answer.
      if (byAnswer && field != CLISITEF_FIELD_CONFIRMATION) continue;
      SCOPED_TRACE("field " + std::to_string(field) + (byAnswer ? " answered 0" : " continua -1"));
      ASSERT_EQ(Start(CLISITEF_FUNC_CREDIT, "5000"), CLISITEF_CONTINUE);
      Caller caller(lib);
      if (field != CLISITEF_FIELD_NONE) WalkTo(caller, field);
      // The second argument is continua. -1 cancels whatever the current step is.
      Step end = byAnswer ? caller.Next("0") : caller.Next("", -1);
      EXPECT_EQ(end.result, CLISITEF_CANCELLED);
      EXPECT_EQ(end.comando, CLISITEF_CMD_DATA);
      EXPECT_EQ(end.tipoCampo, CLISITEF_FIELD_NONE);
      EXPECT_EQ(end.buffer, "OPERACAO CANCELADA");
      // Confirming afterwards finds nothing pending, and this also leaves the library free for the
      // next Start.
      lib.finaliza(1, nullptr, nullptr, nullptr);
      EXPECT_NE(LastLine(Trace()).find("-> SEM TRANSACAO"), std::string::npos) << "nothing left to confirm";
    }
  }
}

// The amount 1051, i.e. R$ 10,51, is walked with good answers all the way to the end.
TEST_F(CardLibraryTest, AmountWithCents51IsDeclined) {
  ASSERT_EQ(Start(CLISITEF_FUNC_DEBIT, "1051"), CLISITEF_CONTINUE);
  Caller caller(lib);
  Step end = WalkToEnd(caller);
  EXPECT_EQ(end.result, CLISITEF_DECLINED);
  EXPECT_EQ(end.buffer, "TRANSACAO NEGADA");
  lib.finaliza(1, nullptr, nullptr, nullptr);
  // A declined sale leaves nothing to confirm.
  EXPECT_NE(LastLine(Trace()).find("-> SEM TRANSACAO"), std::string::npos);
}

// finaliza in the middle of the questions interrupts the sale. The next step then reports no
// transaction, and a new sale can start.
TEST_F(CardLibraryTest, FinishWhileStepsRunInterruptsTheSale) {
  ASSERT_EQ(Start(CLISITEF_FUNC_CREDIT, "5000"), CLISITEF_CONTINUE);
  Caller caller(lib);
  WalkTo(caller, CLISITEF_FIELD_EXPIRY);
  lib.finaliza(1, nullptr, nullptr, nullptr);
  EXPECT_NE(LastLine(Trace()).find("-> INTERROMPIDA"), std::string::npos);
  EXPECT_EQ(caller.Next("1230").result, CLISITEF_NO_TRANSACTION);
  EXPECT_EQ(Start(CLISITEF_FUNC_CREDIT, "5000"), CLISITEF_CONTINUE);
}

// The approved but unconfirmed sale keeps Start busy. A configura call that is refused leaves it
// so, while a successful one drops the sale and starts the NSU again from 000001.
TEST_F(CardLibraryTest, ConfigureDropsAnUnfinishedSaleAndRestartsTheSequence) {
  ASSERT_EQ(Start(CLISITEF_FUNC_CREDIT, "5000"), CLISITEF_CONTINUE);
  Caller caller(lib);
  EXPECT_EQ(WalkToEnd(caller).result, CLISITEF_OK);
  EXPECT_EQ(Start(CLISITEF_FUNC_CREDIT, "5000"), CLISITEF_BUSY);
  EXPECT_EQ(lib.configura("bad address!", "00000001", "SE000001", 0, nullptr), CLISITEF_BAD_ADDRESS);
  EXPECT_EQ(Start(CLISITEF_FUNC_CREDIT, "5000"), CLISITEF_BUSY) << "a refused configuration changes nothing";
  ASSERT_EQ(lib.configura("127.0.0.1", "00000001", "SE000001", 0, nullptr), CLISITEF_OK);
  ASSERT_EQ(Start(CLISITEF_FUNC_CREDIT, "5000"), CLISITEF_CONTINUE);
  Caller again(lib);
  EXPECT_EQ(WalkTo(again, CLISITEF_FIELD_NSU).buffer, "000001");
}

}  // namespace
}  // namespace cardlib_test
