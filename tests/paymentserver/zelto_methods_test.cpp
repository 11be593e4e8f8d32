// The four methods' bodies against the card library stand-in, with the payment log on a temporary
// drive root and the clock standing still.
#include "paymentserver/zelto_methods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "clisitef/clisitef.h"
#include "platform/vcl/exception.h"
#include "test_support/drive_root.h"
#include "test_support/fixed_clock.h"

namespace {

using test_support::ReadFile;

// The result text taken apart; the buffer is everything between "#Buffer=" and the last "#TamBuffer=".
struct Reply {
  // The fields follow the order of the result text. They start at zero, so a default Reply can
  // feed the first step.
  int resposta = 0, comando = 0, tipoCampo = 0, tamMinimo = 0, tamMaximo = 0;
  std::string buffer;
};

// sscanf must fill all five integers, so a result text without the fixed prefix also fails the
// test.
Reply Parse(const std::string& text) {
  Reply r;
  EXPECT_EQ(std::sscanf(text.c_str(), "Resposta=%d#Comando=%d#TipoCampo=%d#tamMinimo=%d#tamMaximo=%d#Buffer=",
                        &r.resposta, &r.comando, &r.tipoCampo, &r.tamMinimo, &r.tamMaximo),
            5)
      << text;
  // rfind, not find, marks the end, because a buffer may itself hold "#TamBuffer=", as one of the
  // unchanged-step rows returns.
  size_t begin = text.find("#Buffer=") + 8, end = text.rfind("#TamBuffer=");
  r.buffer = text.substr(begin, end - begin);
  return r;
}

// Only CR LF pairs are counted; a bare CR or LF adds nothing, which is why the one-line test also
// counts each byte alone.
size_t CountLines(const std::string& text) {
  size_t n = 0;
  for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) ++n;
  return n;
}

class PaymentMethodsTest : public ::testing::Test {
 protected:
  // The trace file is named in the environment before the first call into the library. The
  // configuration must succeed, because every test starts from it.
  void SetUp() override {
    trace_ = root_.path() + "clisitef-trace.txt";
    ::setenv("CLISITEF_TRACE_FILE", trace_.c_str(), 1);
    ASSERT_EQ(zelto::configuraSitef("127.0.0.1:4096", "00000001", "SE000001"), CLISITEF_OK);
  }
  void TearDown() override {
    // Interrupting with confirma 0 ends any transaction a test left running, so the next test's
    // iniciaSiTef is not refused.
    zelto::finalizaTransacao(0, "", "", "");
    ::unsetenv("CLISITEF_TRACE_FILE");
  }
  std::string LogPath() const { return root_.path() + "VELMORA/LogZelto1412.txt"; }
  std::string Log() const { return ReadFile(LogPath()); }
  std::string Trace() const { return ReadFile(trace_); }
  // The appended newline makes the match end where a trace line ends, so a prefix of a longer line
  // does not count.
  bool TraceHas(const std::string& line) const { return Trace().find(line + "\n") != std::string::npos; }

  test_support::DriveRoot root_;
  // Every log line carries 14/12/2024 10:30:05, which is also why LogPath names LogZelto1412.txt.
  test_support::FixedClock clock_{{2024, 12, 14, 10, 30, 5, 0}};
  std::string trace_;
};

