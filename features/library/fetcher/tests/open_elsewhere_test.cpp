/*
 * Checks the app's end of the open_elsewhere channel against a host end in the same process,
 * joined to it by one registry. A test sets a fixed reply with answer(), calls handlers() or
 * open(), and compares the outcome and, where it matters, the arguments the host received.
 */
#include "features/library/fetcher/open_elsewhere.h"

#include <gtest/gtest.h>

#include "core/tests/core_test_support.h"

namespace ombrel::library {
namespace {

using ombrel::testing::await;

// A host end that answers from a script and remembers what it was asked.
class OpenElsewhereTest : public ::testing::Test {
 protected:
  // Sets a new handler, so a test can call this again for its next reply; `calls` is not cleared
  // and keeps growing.
  void answer(ChannelReply reply) {
    host.setCallHandler([this, reply](const MethodCall& call, const ChannelResult& result) {
      calls.push_back(call);
      result.reply(reply);
    });
  }

  // Declared first because both channel ends are built on it, and members are destroyed in reverse
  // order.
  ChannelRegistry registry;
  MethodChannel host{registry, channelName("open_elsewhere"), ChannelSide::Host};
  OpenElsewhere channel{registry};
  std::vector<MethodCall> calls;
};

TEST_F(OpenElsewhereTest, HandlersInTheHostsOrder) {
  answer(
      ChannelReply::success(ChannelList{ChannelMap{{"name", "Viewer"}, {"path", "/apps/viewer.desktop"}},
                                        ChannelMap{{"name", "Editor"}, {"path", "/apps/editor.desktop"}}}));
  EXPECT_EQ(await(channel.handlers("/tmp/a.jpg")),
            (std::vector<AppChoice>{{"Viewer", "/apps/viewer.desktop"}, {"Editor", "/apps/editor.desktop"}}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "handlers");
  EXPECT_EQ(calls[0].arguments, ChannelValue(ChannelMap{{"path", "/tmp/a.jpg"}}));
}

TEST_F(OpenElsewhereTest, ANullAnswerIsNoAppsAndAnEntryWithoutAPathFails) {
  answer(ChannelReply::success());
  EXPECT_TRUE(await(channel.handlers("/tmp/a.jpg")).empty());
  // This entry has a name but no path, which must fail the whole list and not merely skip the
  // entry.
  answer(ChannelReply::success(ChannelList{ChannelMap{{"name", "Viewer"}}}));
  EXPECT_THROW(await(channel.handlers("/tmp/a.jpg")), OpenElsewhereFailure);
  answer(ChannelReply::error("refused"));
  EXPECT_THROW(await(channel.handlers("/tmp/a.jpg")), OpenElsewhereFailure);
}

TEST_F(OpenElsewhereTest, OpenGivesTheHostsAnswerAndFalseWithoutOne) {
  answer(ChannelReply::success(true));
  EXPECT_TRUE(await(channel.open("/tmp/a.png", "image/png", std::nullopt)));
  // The absent application has to be in the map as a null value, not left out.
  EXPECT_EQ(calls.back().arguments,
            ChannelValue(ChannelMap{{"path", "/tmp/a.png"}, {"mime", "image/png"}, {"app", ChannelValue()}}));
  // A success without a bool does not count as opened.
  answer(ChannelReply::success());
  EXPECT_FALSE(await(channel.open("/tmp/a.png")));
  answer(ChannelReply::error("refused"));
  EXPECT_FALSE(await(channel.open("/tmp/a.png")));
  // With the host's handler taken away the call still has to end, in false and not in an
  // exception.
  host.setCallHandler({});
  EXPECT_FALSE(await(channel.open("/tmp/a.png")));
}

}  // namespace
}  // namespace ombrel::library
