// The card-payment server object: a whole sale through the call frame, early-bound calls, and the
// module refusing to load without a complete card library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

#include "test_support/run_process.h"
#include "zelto_fixture.h"

using test_support::Arg;
using test_support::ReadFile;

namespace {

class ZeltoObject : public test_support::ZeltoFixture {
 protected:
  // One step: answers the previous one with `answer` and returns the result text.
  std::string Step(const std::u16string& answer, int32_t continua = 0) {
    // Each step sends zeros for comando, tipoCampo, tamMinimo and tamMaximo, the answer as the
    // buffer and 2001 as tamBuffer, which comes back in the result text as TamBuffer=2001.
    auto out = Call(u"continuaTransacao", {0, 0, 0, 0, answer, 2001, continua});
    EXPECT_EQ(out.hr, S_OK) << os::WideToUtf8(out.description);
    return out.ResultUtf8();
  }
};

}  // namespace

TEST_F(ZeltoObject, AWholeCreditSale) {
  // configuraSitef reports success as a VT_I4 zero, not as an empty result.
  auto configured = Call(u"configuraSitef", {u"127.0.0.1", u"00000001", u"SE000001"});
  ASSERT_EQ(configured.hr, S_OK);
  EXPECT_EQ(configured.result.vt, VT_I4);
  EXPECT_EQ(configured.result.lVal, 0);
  auto started = Call(u"iniciaSiTef", {3, u"10000", u"123", u"20241214", u"103000", u"OPER01", u""});
  EXPECT_EQ(started.result.lVal, 10000);

  // The first step, answered with nothing, only shows the sale's text (Comando=4) and asks for no
  // input, since TipoCampo is -1.
  EXPECT_EQ(Step(u""), "Resposta=10000#Comando=4#TipoCampo=-1#tamMinimo=0#tamMaximo=0"
                       "#Buffer=VENDA CREDITO R$ 100,00#TamBuffer=2001#Continua=0");
  // The second step asks for the card number, which is 13 to 19 characters long. The three steps
  // after it ask for the next fields in turn, answered with the card number, then "1230", then
  // "1".
  EXPECT_NE(Step(u"").find("#Comando=30#TipoCampo=10#tamMinimo=13#tamMaximo=19"), std::string::npos);
  EXPECT_NE(Step(u"4111111111111111").find("#TipoCampo=11#"), std::string::npos);
  EXPECT_NE(Step(u"1230").find("#TipoCampo=12#"), std::string::npos);
  EXPECT_NE(Step(u"1").find("#Comando=20#TipoCampo=13#"), std::string::npos);
  std::string last;
  // Eight more steps: the first is answered "1" and the rest with nothing. Only the last result is
  // kept. In all, thirteen steps reach the approval.
  for (int i = 0; i < 8; ++i) last = Step(i == 0 ? u"1" : u"");
  EXPECT_EQ(last, "Resposta=0#Comando=0#TipoCampo=-1#tamMinimo=0#tamMaximo=0"
                  "#Buffer=TRANSACAO APROVADA#TamBuffer=2001#Continua=0");
  // finalizaTransacao confirms with 1 and returns no value (VT_EMPTY), unlike the other three
  // methods.
  auto finished = Call(u"finalizaTransacao", {1, u"123", u"20241214", u"103000"});
  EXPECT_EQ(finished.hr, S_OK);
  EXPECT_EQ(finished.result.vt, VT_EMPTY);

  // The log is named by the day and month of the fiscal date given to iniciaSiTef. Its lines carry
  // that date and time.
  std::string log = ReadFile(root.path() + "VELMORA/LogZelto1412.txt");
  EXPECT_NE(log.find("14/12/2024 10:30:00 - Buffer: 411111******1111\r\n"), std::string::npos);
  EXPECT_EQ(log.find("4111111111111111"), std::string::npos);
}