TEST_F(PaymentMethodsTest, ConfiguraSitefPassesTheFixedArgumentsAndTheResult) {
  EXPECT_EQ(zelto::configuraSitef("10.0.0.1", "00000002", "PDV00002"), CLISITEF_OK);
  EXPECT_TRUE(TraceHas("ConfiguraIntSiTefInterativoEx(endSitef=\"10.0.0.1\", idLoja=\"00000002\", "
                       "idTerminal=\"PDV00002\", reservado=0, "
                       "paramsAdicionais=\"[VersaoAutomacaoCielo=VELMORAS10]\") = 0"))
      << Trace();
  // An empty address reaches the library as NULL, and the library's refusal, -5, is returned
  // unchanged.
  EXPECT_EQ(zelto::configuraSitef("", "00000002", "PDV00002"), CLISITEF_BAD_ADDRESS);
  EXPECT_TRUE(TraceHas("ConfiguraIntSiTefInterativoEx(endSitef=NULL, idLoja=\"00000002\", "
                       "idTerminal=\"PDV00002\", reservado=0, "
                       "paramsAdicionais=\"[VersaoAutomacaoCielo=VELMORAS10]\") = -5"))
      << Trace();
  EXPECT_EQ(zelto::configuraSitef("10.0.0.1", "2", "PDV00002"), CLISITEF_BAD_STORE);
}

TEST_F(PaymentMethodsTest, IniciaSiTefAlwaysAppendsTheTreatmentType) {
  // The treatment type is always added after a ';', even to empty input. One already present is
  // not detected, so it ends up there twice.
  const std::pair<const char*, const char*> cases[] = {
      {"", ";{TipoTratamento=4}"},
      {"{TrnOrigem=1}", "{TrnOrigem=1};{TipoTratamento=4}"},
      {";{TipoTratamento=4}", ";{TipoTratamento=4};{TipoTratamento=4}"},
  };
  for (const auto& [given, passed] : cases) {
    EXPECT_EQ(zelto::iniciaSiTef(3, "10000", "", "", "", "", given), CLISITEF_CONTINUE);
    EXPECT_TRUE(TraceHas(std::string("IniciaFuncaoSiTefInterativo(funcao=3, valor=\"10000\", cupomFiscal=NULL, "
                                     "dataFiscal=NULL, horario=NULL, operador=NULL, paramsAdicionais=\"") +
                         passed + "\") = 10000"))
        << Trace();
    // Each start is ended before the next, because the library refuses a second transaction while
    // one runs.
    zelto::finalizaTransacao(0, "", "", "");
  }
  // The amount holds a letter O. The other arguments reach the library as given, and the treatment
  // type is still appended.
  EXPECT_EQ(zelto::iniciaSiTef(3, "1O0", "1", "20241214", "103000", "OPER1", ""), CLISITEF_BAD_AMOUNT);
  EXPECT_TRUE(TraceHas("IniciaFuncaoSiTefInterativo(funcao=3, valor=\"1O0\", cupomFiscal=\"1\", "
                       "dataFiscal=\"20241214\", horario=\"103000\", operador=\"OPER1\", "
                       "paramsAdicionais=\";{TipoTratamento=4}\") = -4"));
}

// With no transaction running the library leaves every value as it came, so the result text shows
// what the caller passed: "#" unescaped, "*" for an empty buffer, 2001 whatever tamBuffer was.
TEST_F(PaymentMethodsTest, ResultTextOfAStepTheLibraryLeftUnchanged) {
  struct Case {
    int comando, tipoCampo, tamMinimo, tamMaximo;
    const char* buffer;
    int tamBuffer, continua;
    const char* result;
  };
  // The third row's buffer holds "#TamBuffer=1", so its result holds that marker twice; Parse
  // relies on the last one.
  const Case cases[] = {
      {42, 7, 3, 9, "a#b=c", 5, 0, "Resposta=-8#Comando=42#TipoCampo=7#tamMinimo=3#tamMaximo=9#Buffer=a#b=c#TamBuffer=2001#Continua=0"},
      {-1, -2, 0, 0, "", 0, -3, "Resposta=-8#Comando=-1#TipoCampo=-2#tamMinimo=0#tamMaximo=0#Buffer=*#TamBuffer=2001#Continua=-3"},
      {0, 0, 0, 0, "#TamBuffer=1", -7, 1, "Resposta=-8#Comando=0#TipoCampo=0#tamMinimo=0#tamMaximo=0#Buffer=#TamBuffer=1#TamBuffer=2001#Continua=1"},
      // Handed back as it came: only the log masks a card number.
      {30, 10, 13, 19, "4111111111111111", 2001, 0, "Resposta=-8#Comando=30#TipoCampo=10#tamMinimo=13#tamMaximo=19#Buffer=4111111111111111#TamBuffer=2001#Continua=0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zelto::continuaTransacao(c.comando, c.tipoCampo, c.tamMinimo, c.tamMaximo, c.buffer, c.tamBuffer, c.continua),
              c.result);
  }
  std::string trace = Trace();
  // Each traced call must show tamBuffer=2001 whatever the caller passed (5, 0, -7 or 2001). ",
  // tamBuffer=" is 12 characters and "2001, " is six more, hence 18.
  for (size_t p = trace.find("ContinuaFuncao"); p != std::string::npos; p = trace.find("ContinuaFuncao", p + 1))
    EXPECT_EQ(trace.substr(trace.find(", tamBuffer=", p), 18), ", tamBuffer=2001, ");
  // The fourth row's card number comes back whole in the result text, but the log must hold it
  // only masked.
  EXPECT_EQ(Log().find("4111111111111111"), std::string::npos);
}

