// The call frame around late-bound calls, on a small test server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "frame/auto_object.h"
#include "frame/call_database_key.h"
#include "frame/caller_identity.h"
#include "platform/com/safecall.h"
#include "test_support/dispatch_call.h"

namespace {

// The same IID goes to the QueryInterface in the dual-interface test, to the interface description
// below and to each SafeCall, so changing it here changes all three.
const IID IID_ITest = MakeGuid("{6A0C4E11-0D7B-4E5B-9A55-3C0D6E2B7A01}");

// Every test but the dual-interface one reaches these slots through Invoke and the thunks in
// TestInterface, which cast the incoming IDispatch back to ITest.
struct ITest : IDispatch {
  virtual HRESULT Echo(BSTR text, VARIANT* RESULT) = 0;
  virtual HRESULT Add(int32_t a, int32_t b, VARIANT* RESULT) = 0;
  virtual HRESULT Fail(BSTR message) = 0;
  virtual HRESULT Slow() = 0;
  virtual HRESULT FailWithCode() = 0;
};

// The module is its own dual interface: DualInterface hands out its ITest base, and the forwarder
// sends that interface's IDispatch methods to ForwardTo's automation object. That is why a
// late-bound call made through the dual pointer still passes through the call frame.
class TTestModule : public frame::TServerDataModule, public frame::DualInterfaceForwarder<ITest> {
 public:
  TTestModule() { SetName("dmTest"); }
  IDispatch* DualInterface() override { return static_cast<ITest*>(this); }
  const IID& DualInterfaceId() const override { return IID_ITest; }

  // Echo reports what the call saw as text|database key|Tag, so a test can read the frame's
  // per-call state from the result. For example, "xyz|212|1" means the identity was stripped, the
  // key was set and Tag was 1.
  HRESULT Echo(BSTR text, VARIANT* RESULT) override {
    return com::SafeCall(u"Test.Server", IID_ITest, [&] {
      std::u16string out = BstrText(text) + u"|" + os::AnsiToWide(frame::CallDatabaseKey()) + u"|" +
                           os::AnsiToWide(std::to_string(Tag));
      // VariantClear frees whatever RESULT held before it is overwritten, so a reused result
      // variant does not leak its old contents.
      VariantClear(RESULT);
      RESULT->vt = VT_BSTR;
      RESULT->bstrVal = SysAllocString(out);
    });
  }
  // Add runs without SafeCall and does plain int32 addition on values the frame has already
  // converted, so the string arguments "40" and "2" arrive as 40 and 2 and give 42.
  HRESULT Add(int32_t a, int32_t b, VARIANT* RESULT) override {
    VariantClear(RESULT);
    RESULT->vt = VT_I4;
    RESULT->lVal = a + b;
    return S_OK;
  }
  // Fail records the database key inside the call before throwing, so the test can show that the
  // key was present during the call and cleared afterwards, even though the call ended in an
  // exception.
  HRESULT Fail(BSTR message) override {
    return com::SafeCall(u"Test.Server", IID_ITest, [&] {
      keySeenByFail = frame::CallDatabaseKey();
      throw vcl::Exception(os::WideToAnsi(BstrText(message)));
    });
  }
  // Slow counts overlapping calls. active is raised on entry and lowered on exit, and the 5 ms
  // sleep widens the window in which a second concurrent call would push it to 2.
  HRESULT Slow() override {
    int now = ++active;
    int seen = maxActive.load();
    // This raises maxActive to now unless a larger value is already stored. On failure,
    // compare_exchange_weak reloads seen, so the loop ends once seen >= now or the store succeeds.
    while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {}
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    --active;
    return S_OK;
  }
  HRESULT FailWithCode() override {
    // The thrown error carries E_ACCESSDENIED, which ErrorCarryingItsOwnCodeKeepsIt expects to
    // find again in the EXCEPINFO scode.
    return com::SafeCall(u"Test.Server", IID_ITest, [] { throw vcl::EOleSysError("negado", E_ACCESSDENIED); });
  }

  // Fail writes this during the call, and the test reads it after Invoke returns.
  std::string keySeenByFail;
  std::atomic<int> active{0}, maxActive{0};

