/*
 * Exercises the registry with both ends of a channel in one process, where a call is queued,
 * served by the handler on the event loop and answered through the loop again. Tests therefore
 * spin the loop until a reply or a recorded value shows up, then compare it. The cases cover the
 * forms of answer, copying of arguments, crossing threads, handler replacement, opening order and
 * the fate of calls when the registry is destroyed. Callbacks write into test locals by reference,
 * so these have to outlive the calls.
 */
#include "core/channel/channel_registry.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QThread>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/channel/method_channel.h"
#include "testing/src/spin_until.h"

namespace ombrel {
namespace {

using testing::spinUntil;

const std::string kName = channelName("test");

// Calls `method` from the app side and waits for the answer.
ChannelReply callHost(ChannelRegistry& registry, std::string method, ChannelValue arguments = {}) {
  std::optional<ChannelReply> reply;
  registry.send(ChannelSide::Host, kName, MethodCall{std::move(method), std::move(arguments)},
                [&](const ChannelReply& answer) { reply = answer; });
  // Even a ready handler must answer later, from the event loop, so that the callback does not run
  // inside send.
  EXPECT_FALSE(reply) << "answered inside the call";
  EXPECT_TRUE(spinUntil([&] { return reply.has_value(); }));
  // The fallback turns a missing answer into a failed comparison instead of a read of an empty
  // optional.
  return reply.value_or(ChannelReply::error("no answer"));
}

TEST(ChannelRegistry, AnswersWithValueErrorOrNotImplemented) {
  ChannelRegistry registry;
  EXPECT_EQ(callHost(registry, "anything"), ChannelReply::notImplemented());  // no handler yet

  MethodChannel host(registry, kName, ChannelSide::Host);
  host.setCallHandler([](const MethodCall& call, const ChannelResult& result) {
    if (call.method == "echo") return result.success(call.arguments);
    if (call.method == "fail") return result.error("refused", "12", ChannelMap{{"why", "no"}});
    // The exception does not escape into the event loop: it comes back as an error with code
    // "error" and what() as its message.
    if (call.method == "throw") throw std::runtime_error("broken");
    if (call.method == "twice") {
      // Only the first answer counts, so the caller sees 1 and the 2 is ignored.
      result.success(1);
      return result.success(2);
    }
    // When the handler returns, the last copy of the result goes; this counts as not implemented,
    // so the caller is not left waiting.
    if (call.method == "silent") return;  // dropped without an answer
    result.notImplemented();
  });

  EXPECT_EQ(callHost(registry, "echo", ChannelList{1, "two"}), ChannelReply::success(ChannelList{1, "two"}));
  EXPECT_EQ(callHost(registry, "fail"), ChannelReply::error("refused", "12", ChannelMap{{"why", "no"}}));
  EXPECT_EQ(callHost(registry, "throw"), ChannelReply::error("error", "broken"));
  EXPECT_EQ(callHost(registry, "twice"), ChannelReply::success(1));
  EXPECT_EQ(callHost(registry, "silent"), ChannelReply::notImplemented());
  EXPECT_EQ(callHost(registry, "other"), ChannelReply::notImplemented());
  // The host's handler does not serve the app's side of the same name.
  EXPECT_FALSE(registry.hasHandler(ChannelSide::App, kName));
}

TEST(ChannelRegistry, EachSideOwnsItsCopyOfTheArguments) {
  ChannelRegistry registry;
  MethodChannel host(registry, kName, ChannelSide::Host);
  ChannelValue received;
  host.setCallHandler([&](const MethodCall& call, const ChannelResult& result) {
    received = call.arguments;
    result.success();
  });
  ChannelMap arguments{{"path", "/a"}};
  MethodChannel app(registry, kName, ChannelSide::App);
  bool done = false;
  app.invokeMethod("take", arguments, [&](const ChannelReply&) { done = true; });
  // Runs before the event loop delivers the call, so a handler sharing the caller's map would see
  // /changed instead of /a.
  arguments["path"] = "/changed";
  ASSERT_TRUE(spinUntil([&] { return done; }));
  EXPECT_EQ(received, ChannelValue(ChannelMap{{"path", "/a"}}));
}

TEST(ChannelRegistry, CallsAndAnswersCrossToTheMainThread) {
  ChannelRegistry registry;
  MethodChannel host(registry, kName, ChannelSide::Host);
  QThread* handlerThread = nullptr;
  std::thread::id answerThread;
  host.setCallHandler([&](const MethodCall&, const ChannelResult& result) {
    handlerThread = QThread::currentThread();
    // Blocking work answers from a worker; the answer still arrives on the main thread.
    std::thread([result, &answerThread] {
      answerThread = std::this_thread::get_id();
      // Called on the worker, through a copy of the result that outlives the handler; answerThread
      // is written before it, so the main thread can read it once the reply is in.
      result.success("from worker");
    }).detach();
  });

  std::optional<ChannelReply> reply;
  QThread* replyThread = nullptr;
  std::thread sender([&] {
    registry.send(ChannelSide::Host, kName, MethodCall{"work", {}}, [&](const ChannelReply& answer) {
      replyThread = QThread::currentThread();
      reply = answer;
    });
  });
  // The join only proves that send returned: the handler needs this thread's event loop, which has
  // not run yet.
  sender.join();
  ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }));
  EXPECT_EQ(*reply, ChannelReply::success("from worker"));
  EXPECT_EQ(handlerThread, QThread::currentThread());
  EXPECT_EQ(replyThread, QThread::currentThread());
  EXPECT_NE(answerThread, std::this_thread::get_id());
}

