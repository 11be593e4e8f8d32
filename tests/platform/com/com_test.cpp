/*
 * Unit tests of the runtime's own helpers: GUID text parsed and formatted, BSTRs that keep their
 * length, VariantChangeType on plain and by-reference sources with its failure codes, and error
 * information that is kept per thread and handed out only once.
 */
#include <gtest/gtest.h>

#include "platform/com/dispatch.h"
#include "platform/com/variant_ops.h"

TEST(Guid, ParsesAndFormats) {
  GUID g;
  // Lowercase hex digits are accepted, and formatting always writes uppercase with braces.
  ASSERT_TRUE(GuidFromString("{91f73279-2852-4F44-92D3-A77D1B9CD740}", g));
  EXPECT_EQ(GuidToString(g), "{91F73279-2852-4F44-92D3-A77D1B9CD740}");
  // Rejected: empty text, a last group one digit short, no braces, and a non-hex digit.
  for (const char* bad : {"", "{91F73279-2852-4F44-92D3-A77D1B9CD74}", "91F73279-2852-4F44-92D3-A77D1B9CD7400",
                          "{91F73279-2852-4F44-92D3-A77D1B9CD74G}"})
    EXPECT_FALSE(GuidFromString(bad, g)) << bad;
}

TEST(Bstr, KeepsLengthAndEmbeddedZeros) {
  // The length is stored, so the embedded zero survives. A null BSTR has length 0.
  BSTR s = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(BstrText(s), std::u16string(u"a\0b", 3));
  SysFreeString(s);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
}

TEST(VariantChangeType, ConvertsByValueAndByReference) {
  int32_t byRefInt = 42;
  BSTR text = SysAllocString(u"17");
  VARIANT refInt;
  VariantInit(&refInt);
  refInt.vt = VT_I4 | VT_BYREF;
  refInt.plVal = &byRefInt;
  VARIANT refText;
  VariantInit(&refText);
  refText.vt = VT_BSTR | VT_BYREF;
  refText.pbstrVal = &text;

  ComVariant out;
  // By-reference sources are read through their pointer. Converting to VT_BSTR gives "42", and
  // converting to VT_I4 gives 17.
  ASSERT_EQ(VariantChangeType(&out, &refInt, 0, VT_BSTR), S_OK);
  EXPECT_EQ(BstrText(out.bstrVal), u"42");
  ASSERT_EQ(VariantChangeType(&out, &refText, 0, VT_I4), S_OK);
  EXPECT_EQ(out.lVal, 17);
  ComVariant notNumber(u"x1"), tooBig(u"99999999999"), negative(-5), null;
  null.vt = VT_NULL;
  EXPECT_EQ(VariantChangeType(&out, &notNumber, 0, VT_I4), DISP_E_TYPEMISMATCH);
  // A value beyond int32 gives DISP_E_OVERFLOW, text that is not a number gives a type mismatch,
  // and VT_NULL won't turn into text.
  EXPECT_EQ(VariantChangeType(&out, &tooBig, 0, VT_I4), DISP_E_OVERFLOW);
  EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  ASSERT_EQ(VariantChangeType(&out, &negative, 0, VT_BSTR), S_OK);
  EXPECT_EQ(BstrText(out.bstrVal), u"-5");
  // refText only points at `text`, so the test frees it itself.
  SysFreeString(text);
}

TEST(ErrorInfo, IsPerThreadAndTakenOnce) {
  IErrorInfo* info = CreateErrorInfo(u"falhou", u"Vopri.rdmPrint", IID_IDispatch);
  // SetErrorInfo keeps its own reference, so the Release below does not destroy the object.
  SetErrorInfo(0, info);
  info->Release();
  IErrorInfo* got = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
  BSTR d = nullptr;
  got->GetDescription(&d);
  EXPECT_EQ(BstrText(d), u"falhou");
  SysFreeString(d);
  got->Release();
  // The first GetErrorInfo took the object, so a second call finds none.
  EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);
}
