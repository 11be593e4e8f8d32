// Faults under the card-payment server, through its late-bound calls: the card library refusing each
// step of a sale, and a payment log that cannot be written. Each failure comes back as the code
// defines it (the library's own result, or a failed call), nothing crashes, and the next sale works.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "zelto_fixture.h"

using test_support::Arg;
using test_support::ReadFile;
namespace fs = std::filesystem;

namespace {

// A field of a continuaTransacao result text ("Resposta=...#Comando=...#...").
int Field(const std::string& result, const std::string& name) {
  size_t at = result.find(name + "=");
  return at == std::string::npos ? -99999 : std::atoi(result.c_str() + at + name.size() + 1);
}

class CardFault : public test_support::ZeltoFixture {
  // Public: the tables of cases drive the fixture.
 public:
  // An integer result as text, or the failure.
  std::string Int(const std::u16string& method, std::vector<Arg> args) {
    auto out = Call(method, std::move(args));
    if (out.hr != S_OK) return "failed: " + os::WideToUtf8(out.description);
    return out.result.vt == VT_I4 ? std::to_string(out.result.lVal) : "not an integer";
  }
  std::string Configure(const std::u16string& address = u"127.0.0.1", const std::u16string& store = u"00000001",
                        const std::u16string& terminal = u"SE000001") {
    return Int(u"configuraSitef", {address, store, terminal});
  }
  std::string Start(int32_t function, const std::u16string& amount, const std::u16string& date = u"20241214") {
    return Int(u"iniciaSiTef", {function, amount, u"123", date, u"103000", u"OPER01", u""});
  }
  std::string Step(const std::u16string& answer, int32_t continua = 0) {
    auto out = Call(u"continuaTransacao", {0, 0, 0, 0, answer, 2001, continua});
    return out.hr == S_OK ? out.ResultUtf8() : "failed: " + os::WideToUtf8(out.description);
  }
  // Steps to the end of the transaction, answering each question by its field type; the last result.
  std::string Steps(std::map<int, std::u16string> answers) {
    std::string last;
    int comando = 0, field = -1;
    for (int i = 0; i < 40; ++i) {
      last = Step(comando == 30 || comando == 20 ? answers[field] : u"");
      if (Field(last, "Resposta") != 10000) return last;
      comando = Field(last, "Comando");
      field = Field(last, "TipoCampo");
    }
    return "no end: " + last;
  }
  static std::map<int, std::u16string> GoodAnswers() {
    return {{10, u"4111111111111111"}, {11, u"1230"}, {12, u"1"}, {13, u"1"}};
  }
  // A whole credit sale, confirmed.
  void ExpectASaleWorks() {
    ASSERT_EQ(Configure(), "0");
    ASSERT_EQ(Start(3, u"10000"), "10000");
    EXPECT_EQ(Steps(GoodAnswers()), "Resposta=0#Comando=0#TipoCampo=-1#tamMinimo=0#tamMaximo=0"
                                    "#Buffer=TRANSACAO APROVADA#TamBuffer=2001#Continua=0");
    EXPECT_EQ(Call(u"finalizaTransacao", {1, u"123", u"20241214", u"103000"}).hr, S_OK);
  }
  std::string Log() const { return ReadFile(root.path() + "VELMORA/LogZelto1412.txt"); }
  static size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

};

struct LibraryFault {
  const char* name;
  std::function<std::string(CardFault&)> run;  // drives the failing step; its result
  std::string expected;
};

class LibraryFaults : public CardFault, public ::testing::WithParamInterface<LibraryFault> {};

}  // namespace