TEST_F(PaymentMethodsTest, EachStepWritesEightLinesWithTheCardNumberMasked) {
  ASSERT_EQ(zelto::iniciaSiTef(3, "10000", "123", "20241214", "103000", "OPER1", ""), CLISITEF_CONTINUE);
  // A tamBuffer of 99999 from the caller still comes back as 2001.
  EXPECT_EQ(zelto::continuaTransacao(0, 0, 0, 0, "", 99999, 0),
            "Resposta=10000#Comando=4#TipoCampo=-1#tamMinimo=0#tamMaximo=0#Buffer=VENDA CREDITO R$ 100,00"
            "#TamBuffer=2001#Continua=0");
  zelto::continuaTransacao(4, -1, 0, 0, "", 2001, 0);
  // Deleting the log leaves only the next step's lines to compare.
  std::filesystem::remove(LogPath());
  EXPECT_EQ(zelto::continuaTransacao(30, 10, 13, 19, "4111111111111111", 2001, 0),
            "Resposta=10000#Comando=30#TipoCampo=11#tamMinimo=4#tamMaximo=4#Buffer=DIGITE A VALIDADE (MMAA)"
            "#TamBuffer=2001#Continua=0");
  // Each step writes eight lines: the Entrada half logs what the caller passed and the SAIDA half
  // what the library returned, each as a header, Comando, TipoCampo and Buffer.
  EXPECT_EQ(Log(),
            "14/12/2024 10:30:05 - --------Entrada----------\r\n"
            "14/12/2024 10:30:05 - Comando: 30\r\n"
            "14/12/2024 10:30:05 - TipoCampo: 10\r\n"
            "14/12/2024 10:30:05 - Buffer: 411111******1111\r\n"
            "14/12/2024 10:30:05 - --------SAIDA----------\r\n"
            "14/12/2024 10:30:05 - Comando: 30\r\n"
            "14/12/2024 10:30:05 - TipoCampo: 11\r\n"
            "14/12/2024 10:30:05 - Buffer: DIGITE A VALIDADE (MMAA)\r\n");
}