 protected:
  frame::TVCLAutoObject* ForwardTo() const override { return AutoObject(); }
};

// The thunks cast IDispatch back to ITest and pass converted arguments by position. The DISPIDs
// the tests invoke (1 for Echo through 5 for FailWithCode) are the numbers in each entry. The flag
// is true on just the two entries whose thunks pass the result pointer on.
const com::InterfaceDesc& TestInterface() {
  static const com::InterfaceDesc desc{
      u"ITest", IID_ITest, u"Test.Server",
      {{u"Echo", 1, 1, {{u"text", VT_BSTR}}, true,
        [](IDispatch* i, VARIANT* a, VARIANT* r) { return static_cast<ITest*>(i)->Echo(a[0].bstrVal, r); }},
       {u"Add", 2, 2, {{u"a", VT_I4}, {u"b", VT_I4}}, true,
        [](IDispatch* i, VARIANT* a, VARIANT* r) { return static_cast<ITest*>(i)->Add(a[0].lVal, a[1].lVal, r); }},
       {u"Fail", 3, 3, {{u"message", VT_BSTR}}, false,
        [](IDispatch* i, VARIANT* a, VARIANT*) { return static_cast<ITest*>(i)->Fail(a[0].bstrVal); }},
       {u"Slow", 4, 4, {}, false, [](IDispatch* i, VARIANT*, VARIANT*) { return static_cast<ITest*>(i)->Slow(); }},
       {u"FailWithCode", 5, 5, {}, false,
        [](IDispatch* i, VARIANT*, VARIANT*) { return static_cast<ITest*>(i)->FailWithCode(); }}}};
  return desc;
}

// The class record builds a TTestModule through its creation lambda. Its last slot is null here,
// while the database tests put frame::DatabaseCallHandling() there.
const frame::ServerClass& TestClass() {
  static const frame::ServerClass cls{"dmTest", "Test", "Test.Server", MakeGuid("{6A0C4E11-0D7B-4E5B-9A55-3C0D6E2B7A02}"),
                                      MakeGuid("{6A0C4E11-0D7B-4E5B-9A55-3C0D6E2B7A03}"), 1, 0, &TestInterface(),
                                      [] { return static_cast<frame::TServerDataModule*>(new TTestModule()); }, nullptr};
  return cls;
}

class CallFrame : public ::testing::Test {
 protected:
  // Each test gets a fresh module and automation object. TearDown releases the single reference
  // the constructor leaves, and the last test shows that this release frees the data module.
  void SetUp() override {
    module = new TTestModule();
    object = new frame::TVCLAutoObject(TestClass(), module, true);
  }
  void TearDown() override { object->Release(); }
  TTestModule* module;
  frame::TVCLAutoObject* object;
};

// kOperator and kDatabase are defined before kDbIdentity in this translation unit, so they are
// initialised before MakeIdentityArgument reads them. The blanks around 212 are trimmed:
// CallDatabaseKey yields "212" in the tests below.
const std::string kOperator = "OP", kDatabase = " 212 ";
const std::u16string kDbIdentity = frame::MakeIdentityArgument("10.0.0.1", "HOST", "APP", &kOperator, &kDatabase);

}  // namespace

// The plain call gives "abc||1", meaning no key but Tag still set. The lower-case name shows that
// InvokeByName finds Echo regardless of case.
TEST_F(CallFrame, StripsTheIdentityAndSetsTagAndDatabaseKeyForTheCall) {
  auto plain = test_support::InvokeByName(object, u"echo", {u"abc"});
  ASSERT_EQ(plain.hr, S_OK);
  EXPECT_EQ(plain.ResultUtf8(), "abc||1");

  auto withDb = test_support::Invoke(object, 1, {kDbIdentity, u"xyz"});
  ASSERT_EQ(withDb.hr, S_OK);
  EXPECT_EQ(withDb.ResultUtf8(), "xyz|212|1");
  // This is checked on the test thread after the call returns: the key does not outlive its call.
  EXPECT_EQ(frame::CallDatabaseKey(), "");
}

TEST_F(CallFrame, DatabaseKeyIsClearedAfterACallThatRaised) {
  // DISPID 3 is Fail. Its exception becomes DISP_E_EXCEPTION, with the message as the description
  // and SafeCall's first argument as the source, and the result variant is left VT_EMPTY.
  auto out = test_support::Invoke(object, 3, {kDbIdentity, u"deu erro"});
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(out.description, u"deu erro");
  EXPECT_EQ(out.source, u"Test.Server");
  EXPECT_EQ(module->keySeenByFail, "212");
  EXPECT_EQ(frame::CallDatabaseKey(), "");
  EXPECT_EQ(out.result.vt, VT_EMPTY);
}

