/*
 * Checks TParam and TParams. A typed setter sets both the type and the value, while SetValue
 * infers a type only when it is still ftUnknown. Lookup by name ignores case and returns the first
 * match. Copies of a collection are independent, and items keep their addresses as more are
 * created.
 */
#include "platform/vcl/param.h"

#include <gtest/gtest.h>

#include "platform/vcl/exception.h"

using namespace vcl;

TEST(Params, TypedSettersSetTheTypeAndValueInfersOnlyAnUnknownType) {
  TParams params;
  TParam& a = params.CreateParam(ftUnknown, "A", ptInput);
  a.SetAsString("x");
  EXPECT_EQ(a.DataType(), ftString);
  a.SetAsInteger(7);
  EXPECT_EQ(a.DataType(), ftInteger);
  EXPECT_TRUE(a.Bound());

  TParam& b = params.CreateParam(ftUnknown, "B", ptInput);
  EXPECT_FALSE(b.Bound());
  b.SetValue(Variant(int64_t(5)));
  EXPECT_EQ(b.DataType(), ftLargeint);  // inferred from the value's kind
  b.SetValue(Variant("text"));
  // The type is already ftLargeint, so the text does not change it.
  EXPECT_EQ(b.DataType(), ftLargeint);  // a known type stays
  b.Clear();
  EXPECT_TRUE(b.IsNull());
  // Clear leaves the parameter bound and keeps its type.
  EXPECT_TRUE(b.Bound());
  EXPECT_EQ(b.DataType(), ftLargeint);
}

TEST(Params, LookupIgnoresCaseAndFindsTheFirstOfAName) {
  TParams params;
  params.CreateParam(ftString, "P_CDFILIAL", ptInput).SetAsString("1");
  // Names differing only in case are both created, and FindParam returns the earlier one.
  params.CreateParam(ftString, "p_cdfilial", ptInput).SetAsString("2");
  ASSERT_NE(params.FindParam("P_cdFilial"), nullptr);
  EXPECT_EQ(params.FindParam("P_cdFilial")->AsString(), "1");
  EXPECT_EQ(params.FindParam("NOPE"), nullptr);
  try {
    params.ParamByName("NOPE");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Parametro 'NOPE' n\xE3o encontrado");
  }
}

TEST(Params, CopiesAreIndependentAndItemsKeepTheirAddress) {
  TParams a;
  TParam& first = a.CreateParam(ftString, "X", ptInput);
  for (int i = 0; i < 100; ++i) a.CreateParam(ftInteger, "N" + std::to_string(i), ptInput);
  // Adding 100 more items does not move the first one, so references to items stay valid.
  EXPECT_EQ(&a.Items(0), &first);
  TParams b = a;
  b.Items(0).SetAsString("changed");
  // Changing the copy leaves the source's value unassigned, so items are not shared.
  EXPECT_TRUE(a.Items(0).Value().IsUnassigned());
  a.Delete(0);
  EXPECT_EQ(a.Count(), 100);
  EXPECT_EQ(b.Count(), 101);
  // Deleting index 0 shifts every item down one, so N5 moves from index 6 to 5.
  EXPECT_EQ(a.IndexOf(a.FindParam("N5")), 5);
}