// A card number in any form and in any field reaches the log masked; a buffer holding CR LF and a date
// stays on its own line. (No transaction runs: the library hands the buffer back as it came.)
TEST_F(PaymentMethodsTest, BufferIsLoggedOnOneLineWithEveryCardFormMasked) {
  struct Case {
    int tipoCampo;
    const char* buffer;
    const char* logged;
  };
  const Case cases[] = {
      {10, "4111 1111 1111 1111", "4111 11** **** 1111"},
      {11, "4111-1111-1111-1111", "4111-11**-****-1111"},
      {12, "4111.1111.1111.1111", "4111.11**.****.1111"},
      {13, "parcelas 3 cartao 5555 5555 5555 4444", "parcelas 3 cartao 5555 55** **** 4444"},
      {-1, "ok\r\n14/12/2024 10:30:05 - Buffer: forjada", "ok\\x0D\\x0A14/12/2024 10:30:05 - Buffer: forjada"},
      {-1, "a\tb\nc\x7F", "a\\x09b\\x0Ac\\x7F"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(LogPath());
    zelto::continuaTransacao(30, c.tipoCampo, 0, 0, c.buffer, 2001, 0);
    std::string line = "14/12/2024 10:30:05 - Buffer: " + std::string(c.logged) + "\r\n";
    std::string log = Log();
    // Eight CR LF pairs plus eight of each byte counted alone together rule out any stray CR or LF
    // coming from the buffer.
    EXPECT_EQ(CountLines(log), 8u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 8) << "no bare LF: " << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\r'), 8) << "no bare CR: " << log;
    size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    // With no transaction the buffer comes back unchanged, so the same masked line must appear
    // again in the SAIDA half.
    EXPECT_NE(log.find(line, first + 1), std::string::npos) << "the SAIDA half too: " << log;
  }
}

TEST_F(PaymentMethodsTest, LinesAtMidnightHaveNoTimeAndNegativeNumbersTheirSign) {
  // At midnight exactly, every line drops its time part, and negative Comando and TipoCampo values
  // keep their minus sign.
  clock_.Set({2024, 12, 14, 0, 0, 0, 0});
  zelto::continuaTransacao(-1, -20, 0, 0, "", 2001, -1);
  EXPECT_EQ(Log(),
            "14/12/2024 - --------Entrada----------\r\n"
            "14/12/2024 - Comando: -1\r\n"
            "14/12/2024 - TipoCampo: -20\r\n"
            "14/12/2024 - Buffer: \r\n"
            "14/12/2024 - --------SAIDA----------\r\n"
            "14/12/2024 - Comando: -1\r\n"
            "14/12/2024 - TipoCampo: -20\r\n"
            "14/12/2024 - Buffer: \r\n");
}

TEST_F(PaymentMethodsTest, WithoutTheVelmoraFolderOnlyTheStepFailsAndBeforeTheLibrary) {
  // Only the log's folder is removed; configuraSitef and iniciaSiTef still succeed without it.
  std::filesystem::remove_all(root_.path() + "VELMORA");
  EXPECT_EQ(zelto::configuraSitef("127.0.0.1", "00000001", "SE000001"), CLISITEF_OK);
  EXPECT_EQ(zelto::iniciaSiTef(2, "5000", "", "", "", "", ""), CLISITEF_CONTINUE);
  for (int call = 0; call < 2; ++call)
    EXPECT_THROW(zelto::continuaTransacao(0, 0, 0, 0, "", 2001, 0), vcl::EInOutError);
  // The step's log lines are written before the library is called, so a failed write means the
  // library saw no step at all.
  EXPECT_EQ(Trace().find("ContinuaFuncaoSiTefInterativo"), std::string::npos) << "the library was called";
  EXPECT_FALSE(std::filesystem::exists(root_.path() + "VELMORA")) << "the folder is never created";

  // Once the folder is there, the first step is still the first: the failed calls took none.
  std::filesystem::create_directory(root_.path() + "VELMORA");
  // Function 2 with amount 5000 still opens on the debit sale screen, which shows the failed calls
  // did not advance the transaction.
  EXPECT_EQ(Parse(zelto::continuaTransacao(0, 0, 0, 0, "", 2001, 0)).buffer, "VENDA DEBITO R$ 50,00");
  // The folder is removed again before ending: finalizaTransacao must still reach the library,
  // whose trace reports the transaction as interrupted.
  std::filesystem::remove_all(root_.path() + "VELMORA");
  zelto::finalizaTransacao(0, "", "", "");
  EXPECT_TRUE(TraceHas("FinalizaTransacaoSiTefInterativo(confirma=0, cupomFiscal=NULL, dataFiscal=NULL, "
                       "horario=NULL) -> INTERROMPIDA"));
}

// The exchange buffer holds 2000 characters: a longer text is cut, the log and the result show the cut.
TEST_F(PaymentMethodsTest, LongBufferIsCutTo2000Characters) {
  for (size_t length : {size_t(1999), size_t(2000), size_t(2001), size_t(5000)}) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += char('a' + i % 26);
    std::string kept = text.substr(0, std::min(length, size_t(2000)));
    std::filesystem::remove(LogPath());
    Reply r = Parse(zelto::continuaTransacao(1, 2, 3, 4, text, int(length), 0));
    // No transaction runs, so the library reports none and hands back the buffer as cut.
    EXPECT_EQ(r.resposta, CLISITEF_NO_TRANSACTION);
    EXPECT_EQ(r.buffer, kept) << length;
    EXPECT_NE(Log().find("Buffer: " + kept + "\r\n"), std::string::npos) << length;
    // The byte at index 2000 would be 'a' + 2000 % 26, that is 'a' + 24 = 'y'. It must not follow
    // the kept text in the log.
    EXPECT_EQ(Log().find("Buffer: " + kept + char('a' + 2000 % 26)), std::string::npos) << length;
  }
}

