/*
 * Checks the value type, the argument reader built on it and the reply type. Values are built
 * through the constructors and read back by kind, with the accessors returning empty or null on a
 * mismatch. No event loop or registry is involved.
 */
#include "core/channel/channel_value.h"

#include <gtest/gtest.h>

#include "core/channel/channel_reply.h"
#include "testing/src/scoped_locale.h"

namespace ombrel {
namespace {

// Reals keep their point where the process locale writes a decimal comma.
TEST(ChannelValue, RealsUnderAGermanLocale) {
  // The text form has six significant digits: 1234567.0 rounds to 1.23457e+06, and 2.0 loses its
  // point and looks like an integer.
  const std::pair<double, const char*> cases[] = {
      {1.5, "1.5"}, {-0.25, "-0.25"}, {2.0, "2"}, {1234567.0, "1.23457e+06"}};
  ::ombrel::testing::ScopedGermanLocale german;
  // Without the locale the loop would pass under the default decimal point and prove nothing.
  ASSERT_TRUE(german.active()) << "the de_DE.UTF-8 locale is missing (locales-all)";
  for (auto [value, text] : cases)
    EXPECT_EQ(ChannelValue(value).debugString(), text) << value;
}

TEST(ChannelValue, KeepsEachKindApart) {
  EXPECT_EQ(ChannelValue().kind(), ChannelValue::Kind::Null);
  EXPECT_EQ(ChannelValue(nullptr).kind(), ChannelValue::Kind::Null);
  EXPECT_EQ(ChannelValue(true).kind(), ChannelValue::Kind::Bool);
  EXPECT_EQ(ChannelValue(7).kind(), ChannelValue::Kind::Int);
  // 2^40 does not fit in 32 bits, so a narrowing on the way in would show here.
  EXPECT_EQ(ChannelValue(int64_t{1} << 40).toInt(), int64_t{1} << 40);
  EXPECT_EQ(ChannelValue(2.5).kind(), ChannelValue::Kind::Double);
  // Needs the const char* constructor: a pointer otherwise converts to bool before it converts to
  // a string class.
  EXPECT_EQ(ChannelValue("x").kind(), ChannelValue::Kind::Text);
  EXPECT_EQ(ChannelValue(Bytes{1, 2}).kind(), ChannelValue::Kind::Bytes);
  EXPECT_EQ(ChannelValue(ChannelList{1, "a"}).kind(), ChannelValue::Kind::List);
  EXPECT_EQ(ChannelValue(ChannelMap{{"k", 1}}).kind(), ChannelValue::Kind::Map);

  // No conversion between kinds: an integer is not a double, a text "true" is not a bool.
  EXPECT_FALSE(ChannelValue(1).toDouble());
  EXPECT_FALSE(ChannelValue(1.0).toInt());
  EXPECT_FALSE(ChannelValue("true").toBool());
  // The kinds differ, so the values differ, although 1 == 1.0 in C++.
  EXPECT_NE(ChannelValue(1), ChannelValue(1.0));
  EXPECT_EQ(ChannelValue(1).toInt(), 1);
}

TEST(ChannelValue, CopiesAreIndependent) {
  ChannelValue original(ChannelMap{{"list", ChannelList{1, 2}}, {"bytes", Bytes{9}}});
  ChannelValue copy = original;
  // map() gives read access only, so a change means copying the map, editing the copy and
  // assigning a new value.
  auto changed = *copy.map();
  changed["list"] = ChannelList{3};
  copy = ChannelValue(changed);
  EXPECT_EQ(original.map()->at("list"), ChannelValue(ChannelList{1, 2}));
  EXPECT_NE(original, copy);
  // Keys come out sorted, bytes before list, and byte data shows its length, 1, and not its
  // content, 9.
  EXPECT_EQ(original.debugString(), "{\"bytes\": bytes[1], \"list\": [1, 2]}");
}

TEST(ChannelArgs, WrongKindsReadAsAbsent) {
  ChannelValue arguments(ChannelMap{{"on", "yes"},
                                    {"flag", false},
                                    {"line", "Uploading"},
                                    {"count", 3},
                                    {"ratio", 0.5},
                                    {"data", Bytes{1}},
                                    {"items", ChannelList{}},
                                    {"nested", ChannelMap{}},
                                    {"none", nullptr}});
  // Keeps a pointer into arguments, which therefore must outlive it.
  ChannelArgs args(arguments);
  EXPECT_EQ(args.boolean("on"), std::nullopt);
  // Present and false, which differs from the absent value of the line above.
  EXPECT_EQ(args.boolean("flag"), false);
  EXPECT_EQ(args.text("line"), "Uploading");
  EXPECT_EQ(args.text("count"), std::nullopt);
  EXPECT_EQ(args.integer("count"), 3);
  EXPECT_EQ(args.integer("ratio"), std::nullopt);
  EXPECT_EQ(args.number("ratio"), 0.5);
  ASSERT_NE(args.bytes("data"), nullptr);
  EXPECT_NE(args.list("items"), nullptr);
  EXPECT_NE(args.map("nested"), nullptr);
  EXPECT_EQ(args.map("items"), nullptr);
  EXPECT_EQ(args.text("none"), std::nullopt);
  EXPECT_EQ(args.text("missing"), std::nullopt);

  // Anything but a map reads as an empty map.
  for (const ChannelValue& other : {ChannelValue(), ChannelValue("on"), ChannelValue(ChannelList{true})}) {
    ChannelArgs notMap(other);
    EXPECT_EQ(notMap.find("on"), nullptr) << other.debugString();
  }
}

TEST(ChannelReply, ThreeKindsOfAnswer) {
  auto ok = ChannelReply::success(5);
  EXPECT_TRUE(ok.isSuccess());
  EXPECT_EQ(ok.value(), ChannelValue(5));
  EXPECT_EQ(ok.error(), nullptr);

  auto failed = ChannelReply::error("refused", "1");
  ASSERT_TRUE(failed.isError());
  EXPECT_EQ(failed.error()->code, "refused");
  EXPECT_EQ(failed.error()->message, "1");
  EXPECT_TRUE(failed.value().isNull());
  EXPECT_EQ(failed.debugString(), "error refused \"1\"");

  auto missing = ChannelReply::notImplemented();
  EXPECT_TRUE(missing.isNotImplemented());
  EXPECT_FALSE(missing.isSuccess());
  EXPECT_EQ(missing, ChannelReply::notImplemented());
  // Success with a null value is still an answer and must stay distinct from no handler.
  EXPECT_NE(missing, ChannelReply::success());
}

}  // namespace
}  // namespace ombrel
