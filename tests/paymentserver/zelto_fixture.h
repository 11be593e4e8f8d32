// A card-payment server object on a fresh drive root and a fixed clock, called late bound with a
// caller identity as a point-of-sale client calls it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/auto_object.h"
#include "paymentserver/Zelto00100.h"
#include "test_support/dispatch_call.h"
#include "test_support/drive_root.h"
#include "test_support/fixed_clock.h"

namespace test_support {

class ZeltoFixture : public ::testing::Test {
 public:
  void SetUp() override {
    object = new frame::TVCLAutoObject(paymentserver::RdmZeltoClass(), new paymentserver::TrdmZelto(), true);
  }
  void TearDown() override { object->Release(); }
  CallOutcome Call(const std::u16string& method, std::vector<Arg> args) {
    args.insert(args.begin(), std::u16string(u"\u00AB#\u00BB\x0A\0\0\x05" u"CAIXA01"));
    return InvokeByName(object, method, args);
  }

  DriveRoot root;
  FixedClock clock{os::LocalTime{2024, 12, 14, 10, 30, 0, 0}};
  frame::TVCLAutoObject* object = nullptr;
};

}  // namespace test_support
