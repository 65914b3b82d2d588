/*
 * Pins down how the provider container builds, caches, rebuilds and disposes values. Providers are
 * descriptions that hold no value; a container creates an element for one when it is first read or
 * listened to, and watching inside a build records the dependency that later triggers a rebuild.
 * Tests drive this by changing a notifier or invalidating a provider, then compare logs of builds,
 * disposals and notifications. Disposal waits for a collection, which a test either calls itself
 * or lets the event loop run, so the order of these steps matters.
 */
#include "core/container/provider_container.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <string>
#include <vector>

namespace ombrel {
namespace {

// The smallest source of change: it starts at 0 and each increment publishes a new state.
class Counter : public Notifier<int> {
 public:
  int build(Ref&) override { return 0; }
  void increment() { setState(state() + 1); }
};

// Shared by several tests without leaking between them, because the count lives in the container
// and each test makes its own.
const NotifierProvider<Counter> counterProvider("counterProvider", Lifetime::keep);

TEST(ProviderContainer, CreatesLazilyAndRebuildsWatchersAfterDisposalHooks) {
  std::vector<std::string> events;
  Provider<int> doubled("doubled", [&](Ref& ref) {
    int value = ref.watch(counterProvider) * 2;
    events.push_back("build " + std::to_string(value));
    // The value is captured by copy, so the hook reports the value of the build it belongs to, not
    // that of the one replacing it.
    ref.onDispose([&events, value] { events.push_back("dispose " + std::to_string(value)); });
    return value;
  });
  ProviderContainer container;
  EXPECT_FALSE(container.exists(doubled));
  std::vector<int> seen;
  auto subscription = container.listen(doubled, [&](int value) { seen.push_back(value); });
  // Listening is what triggers the build. The listener itself is not told the initial value, which
  // is why the list of seen values later holds 2 alone.
  EXPECT_EQ(events, (std::vector<std::string>{"build 0"}));
  container.notifier(counterProvider).increment();
  // The old build's hook runs before the new build, so resources tied to the old value are gone by
  // the time the new one is made.
  EXPECT_EQ(events, (std::vector<std::string>{"build 0", "dispose 0", "build 2"}));
  EXPECT_EQ(seen, std::vector<int>{2});
  EXPECT_EQ(container.read(doubled), 2);
}

TEST(ProviderContainer, DisposesUnwatchedProvidersButKeepsKeptOnes) {
  int disposed = 0;
  Provider<int> shortLived("shortLived", [&](Ref& ref) {
    ref.onDispose([&] { ++disposed; });
    return ref.watch(counterProvider);
  });
  ProviderContainer container;
  {
    auto subscription = container.listen(shortLived, [](int) {});
    // A collection while the subscription is open must leave the provider alone; the same call
    // after the scope has closed it removes it.
    container.collect();
    EXPECT_TRUE(container.exists(shortLived));
  }
  container.collect();
  EXPECT_FALSE(container.exists(shortLived));
  EXPECT_EQ(disposed, 1);
  EXPECT_TRUE(container.exists(counterProvider));  // kept, though nothing watches it now
  // A plain read creates it and lets it go after the current step of the event loop.
  EXPECT_EQ(container.read(shortLived), 0);
  EXPECT_TRUE(container.exists(shortLived));
  // The read left a collection pending on the event loop; until this call the value stays, so
  // several reads in one step can share it.
  QCoreApplication::processEvents();
  EXPECT_FALSE(container.exists(shortLived));
}

class Lingering : public Notifier<int> {
 public:
  int build(Ref& ref) override {
    ref.onDispose([this] { ++*disposed; });
    return 1;
  }
  // Set by the factory before the first build. It points at the test's counter, which outlives the
  // container because it is declared earlier.
  int* disposed = nullptr;
};

TEST(ProviderContainer, ALingeringProviderOutlivesItsLastListenerByItsWait) {
  int disposed = 0;
  // A duration in place of a lifetime asks for a wait between the last listener's leaving and the
  // disposal.
  const NotifierProvider<Lingering> lingering(
      "lingering",
      [&] {
        auto notifier = std::make_unique<Lingering>();
        notifier->disposed = &disposed;
        return notifier;
      },
      std::chrono::milliseconds(300'000));
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> waits;
  ProviderContainer container;
  // Replaces real timers: the container's waits are stored with their end callbacks, so the test
  // decides when each one runs out.
  container.setLingerTimer([&](std::chrono::milliseconds wait, std::function<void()> end) {
    waits.emplace_back(wait, std::move(end));
  });
  auto listenAndLeave = [&] {
    auto subscription = container.listen(lingering, [](int) {});
    subscription.close();
    container.collect();
  };
  listenAndLeave();
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0].first, std::chrono::milliseconds(300'000));
  EXPECT_TRUE(container.exists(lingering));
  // A listener that came and went meanwhile started a wait of its own: the first one ends without effect.
  listenAndLeave();
  // Two waits are stored by now. Ending the older one must not dispose, or the provider would go
  // sooner than a full wait after its latest listener.
  waits[0].second();
  EXPECT_TRUE(container.exists(lingering));
  // Watched again when the wait ends: it stays.
  auto back = container.listen(lingering, [](int) {});
  waits[1].second();
  EXPECT_TRUE(container.exists(lingering));
  EXPECT_EQ(disposed, 0);
  back.close();
  container.collect();
  // Leaving for the third time started a third wait; ending it with nobody listening is the case
  // that does dispose.
  ASSERT_EQ(waits.size(), 3u);
  waits[2].second();
  EXPECT_FALSE(container.exists(lingering));
  EXPECT_EQ(disposed, 1);
  // Built afresh afterwards; a wait that outlives its provider does nothing.
  listenAndLeave();
  container.invalidate(lingering);
  // The invalidation ran the second build's disposal hook at once, without its stored wait having
  // been ended.
  EXPECT_EQ(disposed, 2);
}

TEST(ProviderContainer, OverridesReplaceProvidersAtTheRoot) {
  // A placeholder that throws until a container overrides it, so forgetting the override shows up
  // at the first read.
  const Provider<std::string> folder(
      "folder", [](Ref&) -> std::string { throw StateError("folder is overridden in main()"); },
      Lifetime::keep);
  Provider<size_t> length("length", [&](Ref& ref) { return ref.watch(folder).size(); });
  ProviderContainer plain;
  try {
    plain.read(length);
    FAIL();
  } catch (const ProviderException& error) {
    // The watcher's error wraps the watched provider's own error.
    EXPECT_EQ(error.provider(), "folder");
    // The unwrapping needs the exception in flight, so it has to happen inside the handler. What
    // remains is the placeholder's own StateError.
    EXPECT_THROW(std::rethrow_exception(unwrapProviderError(std::current_exception())), StateError);
  }
  // The dependent provider is not overridden, yet it sees the replacement through its watch:
  // "/data" has 5 characters.
  ProviderContainer overridden({folder.overrideWithValue("/data")});
  EXPECT_EQ(overridden.read(length), 5u);
}

TEST(ProviderContainer, FamiliesKeepOneProviderPerId) {
  int builds = 0;
  ProviderFamily<std::string, std::string> greeting("greeting", [&](Ref&, const std::string& id) {
    ++builds;
    return "hello " + id;
  });
  ProviderContainer container;
  auto a = container.listen(greeting("a"), [](const std::string&) {});
  auto b = container.listen(greeting("b"), [](const std::string&) {});
  // Each call of the family makes a provider anew, yet equal ids must lead to the same element.
  // The build count staying at 2 after these reads proves it.
  EXPECT_EQ(container.read(greeting("a")), "hello a");
  EXPECT_EQ(container.read(greeting("b")), "hello b");
  EXPECT_EQ(builds, 2);
  a.close();
  container.collect();
  EXPECT_FALSE(container.exists(greeting("a")));
  EXPECT_TRUE(container.exists(greeting("b")));
}

TEST(ProviderContainer, AFailedRebuildKeepsThePreviousValue) {
  const NotifierProvider<Counter> input("input");
  Provider<int> checked("checked", [&](Ref& ref) {
    int value = ref.watch(input);
    // Fails for the value 1 alone, so the two increments below take it through a failure and out
    // again at 2.
    if (value == 1) throw std::runtime_error("odd");
    return value;
  });
  ProviderContainer container;
  std::vector<std::string> seen;
  // The flag asks for the current value at once, which puts "0" at the head of the log. The second
  // callback receives failures.
  auto subscription = container.listen(
      checked, [&](int value) { seen.push_back(std::to_string(value)); }, true,
      [&](std::exception_ptr) { seen.push_back("error"); });
  container.notifier(input).increment();
  auto& element = container.elementOf(checked);
  EXPECT_TRUE(element.error());
  ASSERT_TRUE(element.previous());
  // The element holds the error and the last good value side by side, so a reader can go on
  // showing 0 while the failure lasts.
  EXPECT_EQ(*element.previous(), 0);
  container.notifier(input).increment();
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "error", "2"}));
}

TEST(ProviderContainer, FutureProvidersGiveTheirValueThroughAFuture) {
  const FutureProvider<int> answer("answer", [](Ref&) -> QCoro::Task<int> { co_return 42; });
  ProviderContainer container;
  auto future = container.future(answer);
  // The coroutine has no suspension point, so it is finished before the future is handed out and
  // no event loop is needed.
  ASSERT_TRUE(future.isDone());
  EXPECT_EQ(future.result(), 42);
  EXPECT_EQ(container.read(answer).value(), 42);
  const FutureProvider<int> failing("failing", [](Ref&) -> QCoro::Task<int> {
    throw std::runtime_error("no");
    // Never reached, but it makes the lambda a coroutine: the exception then ends up in the task
    // instead of escaping from the call.
    co_return 0;
  });
  EXPECT_TRUE(container.read(failing).hasError());
}

// A subscription that builds a future provider whose value is already there (its work ended before the
// build awaited it) hears that value once, as it would have had the value come a moment later.
TEST(ProviderContainer, AListenerHearsAFutureThatSettledWhileItsSubscriptionBuiltIt) {
  const FutureProvider<int> ready("ready", [](Ref&) -> QCoro::Task<int> { co_return 42; });
  const FutureProvider<int> refusing("refusing", [](Ref&) -> QCoro::Task<int> {
    throw std::runtime_error("no");
    co_return 0;
  });
  const Provider<int> plain("plain", [](Ref&) { return 7; });
  ProviderContainer container;
  std::vector<std::string> heard;
  auto onValue = [&](const AsyncValue<int>& value) {
    heard.push_back(value.hasError() ? "error" : std::to_string(value.value().value_or(-1)));
  };
  // Both callbacks log the same word for a failure, so the single "error" expected below means it
  // is reported through one of them, not both.
  auto onError = [&](std::exception_ptr) { heard.push_back("error"); };
  auto first = container.listen(ready, onValue, false, onError);
  auto second = container.listen(ready, onValue, false, onError);  // built already: nothing new to hear
  auto failed = container.listen(refusing, onValue, false, onError);
  auto sync = container.listen(plain, [&](int value) { heard.push_back("plain " + std::to_string(value)); });
  // The plain provider adds nothing: a synchronous value is there when the subscription returns,
  // so it is not news to the listener.
  EXPECT_EQ(heard, (std::vector<std::string>{"42", "error"}));
}

// A notifier whose build hears a source at once (a listener that fires immediately): what it publishes
// meanwhile is the build's result, and its state reads what it published so far.
class Follower : public Notifier<std::string> {
 public:
  std::string build(Ref& ref) override {
    // Taken before anything is published, so it shows the state a rebuild inherits, or "none" on
    // the first build.
    seenAtStart = hasState() ? state() : "none";
    ref.listen(
        counterProvider,
        [this](int value) {
          // With a seed the value 0 gives "seed" and then "seed+0". Without one it is appended to
          // the state at hand, or to "?" when there is none.
          if (seed) setState("seed");
          if (publishing) setState((hasState() ? state() : std::string("?")) + "+" + std::to_string(value));
        },
        true);
    // Comes after the listener has fired, so the build fails with a state already published.
    if (failAfter) throw std::runtime_error("broken");
    return "returned";
  }
  bool seed = false;
  bool publishing = true;
  bool failAfter = false;
  std::string seenAtStart;
};

TEST(ProviderContainer, WhatANotifierPublishesWhileItBuildsIsItsResult) {
  struct Case {
    const char* name;
    bool seed;
    bool publishing;
    std::string first;
  };
  const Case cases[] = {
      {"publishes onto the state it published first", true, true, "seed+0"},
      {"publishes before any state was there", false, true, "?+0"},
      {"publishes nothing: the value built stands", false, false, "returned"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NotifierProvider<Follower> follower(
        "follower",
        [&] {
          auto made = std::make_unique<Follower>();
          made->seed = c.seed;
          made->publishing = c.publishing;
          return made;
        },
        Lifetime::autoDispose);
    ProviderContainer container;
    std::vector<std::string> heard;
    auto subscription = container.listen(follower, [&](const std::string& value) { heard.push_back(value); });
    // The immediate listener published during the build, so its state wins over "returned", which
    // stands where nothing was published.
    EXPECT_EQ(container.read(follower), c.first);
    EXPECT_EQ(container.notifier(follower).seenAtStart, "none");
    // A rebuild starts from the state before it and its listeners hear its result once.
    container.invalidate(follower);
    EXPECT_EQ(container.notifier(follower).seenAtStart, c.first);
    // The seed overwrites the inherited state, so the rebuild gives "seed+0" again. Without it the
    // rebuild appends to what was there: "?+0" becomes "?+0+0".
    const std::string second = c.publishing ? (c.seed ? "seed+0" : c.first + "+0") : "returned";
    EXPECT_EQ(container.read(follower), second);
    // In two of the three cases the rebuild ends with the same text as before, and the listener
    // still hears it once. The intermediate "seed" is not heard.
    EXPECT_EQ(heard, std::vector<std::string>{second});
  }
}

TEST(ProviderContainer, AStateReadBeforeTheFirstBuildGaveOneIsAnError) {
  class Early : public Notifier<int> {
   public:
    int build(Ref&) override { return state() + 1; }
  };
  const NotifierProvider<Early> early("early");
  ProviderContainer container;
  auto& element = container.elementOf(early);
  // Runs the build without throwing: the failure is stored in the element and comes out when it is
  // asked to rethrow.
  element.ensureFresh();
  ASSERT_TRUE(element.error());
  EXPECT_THROW(element.rethrowIfFailed(), StateError);
  EXPECT_FALSE(container.notifier(early).hasState());
  EXPECT_THROW((void)container.notifier(early).state(), StateError);
}

TEST(ProviderContainer, ABuildThatFailsAfterPublishingKeepsTheStateBeforeIt) {
  // Looks into the notifier that the container owns; valid as long as the container keeps it. The
  // flag set through it reaches the rebuild because the same object is built again.
  Follower* made = nullptr;
  const NotifierProvider<Follower> follower(
      "follower",
      [&] {
        auto notifier = std::make_unique<Follower>();
        made = notifier.get();
        return notifier;
      },
      Lifetime::autoDispose);
  ProviderContainer container;
  std::vector<std::string> heard;
  auto subscription = container.listen(
      follower, [&](const std::string& value) { heard.push_back(value); }, false,
      [&](std::exception_ptr) { heard.push_back("error"); });
  ASSERT_EQ(container.read(follower), "?+0");
  made->failAfter = true;
  container.invalidate(follower);
  EXPECT_TRUE(container.elementOf(follower).error());
  // The rebuild had already moved the state on to "?+0+0" when it threw; that is rolled back, and
  // the listener hears the error alone.
  EXPECT_EQ(made->state(), "?+0");
  EXPECT_EQ(heard, std::vector<std::string>{"error"});
  // The first build failing: nothing was ever published.
  ProviderContainer fresh;
  const NotifierProvider<Follower> failing(
      "failing",
      [] {
        auto notifier = std::make_unique<Follower>();
        notifier->failAfter = true;
        return notifier;
      },
      Lifetime::autoDispose);
  EXPECT_THROW(fresh.read(failing), std::runtime_error);
  // The state set inside the failed build does not survive it, so the notifier is as empty as
  // before.
  EXPECT_FALSE(fresh.notifier(failing).hasState());
}

// Those that watch a notifier hear what its rebuild published once the rebuild ends, never a state
// that the build's return replaces.
TEST(ProviderContainer, WatchersOfANotifierHearItsRebuildOnceWithWhatItPublished) {
  const NotifierProvider<Follower> follower(
      "follower", [] { return std::make_unique<Follower>(); }, Lifetime::autoDispose);
  std::vector<std::string> built;
  Provider<std::string> shown("shown", [&](Ref& ref) {
    built.push_back(ref.watch(follower));
    return built.back();
  });
  ProviderContainer container;
  auto subscription = container.listen(shown, [](const std::string&) {});
  container.notifier(counterProvider).increment();  // the follower hears it outside its build
  container.invalidate(follower);
  // The count of 1 is appended twice: once when the follower hears the increment, once when its
  // rebuild listens again and hears the current count. "returned" does not appear, so watchers are
  // not shown a state that is about to be replaced.
  EXPECT_EQ(built, (std::vector<std::string>{"?+0", "?+0+1", "?+0+1+1"}));
}

// An asynchronous notifier that publishes before its build's coroutine ends keeps what it published.
TEST(ProviderContainer, AnAsyncNotifierKeepsWhatItPublishedWhileItsBuildRan) {
  class Loader : public AsyncNotifier<int> {
   public:
    QCoro::Task<int> build(Ref&) override {
      // Publishes before any suspension, so the value is in place by the time the coroutine
      // returns 1 or throws.
      setData(5);
      if (fail) throw std::runtime_error("late");
      co_return 1;
    }
    bool fail = false;
  };
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failing" : "giving a value");
    const AsyncNotifierProvider<Loader> loader(
        "loader",
        [fail] {
          auto made = std::make_unique<Loader>();
          made->fail = fail;
          return made;
        },
        Lifetime::autoDispose);
    ProviderContainer container;
    std::vector<std::string> heard;
    auto subscription = container.listen(loader, [&](const AsyncValue<int>& value) {
      heard.push_back((value.hasError() ? "error " : "") + std::to_string(value.value().value_or(-1)));
    });
    // Heard although no immediate call was asked for, since the build settled during the
    // subscription. A failure keeps the published 5 next to the error.
    EXPECT_EQ(heard, std::vector<std::string>{fail ? "error 5" : "5"});
    EXPECT_EQ(container.read(loader).value(), 5);
    EXPECT_EQ(container.read(loader).hasError(), fail);
    auto future = container.future(loader);
    ASSERT_TRUE(future.isDone());
    // The future too gives 5 in both cases: the published value completes it, even if the build
    // then fails.
    EXPECT_EQ(future.result(), 5);
  }
}

// Published while the build waits, a value comes before the build's own, which replaces it.
TEST(ProviderContainer, AnAsyncNotifiersBuildThatEndsAfterAPublishGivesTheStateAfterIt) {
  class Waiting : public AsyncNotifier<int> {
   public:
    QCoro::Task<int> build(Ref&) override {
      // Holds the build open until the test completes the gate, which leaves room to publish from
      // outside in between.
      co_await gate;
      co_return 1;
    }
    void publish(int value) { setData(value); }
    SharedFuture<bool> gate;
  };
  // Filled in when the listen call below makes the notifier; it must not be used before that.
  Waiting* made = nullptr;
  const AsyncNotifierProvider<Waiting> waiting(
      "waiting",
      [&] {
        auto notifier = std::make_unique<Waiting>();
        made = notifier.get();
        return notifier;
      },
      Lifetime::autoDispose);
  ProviderContainer container;
  std::vector<int> heard;
  auto subscription = container.listen(
      waiting, [&](const AsyncValue<int>& value) { heard.push_back(value.value().value_or(-1)); });
  made->publish(5);
  made->gate.complete(true);
  // Checked without running the event loop: completing the gate resumes the build, and its result
  // is delivered, before that call returns.
  EXPECT_EQ(heard, (std::vector<int>{5, 1}));
  EXPECT_EQ(container.read(waiting).value(), 1);
}

TEST(ProviderContainer, DependencyCyclesAreRefused) {
  // The provider reaches itself through a pointer that is set after construction. That is early
  // enough, since the lambda first runs at the read.
  const Provider<int>* self = nullptr;
  Provider<int> loop("loop", [&](Ref& ref) { return ref.watch(*self) + 1; });
  self = &loop;
  ProviderContainer container;
  // The container has to notice that the element is already being built; otherwise the watch would
  // recurse without end.
  EXPECT_THROW(container.read(loop), StateError);
}

}  // namespace
}  // namespace ombrel