TEST_F(ZeltoObject, WithoutTheVelmoraFolderOnlyTheStepFails) {
  // With the folder gone, configuraSitef, iniciaSiTef and finalizaTransacao still succeed. Only
  // continuaTransacao fails, as a dispatch exception with a source and a description.
  std::filesystem::remove_all(root.path() + "VELMORA");
  EXPECT_EQ(Call(u"configuraSitef", {u"127.0.0.1", u"00000001", u"SE000001"}).hr, S_OK);
  EXPECT_EQ(Call(u"iniciaSiTef", {2, u"500", u"", u"", u"", u"", u""}).hr, S_OK);
  auto step = Call(u"continuaTransacao", {0, 0, 0, 0, u"", 2001, 0});
  EXPECT_EQ(step.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(step.source, u"Zelto.rdmZelto");
  EXPECT_FALSE(step.description.empty());
  EXPECT_EQ(Call(u"finalizaTransacao", {0, u"", u"", u""}).hr, S_OK);
}

TEST_F(ZeltoObject, EarlyBoundCallsReachTheMethodsDirectly) {
  IrdmZelto* dual = nullptr;
  // The dual interface is asked for directly, so the calls below go through its function table and
  // skip Invoke.
  ASSERT_EQ(object->QueryInterface(IID_IrdmZelto, reinterpret_cast<void**>(&dual)), S_OK);
  VARIANT result;
  VariantInit(&result);
  // A malformed address lets the library's own error code come back in the result.
  BSTR address = SysAllocString(u"bad address!"), store = SysAllocString(u"1"), terminal = SysAllocString(u"x");
  EXPECT_EQ(dual->configuraSitef(address, store, terminal, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, -5);  // the library's code for a bad server address, passed through
  SysFreeString(address);
  SysFreeString(store);
  SysFreeString(terminal);
  dual->Release();
}

// Loading is tried in other processes: this one has the card library loaded already.
TEST(ZeltoModule, DoesNotLoadWithoutACompleteCardLibrary) {
  namespace fs = std::filesystem;
  using test_support::BuildPath;
  using test_support::RunProcess;
  // Two module folders: `site` holds the real card library, `incomplete` holds one built without
  // all its exports.
  test_support::TempDir site, incomplete;
  fs::copy_file(BuildPath("modules/Zelto.so"), site.path() + "/Zelto.so");
  fs::copy_file(BuildPath("modules/libCliSiTef32I.so"), site.path() + "/libCliSiTef32I.so");
  fs::copy_file(BuildPath("modules/Zelto.so"), incomplete.path() + "/Zelto.so");
  fs::copy_file(BuildPath("tests/incomplete-card-library/libCliSiTef32I.so"), incomplete.path() + "/libCliSiTef32I.so");
  ::setenv("VELMORA_REGISTRY", (site.path() + "/registry.reg").c_str(), 1);

  // Registering the module beside the incomplete library fails with exit code 1, and the error
  // names the missing export.
  auto lacking = RunProcess({BuildPath("bin/velmora-regsvr"), incomplete.path() + "/Zelto.so"});
  EXPECT_EQ(lacking.exitCode, 1);
  EXPECT_NE(lacking.err.find("FinalizaTransacaoSiTefInterativo"), std::string::npos) << lacking.err;
  // Also for a program that asks for lazy binding.
  auto lazy = RunProcess({BuildPath("tests/printserver/module_loader"), "--lazy", incomplete.path() + "/Zelto.so", "0"});
  EXPECT_EQ(lazy.exitCode, 1);
  EXPECT_NE(lazy.err.find("FinalizaTransacaoSiTefInterativo"), std::string::npos) << lazy.err;

  // The complete module registers. Its library is then deleted, so a later call by ProgID fails
  // and names the library file it could not load.
  auto registered = RunProcess({BuildPath("bin/velmora-regsvr"), site.path() + "/Zelto.so"});
  ASSERT_EQ(registered.exitCode, 0) << registered.err;
  fs::remove(site.path() + "/libCliSiTef32I.so");
  auto call = RunProcess({BuildPath("bin/velmora-call"), "Zelto.rdmZelto", "configuraSitef", "a", "b", "c"});
  EXPECT_EQ(call.exitCode, 1);
  EXPECT_NE(call.err.find("libCliSiTef32I.so"), std::string::npos) << call.err;
  ::unsetenv("VELMORA_REGISTRY");
}
