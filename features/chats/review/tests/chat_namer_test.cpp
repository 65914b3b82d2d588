/*
 * Tests ChannelChatNamer from the other end of its channel. HostEnd shares a registry with the
 * namer, replies to each call with one preset answer and keeps the calls, so a test can check both
 * how replies are read and what was sent. The small thread and event helpers supply a message and
 * a photo close enough in time to belong together.
 */
#include "features/chats/review/chat_namer.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace ombrel::chats::namer_test {

// The host's end of the channel, answering from a table and keeping what it was asked.
struct HostEnd {
  // Declared before host, which is built on it and must be destroyed first.
  ChannelRegistry registry;
  MethodChannel host{registry, channelName("chat_names"), ChannelSide::Host};
  std::vector<MethodCall> calls;
  ChannelReply answer = ChannelReply::success();

  HostEnd() {
    // The handler holds this, so a HostEnd must stay where it was made. It reads answer at call
    // time, which lets a test set it after construction.
    host.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      calls.push_back(call);
      result.reply(answer);
    });
  }
};

ChatThread family() {
  ChatThread thread;
  thread.title = "Family";
  thread.texts = {ChatText{1'700'000'000'000, "Sam", "Off to the lake!"}};
  return thread;
}

ChatGroup event() {
  // Sent 60,000 ms, one minute, after the text in family(), so the event has a message around it
  // to send.
  return {ChatMedia{.path = "/a.jpg", .kind = ChatMediaKind::photo, .sentMs = 1'700'000'060'000}};
}

TEST(ChannelChatNamer, availabilityFollowsTheHostsWord) {
  struct Case {
    ChannelReply reply;
    ChatNamesState state;
  };
  // Only the exact words count: an unknown word, a number or an error all give unknown, while a
  // host without the method counts as os.
  const Case cases[] = {{ChannelReply::success("available"), ChatNamesState::available},
                        {ChannelReply::success("os"), ChatNamesState::os},
                        {ChannelReply::success("soon"), ChatNamesState::unknown},
                        {ChannelReply::success(3), ChatNamesState::unknown},
                        {ChannelReply::notImplemented(), ChatNamesState::os},
                        {ChannelReply::error("boom"), ChatNamesState::unknown}};
  for (const auto& c : cases) {
    HostEnd host;
    host.answer = c.reply;
    ChannelChatNamer namer(host.registry);
    EXPECT_EQ(QCoro::waitFor(namer.availability()), c.state) << c.reply.debugString();
  }
}

TEST(ChannelChatNamer, usesOnlyClearTextTitlesTidied) {
  struct Case {
    ChannelReply reply;
    std::optional<std::string> title;
  };
  // The first title loses its quotes, year and full stop. "family" is refused although clear, as
  // it only repeats the chat's title in another case.
  const Case cases[] = {
      {ChannelReply::success(ChannelMap{{"title", "\"Lake day 2023.\""}, {"clear", true}}), "Lake day"},
      {ChannelReply::success(ChannelMap{{"title", "Lake day"}, {"clear", false}}), std::nullopt},
      {ChannelReply::success(ChannelMap{{"title", 5}, {"clear", true}}), std::nullopt},
      {ChannelReply::success(ChannelMap{{"title", "family"}, {"clear", true}}), std::nullopt},
      {ChannelReply::success(), std::nullopt},
      {ChannelReply::error("model"), std::nullopt},
      {ChannelReply::notImplemented(), std::nullopt},
  };
  for (const auto& c : cases) {
    HostEnd host;
    host.answer = c.reply;
    ChannelChatNamer namer(host.registry);
    EXPECT_EQ(QCoro::waitFor(namer.nameEvent(family(), event(), "14 Nov 2023", std::nullopt)), c.title)
        << c.reply.debugString();
  }
}

TEST(ChannelChatNamer, sendsTheEventAndLeavesAnUnknownPlaceOut) {
  HostEnd host;
  ChannelChatNamer namer(host.registry);
  QCoro::waitFor(namer.nameEvent(family(), event(), "14 Nov 2023", std::nullopt));
  QCoro::waitFor(namer.nameEvent(family(), event(), "14 Nov 2023", "Lisbon, PT"));
  ASSERT_EQ(host.calls.size(), 2u);
  ChannelArgs first(host.calls[0].arguments);
  EXPECT_EQ(host.calls[0].method, "name");
  EXPECT_EQ(first.text("chat"), "Family");
  EXPECT_EQ(first.text("dates"), "14 Nov 2023");
  EXPECT_EQ(first.integer("count"), 1);
  // With no place the key itself is absent, not sent as an empty text.
  EXPECT_EQ(first.find("place"), nullptr);
  ASSERT_NE(first.list("lines"), nullptr);
  EXPECT_FALSE(first.list("lines")->empty());
  EXPECT_EQ(ChannelArgs(host.calls[1].arguments).text("place"), "Lisbon, PT");

  // An event without messages around it is never sent.
  ChatThread quiet = family();
  quiet.texts.clear();
  EXPECT_EQ(QCoro::waitFor(namer.nameEvent(quiet, event(), "14 Nov 2023", std::nullopt)), std::nullopt);
  // Still the two calls from above: the quiet event was turned down before reaching the channel.
  EXPECT_EQ(host.calls.size(), 2u);
}

}  // namespace ombrel::chats::namer_test