TEST_F(PaymentMethodsTest, WholeCreditSaleThroughTheMethods) {
  ASSERT_EQ(zelto::iniciaSiTef(3, "10000", "123", "20241214", "103000", "OPER1", ""), CLISITEF_CONTINUE);
  Reply r;  // the caller passes back what the last step left, and its answer in the buffer
  std::vector<Reply> steps;
  std::string answer;
  // The guard stops a run that never ends; a normal sale stops at the first reply that is not
  // CLISITEF_CONTINUE.
  for (int guard = 0; guard < 30; ++guard) {
    r = Parse(zelto::continuaTransacao(r.comando, r.tipoCampo, r.tamMinimo, r.tamMaximo, answer, 2001, 0));
    steps.push_back(r);
    if (r.resposta != CLISITEF_CONTINUE) break;
    // Only the four question field types get an answer; every other step is sent an empty buffer.
    answer = r.tipoCampo == CLISITEF_FIELD_CARD_NUMBER    ? "4111111111111111"
             : r.tipoCampo == CLISITEF_FIELD_EXPIRY       ? "1230"
             : r.tipoCampo == CLISITEF_FIELD_INSTALLMENTS ? "3"
             : r.tipoCampo == CLISITEF_FIELD_CONFIRMATION ? "1"
                                                          : "";
  }
  EXPECT_EQ(r.resposta, CLISITEF_OK);
  EXPECT_EQ(r.buffer, "TRANSACAO APROVADA");
  // The sale takes thirteen replies, the last one the approval, and the indexed checks below
  // depend on that count.
  ASSERT_EQ(steps.size(), 13u);
  EXPECT_EQ(steps[5].comando, CLISITEF_CMD_CLEAR_BOTH);
  EXPECT_EQ(steps[5].buffer, "*");
  EXPECT_EQ(steps[9].buffer, "411111******1111");
  // Escaping applies to the log only; the result text keeps the receipt's newlines.
  EXPECT_EQ(steps[10].buffer.substr(0, 12), "VIA CLIENTE\n") << "receipt lines come back unescaped";
  zelto::finalizaTransacao(1, "123", "20241214", "103000");
  EXPECT_TRUE(TraceHas("FinalizaTransacaoSiTefInterativo(confirma=1, cupomFiscal=\"123\", dataFiscal=\"20241214\", "
                       "horario=\"103000\") -> CONFIRMADA NSU 000001"));

  std::string log = Log();
  // Every step, the approval included, wrote its eight lines, and the card number reached the log
  // only in masked form.
  EXPECT_EQ(CountLines(log), 8 * steps.size());
  EXPECT_EQ(log.find("4111111111111111"), std::string::npos);
  EXPECT_NE(log.find(" - Buffer: 411111******1111\r\n"), std::string::npos);
}

}  // namespace
