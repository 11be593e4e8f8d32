// The class factory: creation with retries and the creation-failure report, interfaces, unloading.
#include "frame/class_factory.h"

#include <gtest/gtest.h>

#include "frame/auto_object.h"
#include "frame/module_info.h"
#include "platform/com/safecall.h"
#include "platform/com/variant_ops.h"
#include "platform/os/paths.h"
#include "test_support/drive_root.h"
#include "test_support/fixed_clock.h"

namespace {

const IID IID_IFactoryTest = MakeGuid("{0B7C5E55-1D3A-4C1E-8F2B-1A2B3C4D5E61}");

struct IFactoryTest : IDispatch {
  virtual HRESULT Ping(VARIANT* RESULT) = 0;
};

// Ping answers 7, so a successful call shows that the object returned by CreateInstance is wired
// to a live module.
class TFactoryModule : public frame::TServerDataModule, public frame::DualInterfaceForwarder<IFactoryTest> {
 public:
  TFactoryModule() { SetName("dmFactory"); }
  IDispatch* DualInterface() override { return static_cast<IFactoryTest*>(this); }
  const IID& DualInterfaceId() const override { return IID_IFactoryTest; }
  HRESULT Ping(VARIANT* RESULT) override {
    RESULT->vt = VT_I4;
    RESULT->lVal = 7;
    return S_OK;
  }

 protected:
  frame::TVCLAutoObject* ForwardTo() const override { return AutoObject(); }
};

// This counter is shared with Class()'s creation lambda: each attempt while it is positive fails
// and lowers it. Being a global, it must be reset to 0 for the next test.
int g_failuresLeft = 0;

const com::InterfaceDesc& Interface() {
  static const com::InterfaceDesc desc{u"IFactoryTest", IID_IFactoryTest, u"Factory.Test",
                                       {{u"Ping", 1, 1, {}, true, [](IDispatch* i, VARIANT*, VARIANT* r) {
                                           return static_cast<IFactoryTest*>(i)->Ping(r);
                                         }}}};
  return desc;
}

// Each creation attempt runs this lambda. The exception it throws supplies the class name and
// message written into the failure report.
const frame::ServerClass& Class() {
  static const frame::ServerClass cls{
      "rdmFactory", "Factory", "Factory.Test", MakeGuid("{0B7C5E55-1D3A-4C1E-8F2B-1A2B3C4D5E62}"),
      MakeGuid("{0B7C5E55-1D3A-4C1E-8F2B-1A2B3C4D5E63}"), 1, 0, &Interface(),
      []() -> frame::TServerDataModule* {
        if (g_failuresLeft > 0) {
          --g_failuresLeft;
          throw vcl::Exception("banco fora do ar");
        }
        return new TFactoryModule();
      },
      nullptr};
  return cls;
}

// The library path points at the temporary root, so bugreport.txt lands there. The fixed clock
// makes the report's timestamp known and lets the waits be read back from Sleeps().
class Factory : public ::testing::Test {
 protected:
  void SetUp() override { frame::SetLibraryPath(root.path() + "Factory.so"); }
  std::string Report() { return test_support::ReadFile(root.path() + "bugreport.txt"); }
  test_support::DriveRoot root;
  test_support::FixedClock clock{os::LocalTime{2015, 6, 1, 10, 20, 30, 0}};
  frame::TComponentFactory factory{Class()};
};

}  // namespace

// Four failures mean five attempts. The recorded waits are three of 1000 ms, with none before the
// first retry, and the report holds a single entry.
TEST_F(Factory, FourFailuresThenASuccessWriteOneReportAndWaitZeroOneOneOne) {
  g_failuresLeft = 4;
  IDispatch* object = nullptr;
  ASSERT_EQ(factory.CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)), S_OK);
  EXPECT_EQ(clock.Sleeps(), (std::vector<long long>{1000, 1000, 1000}));
  std::string expected = "Data/Hora .: 01/06/2015 10:20:30\r\nEXE .......: " + os::ExecutablePath() +
                         "\r\nDLL .......: " + root.path() + "Factory.so\r\nDatamodule : rdmFactory\r\n"
                         "Erro ......: Exception\r\nMensagem ..: banco fora do ar\r\n";
  EXPECT_EQ(Report(), expected);
  object->Release();
}

