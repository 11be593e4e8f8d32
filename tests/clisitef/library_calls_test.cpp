// The library's calls one by one: exports, argument checks, sequencing, buffer bounds, the trace,
// and several threads at once.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "tests/clisitef/card_library.h"

namespace cardlib_test {
namespace {

// Lists the dynamic symbols the library defines and requires the set to be exactly the four entry
// points, so any other exported name fails the test.
TEST(CardLibraryExports, ExactlyTheFourCalls) {
  FILE* nm = popen(("nm -D --defined-only '" + LibraryPath() + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> names;
  char line[512];
  while (fgets(line, sizeof line, nm)) {
    char address[64], type[8], name[256];
    // Only lines with an address, a type and a name are counted.
    if (sscanf(line, "%63s %7s %255s", address, type, name) == 3) names.insert(name);
  }
  // Skipped only when nm failed and printed nothing, as when it cannot be run; a failing nm that
  // still listed names is compared.
  if (pclose(nm) != 0 && names.empty()) GTEST_SKIP() << "nm is not available";
  EXPECT_EQ(names, (std::set<std::string>{"ConfiguraIntSiTefInterativoEx", "IniciaFuncaoSiTefInterativo",
                                          "ContinuaFuncaoSiTefInterativo", "FinalizaTransacaoSiTefInterativo"}));
}

// Takes the library without the fixture, whose SetUp would configure it; both the start and a step
// must be refused, each with its own code.
bool RefusesBeforeConfiguration() {
  const CardLibrary& lib = CardLibrary::Get();
  int c = 0, t = 0, mn = 0, mx = 0;
  char buffer[16] = "";
  return lib.inicia(CLISITEF_FUNC_CREDIT, "100", nullptr, nullptr, nullptr, nullptr, nullptr) ==
             CLISITEF_NOT_CONFIGURED &&
         lib.continua(&c, &t, &mn, &mx, buffer, 16, 0) == CLISITEF_NO_TRANSACTION;
}

// Runs in a fresh process (the library's state is per process), before any configuration.
TEST(CardLibraryUnconfigured, StartIsRefused) {
  // With the threadsafe style the child re-runs the test program for this test instead of forking
  // this process, so configura calls from other tests do not reach it; the result becomes exit
  // code 0 or 1.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(_exit(RefusesBeforeConfiguration() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(CardLibraryTest, ConfigureChecksItsArguments) {
  struct Case {
    const char* address;
    const char* store;
    const char* terminal;
    int result;
  };
  // Ports must lie in 1..65535, a ";" list may hold no empty item, and a host may not start with
  // "-" or hold a space. Store and terminal need exactly 8 characters, the store all digits, the
  // terminal letters and digits with no "-". An address without a port is accepted.
  const Case cases[] = {
      {"127.0.0.1", "00000001", "SE000001", CLISITEF_OK},
      {"10.0.0.1:4096;10.0.0.2:4096", "12345678", "abcd1234", CLISITEF_OK},
      {"sitef-1.example.com:65535", "00000001", "SE000001", CLISITEF_OK},
      {nullptr, "00000001", "SE000001", CLISITEF_BAD_ADDRESS},
      {"", "00000001", "SE000001", CLISITEF_BAD_ADDRESS},
      {"127.0.0.1:0", "00000001", "SE000001", CLISITEF_BAD_ADDRESS},
      {"127.0.0.1:65536", "00000001", "SE000001", CLISITEF_BAD_ADDRESS},
      {"host:", "00000001", "SE000001", CLISITEF_BAD_ADDRESS},
      {"a;;b", "00000001", "SE000001", CLISITEF_BAD_ADDRESS},
      {"-host", "00000001", "SE000001", CLISITEF_BAD_ADDRESS},
      {"bad host", "00000001", "SE000001", CLISITEF_BAD_ADDRESS},
      {"127.0.0.1", nullptr, "SE000001", CLISITEF_BAD_STORE},
      {"127.0.0.1", "0000001", "SE000001", CLISITEF_BAD_STORE},
      {"127.0.0.1", "0000000A", "SE000001", CLISITEF_BAD_STORE},
      {"127.0.0.1", "00000001", nullptr, CLISITEF_BAD_TERMINAL},
      {"127.0.0.1", "00000001", "SE00001", CLISITEF_BAD_TERMINAL},
      {"127.0.0.1", "00000001", "SE-00001", CLISITEF_BAD_TERMINAL},
  };
  // configura is called again over the SetUp configuration, and each call's result must match its
  // case, with a non-null paramsAdicionais every time.
  for (const Case& c : cases) {
    EXPECT_EQ(lib.configura(c.address, c.store, c.terminal, 0, "[x=1]"), c.result)
        << (c.address ? c.address : "NULL") << " " << (c.store ? c.store : "NULL") << " "
        << (c.terminal ? c.terminal : "NULL");
  }
}

TEST_F(CardLibraryTest, StartChecksItsArguments) {
  struct Case {
    int funcao;
    const char* valor;
    const char* date;
    const char* time;
    int result;
  };
  // Amounts are digits, or digits with a comma and exactly two decimals, nonzero, at most 12
  // digits ("1234567890123" has 13). The date must exist, so 29 February passes only in a leap
  // year, and the time runs up to 235959. Functions 1 and 4 are refused.
  const Case cases[] = {
      {1, "100", "20241214", "103000", CLISITEF_BAD_FUNCTION},
      {4, "100", "20241214", "103000", CLISITEF_BAD_FUNCTION},
      {3, "abc", "20241214", "103000", CLISITEF_BAD_AMOUNT},
      {3, "", "20241214", "103000", CLISITEF_BAD_AMOUNT},
      {3, nullptr, "20241214", "103000", CLISITEF_BAD_AMOUNT},
      {3, "0", "20241214", "103000", CLISITEF_BAD_AMOUNT},
      {3, "0,00", "20241214", "103000", CLISITEF_BAD_AMOUNT},
      {3, "-100", "20241214", "103000", CLISITEF_BAD_AMOUNT},
      {3, "10,5", "20241214", "103000", CLISITEF_BAD_AMOUNT},
      {3, ",50", "20241214", "103000", CLISITEF_BAD_AMOUNT},
      {3, "1.000,00", "20241214", "103000", CLISITEF_BAD_AMOUNT},
      {3, "1234567890123", "20241214", "103000", CLISITEF_BAD_AMOUNT},
      {3, "100", "20241332", "103000", CLISITEF_BAD_FISCAL_DATE},
      {3, "100", "2024121", "103000", CLISITEF_BAD_FISCAL_DATE},
      {3, "100", "20230229", "103000", CLISITEF_BAD_FISCAL_DATE},
      {3, "100", "20241214", "240000", CLISITEF_BAD_FISCAL_DATE},
      {3, "100", "20241214", "1030", CLISITEF_BAD_FISCAL_DATE},
      {3, "100", "20240229", "235959", CLISITEF_CONTINUE},
      {2, "100", nullptr, nullptr, CLISITEF_CONTINUE},  // dated now
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lib.inicia(c.funcao, c.valor, nullptr, c.date, c.time, nullptr, nullptr), c.result)
        << c.funcao << " " << (c.valor ? c.valor : "NULL") << " " << (c.date ? c.date : "NULL") << " "
        << (c.time ? c.time : "NULL");
    // Ends any transaction a case started, so the next case is not refused as busy.
    lib.finaliza(0, nullptr, nullptr, nullptr);
  }
}

TEST_F(CardLibraryTest, AmountIsShownInReais) {
  const std::pair<const char*, const char*> cases[] = {
      {"5", "VENDA DEBITO R$ 0,05"},
      {"9,99", "VENDA DEBITO R$ 9,99"},
      {"100000", "VENDA DEBITO R$ 1.000,00"},
      {"123456789012", "VENDA DEBITO R$ 1.234.567.890,12"},
  };
  // Plain digits are centavos and a comma gives reais with two decimals: "5" shows as 0,05 and
  // "100000" as 1.000,00, with a dot every three digits of the reais.
  for (const auto& [valor, title] : cases) {
    ASSERT_EQ(Start(CLISITEF_FUNC_DEBIT, valor), CLISITEF_CONTINUE);
    EXPECT_EQ(Caller(lib).Next().buffer, title);
    lib.finaliza(0, nullptr, nullptr, nullptr);
  }
}

TEST_F(CardLibraryTest, SecondStartWhileRunningIsRefused) {
  ASSERT_EQ(Start(CLISITEF_FUNC_CREDIT, "100"), CLISITEF_CONTINUE);
  EXPECT_EQ(Start(CLISITEF_FUNC_DEBIT, "100"), CLISITEF_BUSY);
  EXPECT_EQ(Caller(lib).Next().buffer, "VENDA CREDITO R$ 1,00") << "the first transaction goes on";
}

// Refused steps leave the caller's integers and buffer as they were.
TEST_F(CardLibraryTest, RefusedStepWritesNothing) {
  int c = 77, t = 78, mn = 79, mx = 80;
  char buffer[8] = "keep";
  EXPECT_EQ(lib.continua(&c, &t, &mn, &mx, buffer, 8, 0), CLISITEF_NO_TRANSACTION);
  // A continua value of -1 is refused the same way while no transaction runs.
  EXPECT_EQ(lib.continua(&c, &t, &mn, &mx, buffer, 8, -1), CLISITEF_NO_TRANSACTION);
  ASSERT_EQ(Start(CLISITEF_FUNC_CREDIT, "100"), CLISITEF_CONTINUE);
  // After the start, a zero tamBuffer, a null buffer or any null integer pointer is refused before
  // a step is taken.
  EXPECT_EQ(lib.continua(&c, &t, &mn, &mx, buffer, 0, 0), CLISITEF_BAD_STEP_ARGS);
  EXPECT_EQ(lib.continua(&c, &t, &mn, &mx, nullptr, 8, 0), CLISITEF_BAD_STEP_ARGS);
  EXPECT_EQ(lib.continua(nullptr, &t, &mn, &mx, buffer, 8, 0), CLISITEF_BAD_STEP_ARGS);
  EXPECT_EQ(lib.continua(&c, &t, nullptr, &mx, buffer, 8, 0), CLISITEF_BAD_STEP_ARGS);
  EXPECT_EQ(std::make_tuple(c, t, mn, mx, std::string(buffer)), std::make_tuple(77, 78, 79, 80, std::string("keep")));
  // The first accepted step still gives the title, cut by tamBuffer 8 to 7 characters and a zero.
  EXPECT_EQ(lib.continua(&c, &t, &mn, &mx, buffer, 8, 0), CLISITEF_CONTINUE) << "the refused calls took no step";
  EXPECT_EQ(std::string(buffer), "VENDA C");
}

// An output never takes more than tamBuffer bytes, the zero included.
TEST_F(CardLibraryTest, OutputIsCutToTheBufferSize) {
  const std::string title = "VENDA CREDITO R$ 100,00";
  // Sizes below, at and above the 23-character title: 23 cuts its last character, and 24 fits it
  // with its zero.
  for (int size : {1, 2, 5, int(title.size()), int(title.size()) + 1, int(title.size()) + 2}) {
    SCOPED_TRACE("tamBuffer " + std::to_string(size));
    ASSERT_EQ(Start(CLISITEF_FUNC_CREDIT, "10000"), CLISITEF_CONTINUE);
    // X bytes after a leading zero: the answer is empty, and any byte written past tamBuffer shows
    // as a changed X.
    std::string buffer(64, 'X');
    buffer[0] = '\0';
    int c = 0, t = 0, mn = 0, mx = 0;
    ASSERT_EQ(lib.continua(&c, &t, &mn, &mx, buffer.data(), size, 0), CLISITEF_CONTINUE);
    // Characters kept, one byte going to the zero: tamBuffer 5 keeps "VEND" and puts the zero at
    // index 4.
    size_t text = std::min(title.size(), size_t(size) - 1);
    EXPECT_EQ(buffer.substr(0, text), title.substr(0, text));
    EXPECT_EQ(buffer[text], '\0');
    EXPECT_EQ(buffer.substr(text + 1), std::string(64 - text - 1, 'X')) << "written past the buffer";
    lib.finaliza(0, nullptr, nullptr, nullptr);
  }
}

// An answer with no zero byte within tamBuffer is read up to tamBuffer bytes, never further.
TEST_F(CardLibraryTest, AnswerIsReadWithinTheBufferSize) {
  ASSERT_EQ(Start(CLISITEF_FUNC_CREDIT, "10000"), CLISITEF_CONTINUE);
  int c = 0, t = 0, mn = 0, mx = 0;
  std::string buffer(64, '\0');
  // The title step, then the step asking for the card number.
  lib.continua(&c, &t, &mn, &mx, buffer.data(), 64, 0);
  lib.continua(&c, &t, &mn, &mx, buffer.data(), 64, 0);
  ASSERT_EQ(t, CLISITEF_FIELD_CARD_NUMBER);
  // 16 good digits within the size, then "12" outside it: "411111111111111112" would fail the check.
  buffer = std::string("4111111111111111") + "12" + std::string(46, '7');
  // tamBuffer 16 leaves no zero byte within the answer. The expiry prompt that comes back is cut
  // to 15 characters and a zero, and the bytes after 16 stay as written.
  ASSERT_EQ(lib.continua(&c, &t, &mn, &mx, buffer.data(), 16, 0), CLISITEF_CONTINUE);
  EXPECT_EQ(t, CLISITEF_FIELD_EXPIRY);
  EXPECT_EQ(buffer.substr(0, 16), std::string("DIGITE A VALIDA") + '\0');
  EXPECT_EQ(buffer.substr(16), "12" + std::string(46, '7'));
}

TEST_F(CardLibraryTest, TraceHoldsTheArgumentsButNeverTheBufferText) {
  // An empty cupomFiscal and a null horario must show differently in the trace, as "" and NULL.
  ASSERT_EQ(lib.inicia(3, "10000", "", "20241214", nullptr, "OPER1", ";{TipoTratamento=4}"), CLISITEF_CONTINUE);
  Caller caller(lib);
  caller.Next();
  caller.Next();
  caller.Next("4111111111111111");
  std::string trace = Trace();
  EXPECT_NE(trace.find("ConfiguraIntSiTefInterativoEx(endSitef=\"127.0.0.1:4096\", idLoja=\"00000001\", "
                       "idTerminal=\"SE000001\", reservado=0, paramsAdicionais=NULL) = 0\n"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("IniciaFuncaoSiTefInterativo(funcao=3, valor=\"10000\", cupomFiscal=\"\", "
                       "dataFiscal=\"20241214\", horario=NULL, operador=\"OPER1\", "
                       "paramsAdicionais=\";{TipoTratamento=4}\") = 10000\n"),
            std::string::npos)
      << trace;
  // The third step's line: its inputs are the integers the second step left, kept by Caller, and
  // the answer appears only as its length.
  EXPECT_NE(trace.find("ContinuaFuncaoSiTefInterativo(comando=30, tipoCampo=10, tamMinimo=13, tamMaximo=19, "
                       "buffer=[16 bytes], tamBuffer=2001, continua=0) = 10000 -> comando=30, tipoCampo=11, "
                       "tamMinimo=4, tamMaximo=4\n"),
            std::string::npos)
      << trace;
  EXPECT_EQ(trace.find("4111111111111111"), std::string::npos);
}

// A card number typed into any text argument, in any of its forms, is masked in the trace, and a
// line break inside an argument cannot add a line to it.
TEST_F(CardLibraryTest, TraceMasksCardNumbersInEveryTextAndKeepsOneLinePerCall) {
  const char* forms[] = {"4111111111111111", "4111 1111 1111 1111", "4111-1111-1111-1111", "4111.1111.1111.1111"};
  for (const char* form : forms) {
    std::string text = form;
    // A CR LF and a tab in operador, followed by text shaped like a trace line, must not start a
    // new line.
    std::string forged = text + "\r\n" + "14/12/2026 10:00:00 - forjada\tfim";
    // Each form goes into every text argument of configura, inicia and finaliza.
    lib.configura("127.0.0.1:4096", "00000001", "SE000001", 0, form);
    lib.inicia(3, "10000", form, "20241214", "103000", forged.c_str(), form);
    lib.finaliza(0, form, nullptr, nullptr);
  }
  std::string trace = Trace();
  // Spaces, hyphens and dots are dropped before searching, so no form may survive in the trace
  // with its digits whole.
  std::string digitsOnly;
  for (char ch : trace)
    if (ch != ' ' && ch != '-' && ch != '.') digitsOnly += ch;
  EXPECT_EQ(digitsOnly.find("4111111111111111"), std::string::npos) << trace;
  // The spaced form keeps its first six and last four digits and its spaces, and its control
  // characters are written as \x escapes.
  EXPECT_NE(trace.find("operador=\"4111 11** **** 1111\\x0D\\x0A14/12/2026 10:00:00 - forjada\\x09fim\""),
            std::string::npos)
      << trace;
  // The SetUp configura, plus configura, inicia and finaliza for each of the four forms: 13 lines.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 1 + 3 * 4) << "one line per call";
  EXPECT_EQ(trace.find('\r'), std::string::npos);
  EXPECT_EQ(trace.find('\t'), std::string::npos);
}

// A whole sale with the process's stdout and stderr caught: the library writes nothing there, and
// no step hands the card number back.
TEST_F(CardLibraryTest, CardNumberNeverLeavesTheLibraryInFull) {
  const std::string card = "5500000000000004";
  std::string caught = dir_.path() + "/stdio.txt";
  int file = ::open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  // Pending output is flushed before fds 1 and 2 are pointed at the file, so only what is written
  // afterwards is caught.
  fflush(stdout);
  fflush(stderr);
  int savedOut = ::dup(1), savedErr = ::dup(2);
  ::dup2(file, 1);
  ::dup2(file, 2);
  ASSERT_EQ(Start(CLISITEF_FUNC_CREDIT, "10000"), CLISITEF_CONTINUE);
  std::vector<Step> steps;
  Caller caller(lib);
  Step s = caller.Next();
  // At most 20 steps, so a flow that never ends still stops; only steps that returned CONTINUE are
  // kept.
  for (int guard = 0; guard < 20 && s.result == CLISITEF_CONTINUE; ++guard) {
    steps.push_back(s);
    // Answers are chosen by field kind; any other step gets an empty answer.
    std::string answer = s.tipoCampo == CLISITEF_FIELD_CARD_NUMBER ? card
                         : s.tipoCampo == CLISITEF_FIELD_EXPIRY    ? "1230"
                         : s.tipoCampo == CLISITEF_FIELD_INSTALLMENTS ? "2"
                         : s.tipoCampo == CLISITEF_FIELD_CONFIRMATION ? "1"
                                                                       : "";
    s = caller.Next(answer);
  }
  lib.finaliza(1, nullptr, nullptr, nullptr);
  // Flushed again before fds 1 and 2 are restored, so any output the library left in stdio buffers
  // lands in the file.
  fflush(stdout);
  fflush(stderr);
  ::dup2(savedOut, 1);
  ::dup2(savedErr, 2);
  ::close(savedOut);
  ::close(savedErr);
  ::close(file);
  // The last step, the one that left the loop, must have ended the sale with OK.
  EXPECT_EQ(s.result, CLISITEF_OK);
  std::ifstream in(caught);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "");
  for (const Step& step : steps) EXPECT_EQ(step.buffer.find(card), std::string::npos) << step.buffer;
  EXPECT_EQ(Trace().find(card), std::string::npos);
}

TEST_F(CardLibraryTest, ConcurrentStartsLetExactlyOneRun) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0}, started{0}, busy{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      // Every thread waits until all eight have arrived, so the inicia calls overlap.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      // Any result but CONTINUE is counted as busy.
      int r = lib.inicia(CLISITEF_FUNC_DEBIT, "100", nullptr, nullptr, nullptr, nullptr, nullptr);
      (r == CLISITEF_CONTINUE ? started : busy).fetch_add(1);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(started.load(), 1);
  EXPECT_EQ(busy.load(), kThreads - 1);
}

// Threads taking steps of the one transaction at once each get a whole step: the title is shown
// once, and every step they saw is one the flow has.
TEST_F(CardLibraryTest, ConcurrentStepsEachGetAWholeStep) {
  ASSERT_EQ(Start(CLISITEF_FUNC_DEBIT, "100"), CLISITEF_CONTINUE);
  constexpr int kThreads = 4;
  std::atomic<int> titles{0}, others{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      // Each thread takes 50 steps with empty answers and its own integers. Results other than
      // CONTINUE are skipped, and any command and text outside the three the flow has fails the
      // test.
      for (int n = 0; n < 50; ++n) {
        int c = 0, t = 0, mn = 0, mx = 0;
        char buffer[64] = "";
        int r = lib.continua(&c, &t, &mn, &mx, buffer, sizeof buffer, 0);
        if (r != CLISITEF_CONTINUE) continue;
        std::string text = buffer;
        if (c == CLISITEF_CMD_TITLE && text == "VENDA DEBITO R$ 1,00") {
          titles.fetch_add(1);
        } else if ((c == CLISITEF_CMD_READ_FIELD && text == "DIGITE O NUMERO DO CARTAO") ||
                   (c == CLISITEF_CMD_MSG_BOTH && text == "CARTAO INVALIDO")) {
          others.fetch_add(1);
        } else {
          ADD_FAILURE() << c << " " << text;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(titles.load(), 1);
  EXPECT_GE(others.load(), 1);
}

}  // namespace
}  // namespace cardlib_test