TEST(ChannelRegistry, HostEventsReachTheAppHandler) {
  ChannelRegistry registry;
  MethodChannel app(registry, kName, ChannelSide::App);
  MethodChannel host(registry, kName, ChannelSide::Host);
  std::vector<std::string> seen;
  app.setCallHandler([&](const MethodCall& call, const ChannelResult& result) {
    // debugString puts text in quotes, which is why the expected entries contain them.
    seen.push_back(call.method + ":" + call.arguments.debugString());
    result.success();
  });
  host.invokeMethod("locked", "screen_locked");
  host.invokeMethod("locked", "will_sleep");
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"locked:\"screen_locked\"", "locked:\"will_sleep\""}));
}

TEST(ChannelRegistry, AHandlerLeavesWithItsChannelEnd) {
  ChannelRegistry registry;
  // Held by pointer so that the test can destroy this end midway, while others still exist.
  auto first = std::make_unique<MethodChannel>(registry, kName, ChannelSide::Host);
  first->setCallHandler([](const MethodCall&, const ChannelResult& result) { result.success("first"); });
  {
    MethodChannel gone(registry, kName, ChannelSide::Host);
    gone.setCallHandler([](const MethodCall&, const ChannelResult& result) { result.success("gone"); });
    EXPECT_EQ(callHost(registry, "who"), ChannelReply::success("gone"));
  }
  // The end that went took its handler; the first end's was replaced and is not restored.
  EXPECT_EQ(callHost(registry, "who"), ChannelReply::notImplemented());

  // Installing again gives the first end a fresh registration, which the later end then replaces
  // in turn.
  first->setCallHandler([](const MethodCall&, const ChannelResult& result) { result.success("again"); });
  MethodChannel later(registry, kName, ChannelSide::Host);
  later.setCallHandler([](const MethodCall&, const ChannelResult& result) { result.success("later"); });
  first.reset();  // no longer its handler: the later one stays
  EXPECT_EQ(callHost(registry, "who"), ChannelReply::success("later"));
  later.setCallHandler({});
  EXPECT_FALSE(registry.hasHandler(ChannelSide::Host, kName));
}