// Five failures exhaust the attempts. CreateInstance returns E_UNEXPECTED, leaves the out pointer
// null and sets error info to the exception's message.
TEST_F(Factory, FiveFailuresGiveUnexpectedAndOneEntryAfterTheFirst) {
  test_support::WriteFile(root.path() + "bugreport.txt", "older entry\r\n");
  g_failuresLeft = 5;
  clock.Set({2015, 6, 2, 0, 0, 0, 0});
  void* object = nullptr;
  EXPECT_EQ(factory.CreateInstance(nullptr, IID_IDispatch, &object), E_UNEXPECTED);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(clock.Sleeps().size(), 3u);
  std::string report = Report();
  // The new entry follows the older one after a separator: a blank line, 77 '=' signs and another
  // blank line.
  std::string later = " \r\n" + std::string(77, '=') + "\r\n \r\nData/Hora .: 02/06/2015\r\n";
  EXPECT_EQ(report.substr(0, 13 + later.size()), "older entry\r\n" + later);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR d = nullptr;
  info->GetDescription(&d);
  EXPECT_EQ(BstrText(d), u"banco fora do ar");
  SysFreeString(d);
  info->Release();
  // The counter is reset here because the lambda stopped lowering it once the attempts ran out.
  g_failuresLeft = 0;
}

// With the report folder missing, the first failure cannot be logged, so creation stops at once:
// there are no waits, and the counter drops from 2 to only 1.
TEST_F(Factory, AReportThatCannotBeWrittenEndsTheCreationAtOnce) {
  frame::SetLibraryPath(root.path() + "missing-folder/Factory.so");
  g_failuresLeft = 2;
  void* object = nullptr;
  EXPECT_EQ(factory.CreateInstance(nullptr, IID_IDispatch, &object), E_UNEXPECTED);
  EXPECT_TRUE(clock.Sleeps().empty());
  EXPECT_EQ(g_failuresLeft, 1);
  g_failuresLeft = 0;
}

// CanUnloadNow answers S_FALSE while an object or a server lock is outstanding, and S_OK once both
// are gone.
TEST_F(Factory, InterfacesAggregationAndUnloading) {
  EXPECT_EQ(frame::CanUnloadNow(), S_OK);
  IFactoryTest* dual = nullptr;
  ASSERT_EQ(factory.CreateInstance(nullptr, IID_IFactoryTest, reinterpret_cast<void**>(&dual)), S_OK);
  EXPECT_EQ(frame::CanUnloadNow(), S_FALSE);
  VARIANT r;
  VariantInit(&r);
  EXPECT_EQ(dual->Ping(&r), S_OK);
  EXPECT_EQ(r.lVal, 7);
  dual->Release();
  EXPECT_EQ(frame::CanUnloadNow(), S_OK);

  factory.LockServer(1);
  EXPECT_EQ(frame::CanUnloadNow(), S_FALSE);
  factory.LockServer(0);
  EXPECT_EQ(frame::CanUnloadNow(), S_OK);

  void* object = nullptr;
  // A non-null outer asks for aggregation, which the factory refuses.
  IUnknown* outer = reinterpret_cast<IUnknown*>(&factory);
  EXPECT_EQ(factory.CreateInstance(outer, IID_IDispatch, &object), CLASS_E_NOAGGREGATION);
  // An interface the object lacks yields E_NOINTERFACE, and the object built for that attempt does
  // not stay alive.
  EXPECT_EQ(factory.CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(frame::CanUnloadNow(), S_OK);  // the object made for a missing interface was freed
}

// SetInitFailure makes CreateInstance fail with E_UNEXPECTED and turns the reason into the error
// description. The 8-bit \xE1 in the reason comes back as UTF-16 á.
TEST_F(Factory, AModuleThatFailedToInitialiseRefusesEveryCreationWithTheReason) {
  frame::SetInitFailure("Tipo de dado inv\xE1lido para 'Pooling'");
  void* object = nullptr;
  EXPECT_EQ(factory.CreateInstance(nullptr, IID_IDispatch, &object), E_UNEXPECTED);
  // This is cleared right after the call, before any ASSERT can end the test, so the failure
  // cannot leak into later tests.
  frame::SetInitFailure("");
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR d = nullptr;
  info->GetDescription(&d);
  EXPECT_EQ(BstrText(d), u"Tipo de dado inválido para 'Pooling'");
  SysFreeString(d);
  info->Release();
}
