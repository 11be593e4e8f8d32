// Lookups made inside a late-bound call: the caller identity names the database entry, the frame
// records it for the call's thread, and an empty entry key then means that entry.
#include <gtest/gtest.h>

#include "frame/auto_object.h"
#include "frame/caller_identity.h"
#include "platform/com/safecall.h"
#include "siteconfig/site_fixture.h"
#include "test_support/dispatch_call.h"

namespace {

const IID IID_ISiteProbe = MakeGuid("{5B7D2C10-4A8E-4F3B-9C21-7E6A1D0B3F01}");

// A server whose one method answers the connection string a before-connect handler would use.
struct ISiteProbe : IDispatch {
  // Conexao returns as a BSTR the connection string that GetConnectString gives with no entry key,
  // turned to wide text with os::AnsiToWide; in the test below that string depends on the caller
  // identity passed with the call.
  virtual HRESULT Conexao(VARIANT* RESULT) = 0;
};

class TSiteProbe : public frame::TServerDataModule, public frame::DualInterfaceForwarder<ISiteProbe> {
 public:
  IDispatch* DualInterface() override { return static_cast<ISiteProbe*>(this); }
  const IID& DualInterfaceId() const override { return IID_ISiteProbe; }
  HRESULT Conexao(VARIANT* RESULT) override {
    // The body runs inside com::SafeCall under the source name Site.Probe and IID_ISiteProbe, and
    // the HRESULT the caller sees is the one SafeCall returns.
    return com::SafeCall(u"Site.Probe", IID_ISiteProbe, [&] {
      // VariantClear releases whatever RESULT held before, so overwriting vt and bstrVal leaks
      // nothing.
      VariantClear(RESULT);
      RESULT->vt = VT_BSTR;
      RESULT->bstrVal = SysAllocString(os::AnsiToWide(siteconfig::GetConnectString()));
    });
  }

 protected:
  frame::TVCLAutoObject* ForwardTo() const override { return AutoObject(); }
};

// Both descriptors are function-local statics built on the first call and shared by every later
// one; the factory lambda creates a fresh TSiteProbe for each creation.
const frame::ServerClass& ProbeClass() {
  // The descriptor's only method, Conexao, has dispatch id 1, which is the id the test passes to
  // Invoke.
  static const com::InterfaceDesc desc{
      u"ISiteProbe", IID_ISiteProbe, u"Site.Probe",
      {{u"Conexao", 1, 1, {}, true,
        [](IDispatch* i, VARIANT*, VARIANT* r) { return static_cast<ISiteProbe*>(i)->Conexao(r); }}}};
  static const frame::ServerClass cls{"SiteProbe", "Site", "Site.Probe",
                                      MakeGuid("{5B7D2C10-4A8E-4F3B-9C21-7E6A1D0B3F02}"),
                                      MakeGuid("{5B7D2C10-4A8E-4F3B-9C21-7E6A1D0B3F03}"), 1, 0, &desc,
                                      [] { return static_cast<frame::TServerDataModule*>(new TSiteProbe()); }, nullptr};
  return cls;
}

using CallLookups = site_test::SiteTest;

}  // namespace

TEST_F(CallLookups, CallerNamingDatabase212GetsItsConnectionString) {
  using site_test::Enc;
  Load({{"StringConex", Enc("Data Source=loja.db")}, {"StringConex212", Enc("Data Source=retaguarda.db")}});
  // The auto object takes the probe as its server module and is released by hand at the end of the
  // test.
  auto* object = new frame::TVCLAutoObject(ProbeClass(), new TSiteProbe(), true);
  const std::string oper = "OPER1", database = "212";
  // The identity names operator OPER1 and database 212, so the call should use the StringConex212
  // entry.
  const std::u16string identity = frame::MakeIdentityArgument("10.0.0.7", "CAIXA", "PDV", &oper, &database);

  // With the identity as the only argument, the empty-key lookup inside Conexao resolves to entry
  // 212, which is retaguarda.db.
  auto named = test_support::Invoke(object, 1, {identity});
  ASSERT_EQ(named.hr, S_OK);
  EXPECT_EQ(named.ResultUtf8(), "Data Source=retaguarda.db");

  // With no identity argument, the same empty key falls back to the plain StringConex value,
  // loja.db, so nothing from the previous call carries over.
  auto unnamed = test_support::Invoke(object, 1, {});
  ASSERT_EQ(unnamed.hr, S_OK);
  EXPECT_EQ(unnamed.ResultUtf8(), "Data Source=loja.db");
  object->Release();
}