TEST(ChannelRegistry, RemembersTheOrderChannelsWereOpened) {
  ChannelRegistry registry;
  MethodChannel b(registry, channelName("b"), ChannelSide::Host);
  MethodChannel a(registry, channelName("a"), ChannelSide::Host);
  // Opening b a second time neither adds an entry nor moves the existing one behind a.
  MethodChannel again(registry, channelName("b"), ChannelSide::Host);
  MethodChannel app(registry, channelName("c"), ChannelSide::App);
  EXPECT_EQ(registry.opened(ChannelSide::Host),
            (std::vector<std::string>{"com.qorv_apps.ombrel/b", "com.qorv_apps.ombrel/a"}));
  EXPECT_EQ(registry.opened(ChannelSide::App), (std::vector<std::string>{"com.qorv_apps.ombrel/c"}));
}

TEST(ChannelRegistry, AnswerAfterTheRegistryWentIsDropped) {
  std::optional<ChannelResult> kept;
  bool answered = false;
  {
    ChannelRegistry registry;
    MethodChannel host(registry, kName, ChannelSide::Host);
    // The copy outlives the handler, the channel end and the registry, and leaves the call
    // unanswered until after the scope.
    host.setCallHandler([&](const MethodCall&, const ChannelResult& result) { kept = result; });
    registry.send(ChannelSide::Host, kName, MethodCall{"later", {}},
                  [&](const ChannelReply&) { answered = true; });
    ASSERT_TRUE(spinUntil([&] { return kept.has_value(); }));
  }
  kept->success();
  kept.reset();
  // Gives a wrongly posted answer the chance to run before the check.
  QCoreApplication::processEvents();
  EXPECT_FALSE(answered);
}

// Asks the host and keeps the answer; nothing else of the caller is touched once it resumes.
QCoro::Task<> askHost(ChannelRegistry& registry, std::string channel, std::optional<ChannelReply>* out) {
  *out = co_await ChannelReplyAwaiter(registry, ChannelSide::Host, std::move(channel), MethodCall{"ask", {}});
}

TEST(ChannelRegistry, WhatIsQueuedWhenItGoesIsDeliveredSoNoCallerWaitsForever) {
  // Declared outside the scope because the coroutines write here while the registry is being
  // destroyed.
  std::optional<ChannelReply> served;
  std::optional<ChannelReply> unserved;
  {
    ChannelRegistry registry;
    // Installed on the registry itself, so that it is still there while the registry goes.
    registry.setHandler(ChannelSide::Host, kName,
                        [](const MethodCall&, const ChannelResult& result) { result.success(7); });
    // The returned tasks are discarded; the coroutines stay suspended until their answer arrives.
    // No event loop pass happens in this scope, so both calls are still queued when the registry
    // goes.
    askHost(registry, kName, &served);
    askHost(registry, channelName("nobody"), &unserved);
    EXPECT_FALSE(served || unserved) << "answered inside the call";
  }
  // The served call's answer was posted while the queue was delivered, and came too.
  EXPECT_EQ(served, ChannelReply::success(7));
  EXPECT_EQ(unserved, ChannelReply::notImplemented());
}

QCoro::Task<ChannelReply> askTwice(const MethodChannel& app) {
  // No arguments means null, which the host below reads as 0 and answers with 1; sending that 1
  // back yields 2.
  ChannelReply first = co_await app.call("count");
  ChannelReply second = co_await app.call("count", first.value());
  co_return second;
}

TEST(MethodChannel, AnswersCanBeAwaited) {
  ChannelRegistry registry;
  MethodChannel host(registry, kName, ChannelSide::Host);
  host.setCallHandler([](const MethodCall& call, const ChannelResult& result) {
    result.success(call.arguments.toInt().value_or(0) + 1);
  });
  MethodChannel app(registry, kName, ChannelSide::App);
  // The task holds app by reference, so app has to live until the second answer is in.
  auto task = askTwice(app);
  std::optional<ChannelReply> reply;
  task.then([&](ChannelReply answer) { reply = answer; });
  ASSERT_TRUE(spinUntil([&] { return reply.has_value(); }));
  EXPECT_EQ(*reply, ChannelReply::success(2));
}

}  // namespace
}  // namespace ombrel
