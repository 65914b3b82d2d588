// The address hand-off over a host channel as the desktop host answers it.

#include "features/links/actions/link_handoff.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "core/channel/channel_registry.h"
#include "core/channel/channel_reply.h"
#include "core/ui/toast_state.h"
#include "testing/src/spin_until.h"

namespace ombrel::link_handoff_test {

// Runs a task to its end on the event loop.
template <class T>
bool finish(QCoro::Task<T> task) {
  // The lambda captures nothing: its closure dies with this statement, while parameters live on in
  // the coroutine frame, which is where the task is kept. A task that throws leaves the flag
  // false, so a test of failure needs its own coroutine.
  bool done = false;
  [](QCoro::Task<T> running, bool& done) -> QCoro::Task<> {
    co_await std::move(running);
    done = true;
  }(std::move(task), done);
  return testing::spinUntil([&] { return done; });
}

class LinkHandoffTest : public ::testing::Test {
 protected:
  // Builds both ends of one channel on the shared registry: the host end stays in the fixture, the
  // app end goes to the code under test. With no reply given the host end gets no handler, which
  // differs from a handler that answers notImplemented.
  std::shared_ptr<MethodChannel> channelAnswering(std::optional<ChannelReply> reply) {
    host_ = std::make_unique<MethodChannel>(registry_, channelName("handoff"), ChannelSide::Host);
    if (reply)
      host_->setCallHandler([this, reply](const MethodCall& call, const ChannelResult& result) {
        calls_.push_back(call);
        if (reply->isNotImplemented()) return result.notImplemented();
        if (reply->isError()) return result.error(reply->error()->code);
        result.success(reply->value());
      });
    return std::make_shared<MethodChannel>(registry_, channelName("handoff"), ChannelSide::App);
  }
  // The toast shown since the last look, or "".
  std::string toast() {
    std::string last = shown_.empty() ? "" : shown_.back();
    // Emptied on each look, so one case's toast cannot pass for the next one's.
    shown_.clear();
    return last;
  }

  ChannelRegistry registry_;
  std::unique_ptr<MethodChannel> host_;
  std::vector<MethodCall> calls_;
  std::vector<std::string> shown_;
  // Declared after shown_, so it is built later and destroyed earlier than the list its callback
  // writes to. A change that leaves no current toast adds nothing.
  ToastHostState toasts_{[this] {
    if (toasts_.current()) shown_.push_back(toasts_.current()->message);
  }};
};

// A success without a value counts as false: only a plain true stays silent.
TEST_F(LinkHandoffTest, ShareSaysWhenNothingTookTheLink) {
  struct Case {
    std::optional<ChannelReply> reply;
    std::string toast;
  } cases[] = {
      {ChannelReply::success(false), kNothingTakesLinkText},
      {ChannelReply::success(), kNothingTakesLinkText},
      {ChannelReply::success(true), ""},
      {ChannelReply::notImplemented(), "Needs a full rebuild"},
      // A host that has no handler on the channel at all.
      {std::nullopt, "Needs a full rebuild"},
  };
  for (const auto& c : cases) {
    calls_.clear();
    ASSERT_TRUE(finish(shareLink(channelAnswering(c.reply), "https://b.test/p#x")));
    EXPECT_EQ(toast(), c.toast);
    // Without a handler nothing records the call, so there is nothing to compare.
    if (c.reply) {
      ASSERT_EQ(calls_.size(), 1u);
      EXPECT_EQ(calls_[0].method, "shareText");
      EXPECT_EQ(calls_[0].arguments, ChannelValue(ChannelMap{{"text", "https://b.test/p#x"}}));
    }
  }
}

TEST_F(LinkHandoffTest, AFailingShareReachesTheCaller) {
  auto channel = channelAnswering(ChannelReply::error("broken"));
  bool failed = false;
  // The coroutine holds its own shared_ptr copy, so the channel lives as long as the share does.
  // The exception is caught inside it, where co_await rethrows it.
  [](std::shared_ptr<MethodChannel> channel, bool& failed) -> QCoro::Task<> {
    try {
      co_await shareLink(channel, "x");
    } catch (const std::exception&) {
      failed = true;
    }
  }(channel, failed);
  EXPECT_TRUE(testing::spinUntil([&] { return failed; }));
}

TEST_F(LinkHandoffTest, OpeningWithoutABrowserSaysSo) {
  // A null channel is a valid argument here and ends in a toast, not in an exception.
  ASSERT_TRUE(finish(openInBrowser(nullptr, "https://b.test/p")));
  EXPECT_EQ(toast(), kNoBrowserText);
  ASSERT_TRUE(finish(openInBrowser(channelAnswering(ChannelReply::success(true)), "https://b.test/p")));
  EXPECT_EQ(toast(), "");
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].method, "openUrl");
}

TEST_F(LinkHandoffTest, CopyPutsTheAddressOnTheClipboard) {
  copyLink("https://b.test/p#k");
  EXPECT_EQ(toast(), kLinkCopiedText);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://b.test/p#k");
}

}  // namespace ombrel::link_handoff_test
