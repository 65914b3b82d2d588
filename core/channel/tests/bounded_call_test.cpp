// Calls with a bound on the wait, against a side that answers, one that lacks the channel and one that
// keeps every call and never answers; the time is a fake clock's.
#include "core/channel/bounded_call.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <optional>
#include <vector>

#include "core/channel/method_channel.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using std::chrono::seconds;
using testing::spinUntil;

const std::string kBounded = channelName("bounded");

// A registry, a fake clock and a host end wired together, with replies collected in arrival order.
// host is declared after registry, so it is destroyed first and can still remove its handler from
// it.
struct BoundedRig {
  ChannelRegistry registry;
  testing::FakeUiTimers timers;
  MethodChannel host{registry, kBounded, ChannelSide::Host};
  // The calls a silent host keeps without answering.
  std::vector<ChannelResult> kept;

  BoundedRig() {
    host.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      if (call.method == "echo") return result.success(call.arguments);
      if (call.method == "refuse") return result.error("refused");
      // Keeping a copy of the result holds the call open; if the last copy were dropped, the
      // caller would get not implemented.
      if (call.method == "silent") return kept.push_back(result);
      result.notImplemented();
    });
  }
  std::vector<ChannelReply> replies;
  void send(std::string method, seconds within = seconds(15)) {
    sendWithin(
        registry, ChannelSide::Host, kBounded, MethodCall{std::move(method), {}}, within,
        [this](const ChannelReply& reply) { replies.push_back(reply); }, timers);
  }
  // Runs the event loop a few times, because a call and its answer are posted separately and one
  // pass may not deliver both.
  void settle() {
    for (int round = 0; round < 4; ++round)
      QCoreApplication::processEvents();
  }
};

TEST(SendWithin, AnAnswerInTimeArrivesOnceAndStopsTheTimer) {
  BoundedRig rig;
  rig.send("echo");
  rig.send("refuse");
  rig.send("unknown");
  ASSERT_TRUE(spinUntil([&] { return rig.replies.size() == 3; }));
  // send passes null arguments, so the echoed value equals a success without a value.
  EXPECT_EQ(rig.replies[0], ChannelReply::success());
  EXPECT_EQ(rig.replies[1], ChannelReply::error("refused"));
  EXPECT_EQ(rig.replies[2], ChannelReply::notImplemented());
  EXPECT_EQ(rig.timers.pending(), 0u);
  // Well past the 15-second default bound: a timer left running would add a fourth reply here.
  rig.timers.advance(seconds(60));
  rig.settle();
  EXPECT_EQ(rig.replies.size(), 3u);
  EXPECT_EQ(replyFailureType(rig.replies[0]), "");
  EXPECT_EQ(replyFailureType(rig.replies[1]), "ChannelError");
  EXPECT_EQ(replyFailureType(rig.replies[2]), "MissingHostHandler");
}

TEST(SendWithin, ASideThatNeverAnswersCostsTheBoundAndALateAnswerIsDropped) {
  BoundedRig rig;
  rig.send("silent", seconds(10));
  rig.send("silent", seconds(15));
  // Both calls must have reached the host first, so that the timeouts below hit calls that are
  // held, not calls still queued.
  ASSERT_TRUE(spinUntil([&] { return rig.kept.size() == 2; }));
  rig.timers.advance(seconds(9));
  rig.settle();
  EXPECT_TRUE(rig.replies.empty());
  // Ten seconds in total: the first bound is reached, the second has five to go. The reply is
  // there without settling, as advance fires the timer itself.
  rig.timers.advance(seconds(1));
  ASSERT_EQ(rig.replies.size(), 1u);
  EXPECT_TRUE(isTimeout(rig.replies[0]));
  EXPECT_EQ(replyFailureType(rig.replies[0]), "Timeout");
  rig.timers.advance(seconds(5));
  ASSERT_EQ(rig.replies.size(), 2u);
  EXPECT_TRUE(isTimeout(rig.replies[1]));

  // The host answers after all: nobody waits any more.
  rig.kept[0].success("late");
  // Dropping the second result would normally produce a not implemented answer; like the late
  // success, it must not reach the caller.
  rig.kept.clear();
  rig.settle();
  EXPECT_EQ(rig.replies.size(), 2u);
}

// Built outside the coroutine: GCC 12 mis-builds temporaries of a co_await expression in a coroutine's frame.
BoundedReplyAwaiter boundedCall(BoundedRig& rig, std::string method) {
  return BoundedReplyAwaiter(rig.registry, ChannelSide::Host, kBounded, MethodCall{std::move(method), {}},
                             seconds(15), rig.timers);
}

QCoro::Task<ChannelReply> askBounded(BoundedRig& rig, std::string method) {
  ChannelReply reply = co_await boundedCall(rig, std::move(method));
  co_return reply;
}

TEST(BoundedReplyAwaiter, ACoroutineGoesOnWithTheAnswerOrTheTimeout) {
  BoundedRig rig;
  std::optional<ChannelReply> answered;
  auto echo = askBounded(rig, "echo");
  echo.then([&](ChannelReply reply) { answered = reply; });
  ASSERT_TRUE(spinUntil([&] { return answered.has_value(); }));
  EXPECT_EQ(*answered, ChannelReply::success());

  answered.reset();
  auto silent = askBounded(rig, "silent");
  silent.then([&](ChannelReply reply) { answered = reply; });
  // The host holding the call shows that it arrived, so the missing answer below is due to silence
  // and not to delay.
  ASSERT_TRUE(spinUntil([&] { return rig.kept.size() == 1; }));
  EXPECT_FALSE(answered);
  rig.timers.advance(seconds(15));
  ASSERT_TRUE(spinUntil([&] { return answered.has_value(); }));
  EXPECT_TRUE(isTimeout(*answered));
}

}  // namespace
}  // namespace ombrel