TEST_F(CallFrame, ArgumentConversionAndDispatchErrors) {
  struct Case {
    const char* what;
    DISPID id;
    std::vector<test_support::Arg> args;
    HRESULT hr;
    uint32_t argErr;
  };
  // argErr uses DISPPARAMS order, which reverses call order: in {1, u"x"} the bad second argument
  // sits at index 0, and in {u"x", 1} the bad first one sits at index 1. ~0u is expected where no
  // single argument is at fault. Two unmarked strings to Echo are not stripped, so they count as
  // too many.
  const Case cases[] = {
      {"strings convert to integers", 2, {u"40", u"2"}, S_OK, ~0u},
      {"too few arguments", 2, {1}, DISP_E_BADPARAMCOUNT, ~0u},
      {"too many arguments", 1, {u"a", u"b"}, DISP_E_BADPARAMCOUNT, ~0u},
      {"not a number in second place", 2, {1, u"x"}, DISP_E_TYPEMISMATCH, 0},
      {"not a number in first place", 2, {u"x", 1}, DISP_E_TYPEMISMATCH, 1},
      {"unknown member", 99, {}, DISP_E_MEMBERNOTFOUND, ~0u},
  };
  for (const Case& c : cases) {
    auto out = test_support::Invoke(object, c.id, c.args);
    EXPECT_EQ(out.hr, c.hr) << c.what;
    EXPECT_EQ(out.argErr, c.argErr) << c.what;
  }
  // This repeats the first case to check the converted value and its type, not just the status.
  auto sum = test_support::Invoke(object, 2, {u"40", u"2"});
  EXPECT_EQ(sum.result.vt, VT_I4);
  EXPECT_EQ(sum.result.lVal, 42);
}

TEST_F(CallFrame, ErrorCarryingItsOwnCodeKeepsIt) {
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO e;
  com::ClearExcepInfo(&e);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // DISPID 5 is FailWithCode. The call still reports DISP_E_EXCEPTION, but the error's own code
  // survives in scode.
  EXPECT_EQ(object->Invoke(5, IID_NULL, 0, DISPATCH_METHOD, &none, &result, &e, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(e.scode, E_ACCESSDENIED);
  // The caller owns the strings the frame put into EXCEPINFO.
  SysFreeString(e.bstrDescription);
  SysFreeString(e.bstrSource);
}

TEST_F(CallFrame, DualInterfaceInvokePassesThroughTheFrameButItsSlotsDoNot) {
  ITest* dual = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_ITest, reinterpret_cast<void**>(&dual)), S_OK);
  // Tag is reset so the result shows whether this particular call set it.
  module->Tag = 0;
  // Invoke on the dual pointer reaches the frame through the forwarder, so the marked first
  // argument is stripped as an identity.
  auto viaDispatch = test_support::Invoke(dual, 1, {u"\u00AB#\u00BBhost", u"q"});
  EXPECT_EQ(viaDispatch.ResultUtf8(), "q||1");  // identity stripped, Tag set

  module->Tag = 0;
  ComVariant direct;
  BSTR marked = SysAllocString(u"\u00AB#\u00BBhost");
  ASSERT_EQ(dual->Echo(marked, &direct), S_OK);  // early bound: nothing stripped, no Tag
  EXPECT_EQ(BstrText(direct.bstrVal), u"\u00AB#\u00BBhost||0");
  SysFreeString(marked);
  dual->Release();
}

// Four threads make ten Slow calls each on one object. A maxActive of 1 means no two of the forty
// calls overlapped.
TEST_F(CallFrame, OneCallAtATimePerObject) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) EXPECT_EQ(test_support::Invoke(object, 4, {}).hr, S_OK);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(module->maxActive.load(), 1);
}

// LiveObjects counts automation objects. The constructor leaves one reference, so an
// AddRef/Release pair keeps the count, and only the second Release drops it back.
TEST(CallFrameObjects, ReleasingTheLastReferenceFreesTheDataModule) {
  int before = frame::TVCLAutoObject::LiveObjects();
  auto* object = new frame::TVCLAutoObject(TestClass(), new TTestModule(), true);
  EXPECT_EQ(frame::TVCLAutoObject::LiveObjects(), before + 1);
  object->AddRef();
  object->Release();
  EXPECT_EQ(frame::TVCLAutoObject::LiveObjects(), before + 1);
  object->Release();
  EXPECT_EQ(frame::TVCLAutoObject::LiveObjects(), before);
}