TEST_P(LibraryFaults, TheLibrarysRefusalComesBackAsItsResultAndTheNextSaleWorks) {
  ASSERT_EQ(Configure(), "0");
  EXPECT_EQ(GetParam().run(*this), GetParam().expected);
  // Whatever the library was left in, interrupting it clears the way.
  EXPECT_EQ(Call(u"finalizaTransacao", {0, u"", u"", u""}).hr, S_OK);
  ExpectASaleWorks();
  // Every step wrote its eight lines, failing steps included.
  std::string log = Log();
  EXPECT_EQ(Occurrences(log, " - --------Entrada----------\r\n"), Occurrences(log, " - --------SAIDA----------\r\n"));
  EXPECT_EQ(Occurrences(log, " - Buffer: "), 2 * Occurrences(log, " - --------SAIDA----------\r\n"));
  EXPECT_EQ(log.find("4111111111111111"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, LibraryFaults,
    ::testing::Values(
        LibraryFault{"ConfigureBadAddress", [](CardFault& t) { return t.Configure(u"no host!"); }, "-5"},
        LibraryFault{"ConfigureBadStore", [](CardFault& t) { return t.Configure(u"127.0.0.1", u"123"); }, "-6"},
        LibraryFault{"ConfigureBadTerminal",
                     [](CardFault& t) { return t.Configure(u"127.0.0.1", u"00000001", u"SE0001"); }, "-7"},
        LibraryFault{"StartUnknownFunction", [](CardFault& t) { return t.Start(9, u"10000"); }, "-3"},
        LibraryFault{"StartBadAmount", [](CardFault& t) { return t.Start(3, u"dez reais"); }, "-4"},
        LibraryFault{"StartBadFiscalDate", [](CardFault& t) { return t.Start(3, u"10000", u"2024-12-14"); }, "-9"},
        LibraryFault{"StartWhileRunning",
                     [](CardFault& t) {
                       std::string first = t.Start(3, u"10000");
                       return first + " " + t.Start(2, u"500");
                     },
                     "10000 -12"},
        LibraryFault{"ContinueWithoutTransaction", [](CardFault& t) { return t.Step(u"", 0); },
                     "Resposta=-8#Comando=0#TipoCampo=0#tamMinimo=0#tamMaximo=0#Buffer=*#TamBuffer=2001#Continua=0"},
        LibraryFault{"CancelledByTheCaller",
                     [](CardFault& t) {
                       t.Start(3, u"10000");
                       return std::to_string(Field(t.Step(u"", -1), "Resposta"));
                     },
                     "-2"},
        LibraryFault{"ThreeWrongCardNumbers",
                     [](CardFault& t) {
                       t.Start(3, u"10000");
                       auto answers = CardFault::GoodAnswers();
                       answers[10] = u"4111111111111112";  // fails the check digit
                       return t.Steps(answers);
                     },
                     "Resposta=-20#Comando=0#TipoCampo=-1#tamMinimo=0#tamMaximo=0"
                     "#Buffer=DADOS INVALIDOS - TRANSACAO CANCELADA#TamBuffer=2001#Continua=0"},
        LibraryFault{"ExpiredCardThreeTimes",
                     [](CardFault& t) {
                       t.Start(2, u"10000");
                       auto answers = CardFault::GoodAnswers();
                       answers[11] = u"1124";
                       return std::to_string(Field(t.Steps(answers), "Resposta"));
                     },
                     "-20"},
        LibraryFault{"Declined",
                     [](CardFault& t) {
                       t.Start(3, u"10051");
                       return t.Steps(CardFault::GoodAnswers());
                     },
                     "Resposta=5#Comando=0#TipoCampo=-1#tamMinimo=0#tamMaximo=0#Buffer=TRANSACAO NEGADA"
                     "#TamBuffer=2001#Continua=0"},
        LibraryFault{"ConfirmationRefused",
                     [](CardFault& t) {
                       t.Start(3, u"10000");
                       auto answers = CardFault::GoodAnswers();
                       answers[13] = u"0";
                       return std::to_string(Field(t.Steps(answers), "Resposta"));
                     },
                     "-2"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// Ways the payment log cannot take a line: its folder is a plain file, the log file is a folder, the
// log file is a link to the full device (every write fails with ENOSPC).
struct LogFault {
  const char* name;
  std::function<void(const std::string& root)> inject, remove;
  const char* reason;  // part of the failed call's message
};

class LogFaults : public CardFault, public ::testing::WithParamInterface<LogFault> {};

}  // namespace

TEST_P(LogFaults, AStepFailsBeforeReachingTheLibraryAndTheSaleGoesOnOnceTheLogWorks) {
  GetParam().inject(root.path());
  ASSERT_EQ(Configure(), "0");
  ASSERT_EQ(Start(3, u"10000"), "10000");
  for (int i = 0; i < 2; ++i) {
    auto step = Call(u"continuaTransacao", {0, 0, 0, 0, u"", 2001, 0});
    EXPECT_EQ(step.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(step.result.vt, VT_EMPTY);
    EXPECT_NE(os::WideToUtf8(step.description).find(GetParam().reason), std::string::npos)
        << os::WideToUtf8(step.description);
  }

  GetParam().remove(root.path());
  // The failed steps never reached the library: the sale starts at its first step.
  EXPECT_EQ(Step(u""), "Resposta=10000#Comando=4#TipoCampo=-1#tamMinimo=0#tamMaximo=0"
                       "#Buffer=VENDA CREDITO R$ 100,00#TamBuffer=2001#Continua=0");
  EXPECT_EQ(Field(Steps(GoodAnswers()), "Resposta"), 0);
  EXPECT_EQ(Call(u"finalizaTransacao", {1, u"123", u"20241214", u"103000"}).hr, S_OK);
  ExpectASaleWorks();
}

INSTANTIATE_TEST_SUITE_P(
    Logs, LogFaults,
    ::testing::Values(
        LogFault{"FolderIsAFile",
                 [](const std::string& r) {
                   fs::remove_all(r + "VELMORA");
                   test_support::WriteFile(r + "VELMORA", "not a folder");
                 },
                 [](const std::string& r) {
                   fs::remove(r + "VELMORA");
                   fs::create_directory(r + "VELMORA");
                 },
                 "Not a directory"},
        LogFault{"LogIsAFolder", [](const std::string& r) { fs::create_directory(r + "VELMORA/LogZelto1412.txt"); },
                 [](const std::string& r) { fs::remove(r + "VELMORA/LogZelto1412.txt"); }, "Is a directory"},
        // A link under the log's name (here to the full device) is never written through.
        LogFault{"LogIsALink",
                 [](const std::string& r) { fs::create_symlink("/dev/full", r + "VELMORA/LogZelto1412.txt"); },
                 [](const std::string& r) { fs::remove(r + "VELMORA/LogZelto1412.txt"); },
                 "Too many levels of symbolic links"}),
    [](const auto& info) { return std::string(info.param.name); });
