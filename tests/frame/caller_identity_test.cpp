/*
 * Drives frame::DetectIdentity on hand-built DISPPARAMS and checks which identity kind it finds,
 * how long the identity text is and how many arguments remain. Detect reverses a call-order list
 * into DISPPARAMS order and reports the cArgs left after detection, because a found identity is
 * stripped by lowering cArgs in place. The later tests read the fixed-position fields back out of
 * a detected identity.
 */
#include "frame/caller_identity.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/com/variant_ops.h"

using frame::IdentityKind;

namespace {

// Arguments in call order; returns the identity and how many arguments are left.
struct Detected {
  frame::CallerIdentity identity;
  uint32_t left;
};

// Arguments are stored last-first, as DISPPARAMS expects, so callOrder {a, b} becomes rgvarg {b,
// a}. The returned left is p.cArgs after detection has lowered it.
Detected Detect(const std::vector<std::u16string>& callOrder) {
  std::vector<ComVariant> reversed;
  for (auto it = callOrder.rbegin(); it != callOrder.rend(); ++it) reversed.emplace_back(*it);
  DISPPARAMS p{reversed.data(), nullptr, uint32_t(reversed.size()), 0};
  frame::CallerIdentity id = frame::DetectIdentity(p);
  return {id, p.cArgs};
}

// Chars builds n letters cycling from a to z, so in the cases only its length matters.
std::u16string Chars(size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s += char16_t(u'a' + i % 26);
  return s;
}

}  // namespace

TEST(CallerIdentity, KindsAndArgumentStripping) {
  const std::u16string basic = u"\u00AB#\u00BB" + Chars(29);
  const std::u16string oper = u"\u00AB$\u00BB";
  struct Case {
    const char* what;
    std::vector<std::u16string> args;
    IdentityKind kind;
    uint32_t left;
    size_t identityLength;
  };
  // Only a leading three-character marker with # or $ counts, and the text length excludes the
  // marker, so basic plus 29 letters gives 29. With the $ marker, only length 46 reads as
  // OperatorAndDatabase (45 and 47 stay Operator), and longer text is cut to 50. When the second
  // argument is also marked, both are removed and the second one decides the kind.
  const Case cases[] = {
      {"no arguments", {}, IdentityKind::None, 0, 0},
      {"ordinary arguments", {u"x", u"y"}, IdentityKind::None, 2, 0},
      {"basic first, ordinary second", {basic, u"value"}, IdentityKind::Basic, 1, 29},
      {"operator second drops the first unread", {u"\u00AB#\u00BBignored", oper + Chars(40)}, IdentityKind::Operator, 0, 40},
      {"45 characters", {oper + Chars(45)}, IdentityKind::Operator, 0, 45},
      {"46 characters", {oper + Chars(46)}, IdentityKind::OperatorAndDatabase, 0, 46},
      {"47 characters", {oper + Chars(47)}, IdentityKind::Operator, 0, 47},
      {"cut to 50", {oper + Chars(60)}, IdentityKind::Operator, 0, 50},
      {"marker not at the start", {u"x\u00AB#\u00BB" + Chars(10)}, IdentityKind::None, 1, 0},
      {"fewer than three characters", {u"\u00AB#"}, IdentityKind::None, 1, 0},
      {"marker alone", {u"\u00AB$\u00BB"}, IdentityKind::Operator, 0, 0},
  };
  for (const Case& c : cases) {
    Detected d = Detect(c.args);
    EXPECT_EQ(d.identity.kind, c.kind) << c.what;
    EXPECT_EQ(d.left, c.left) << c.what;
    EXPECT_EQ(d.identity.text.size(), c.identityLength) << c.what;
  }
}

// A string passed by reference is read through pbstrVal. The four characters after the marker
// become the dotted address: 0x0A 0x01 0x02 0x03 gives 10.1.2.3.
TEST(CallerIdentity, StringByReferenceCounts) {
  BSTR text = SysAllocString(u"\u00AB#\u00BB\x0A\x01\x02\x03host");
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_BSTR | VT_BYREF;
  byRef.pbstrVal = &text;
  DISPPARAMS p{&byRef, nullptr, 1, 0};
  frame::CallerIdentity id = frame::DetectIdentity(p);
  EXPECT_EQ(id.kind, IdentityKind::Basic);
  EXPECT_EQ(p.cArgs, 0u);
  EXPECT_EQ(id.RemoteAddr(), "10.1.2.3");
  SysFreeString(text);
}

// Here rgvarg is written directly in DISPPARAMS order, so index 1 is the first argument in call
// order and the int at index 0 is the second.
TEST(CallerIdentity, NonStringIdentityPlaceIsAnOrdinaryArgument) {
  ComVariant args[2] = {ComVariant(7), ComVariant(u"\u00AB#\u00BBx")};  // call order: marked, 7
  DISPPARAMS p{args, nullptr, 2, 0};
  frame::CallerIdentity id = frame::DetectIdentity(p);
  EXPECT_EQ(id.kind, IdentityKind::Basic);  // the first argument is marked; the int stays
  EXPECT_EQ(p.cArgs, 1u);
}

// Fields sit at fixed positions and keep their padding: host 15, application 10, operator 12 and
// database key 5 characters. With the 4 address characters they add up to 46, the length the kinds
// table reads as OperatorAndDatabase.
TEST(CallerIdentity, FieldsByPosition) {
  std::string oper = "OPER01", db = "212";
  std::u16string arg = frame::MakeIdentityArgument("192.168.0.7", "CAIXA01", "PDV", &oper, &db);
  Detected d = Detect({arg});
  ASSERT_EQ(d.identity.kind, IdentityKind::OperatorAndDatabase);
  EXPECT_EQ(d.identity.RemoteAddr(), "192.168.0.7");
  EXPECT_EQ(d.identity.RemoteHost(), "CAIXA01        ");
  EXPECT_EQ(d.identity.RemoteAppl(), "PDV       ");
  EXPECT_EQ(d.identity.RemoteOper(), "OPER01      ");
  EXPECT_EQ(d.identity.DatabaseKey(), "212  ");

  Detected shortOne = Detect({u"\u00AB#\u00BB\x01\x02"});
  EXPECT_EQ(shortOne.identity.RemoteAddr(), "1.2.0.0");
  EXPECT_EQ(shortOne.identity.RemoteHost(), "");
  EXPECT_EQ(shortOne.identity.RemoteOper(), "");
}
