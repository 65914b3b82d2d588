/*
 * Runs the thumbnail providers in real containers over a fake media fetcher and a temporary cache
 * folder, and checks what watchers receive, how often the fetcher is asked and what reaches the
 * disk. Values and disk copies come from other threads, so the tests spin until they are there.
 * The fake is keyed by file id and kind, as in "a:small", and records its fetches and releases.
 * Tests that need their own limit, quarter turns or waiting list build a second container; the
 * last two read through ProviderThumbSource.
 */
#include "features/library/providers/thumb_providers.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "core/async/worker.h"
#include "features/library/providers/provider_thumb_source.h"
#include "features/library/providers/tests/fake_media_fetcher.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

using library::ThumbBytes;
using testing::FakeMediaFetcher;
using testing::spinUntil;

// Destroyed after the container, before the folder: the disk copies the container left to the blocking
// pool are written before the folder goes.
struct PoolDrain {
  // After 60 seconds with work still running waitForDone gives false, which fails the test rather
  // than hanging it.
  ~PoolDrain() { EXPECT_TRUE(blockingPool().waitForDone(60'000)); }
};

class ThumbProvidersTest : public ::testing::Test {
 protected:
  // The order of these members matters: they are destroyed from the last to the first, so
  // container, fetcher, drain, folder.
  testing::TempDir folder;
  PoolDrain drain;
  std::shared_ptr<FakeMediaFetcher> fetcher = std::make_shared<FakeMediaFetcher>();
  ProviderContainer container{{
      cacheDirectoryProvider.overrideWithValue(folder.path()),
      mediaFetcherProvider.overrideWithValue(fetcher),
  }};
  // The value once the member has settled.
  AsyncValue<ThumbBytes> settled(const FutureProvider<ThumbBytes>& provider) {
    // A value and an error both end the wait. On a timeout the expectation fails and the value
    // returned is still loading.
    EXPECT_TRUE(spinUntil([&] { return !container.read(provider).isLoading(); }));
    return container.read(provider);
  }
};

TEST_F(ThumbProvidersTest, TwoWatchersShareOneFetchAndTheBytesAreCached) {
  fetcher->thumbs["a:small"] = Bytes{1, 2, 3};
  std::vector<ThumbBytes> seen;
  auto onValue = [&](const AsyncValue<ThumbBytes>& value) {
    // States without data are passed over, so the count below is of answers alone.
    if (value.hasData()) seen.push_back(*value.value());
  };
  auto first = container.listen(smallThumbProvider("a"), onValue, true);
  auto second = container.listen(smallThumbProvider("a"), onValue, true);
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(fetcher->fetches, 1);
  // ThumbBytes is a shared pointer: this compares addresses, so two equal copies would fail. The
  // next check compares the bytes.
  EXPECT_EQ(seen[0], seen[1]) << "one shared answer";
  EXPECT_EQ(*seen[0], (Bytes{1, 2, 3}));

  auto cache = container.read(thumbCacheProvider);
  // The disk copy is written on the blocking pool without the member waiting for it, so the file
  // may appear after the value.
  ASSERT_TRUE(spinUntil([&] { return std::filesystem::exists(cache->fileFor("a", ThumbKind::small)); }));
  EXPECT_EQ(cache->thumbsFolder(), folder.path() / "thumbs");

  // A later member reads the cache and asks the fetcher nothing.
  first.close();
  // Both watchers must be gone and the container collected, or the next read would be answered by
  // the living member and never reach the cache.
  second.close();
  container.collect();
  EXPECT_EQ(*settled(smallThumbProvider("a")).value().value(), (Bytes{1, 2, 3}));
  EXPECT_EQ(fetcher->fetches, 1);
}

TEST_F(ThumbProvidersTest, TheFetcherHearsOnceWhenTheLastWatcherGoes) {
  fetcher->thumbs["a:large"] = Bytes{9};
  auto first = container.listen(largeThumbProvider("a"), [](const AsyncValue<ThumbBytes>&) {});
  auto second = container.listen(largeThumbProvider("a"), [](const AsyncValue<ThumbBytes>&) {});
  // Settled first, so the releases checked below come from a member that has finished loading.
  settled(largeThumbProvider("a"));
  first.close();
  container.collect();
  // One watcher is left, so the collect must not dispose the member.
  EXPECT_TRUE(fetcher->released.empty());
  second.close();
  container.collect();
  EXPECT_EQ(fetcher->released, std::vector<std::string>{"a:large"});
}

TEST_F(ThumbProvidersTest, NoThumbnailYieldsNoneAndCachesNothing) {
  auto watching = container.listen(smallThumbProvider("none"), [](const AsyncValue<ThumbBytes>&) {});
  auto value = settled(smallThumbProvider("none"));
  ASSERT_TRUE(value.hasData());
  // The member succeeds with a null pointer: having no thumbnail is data here, not an error.
  EXPECT_EQ(*value.value(), nullptr);
  auto cache = container.read(thumbCacheProvider);
  EXPECT_FALSE(cache->holds("none", ThumbKind::small));
  EXPECT_FALSE(std::filesystem::exists(cache->fileFor("none", ThumbKind::small)));
}

TEST_F(ThumbProvidersTest, AFetcherErrorIsTheMembersErrorAndAskedAgainOnlyWhenMadeAgain) {
  fetcher->failing = true;
  // The watch keeps the member alive between the reads below; without it a later read could make a
  // new one and hide the kept error.
  auto watching = container.listen(smallThumbProvider("a"), [](const AsyncValue<ThumbBytes>&) {});
  auto value = settled(smallThumbProvider("a"));
  ASSERT_TRUE(value.hasError());
  EXPECT_FALSE(container.read(thumbCacheProvider)->holds("a", ThumbKind::small));

  fetcher->failing = false;
  fetcher->thumbs["a:small"] = Bytes{4};
  EXPECT_TRUE(settled(smallThumbProvider("a")).hasError()) << "the failed answer stays while watched";
  container.invalidate(smallThumbProvider("a"));
  EXPECT_EQ(*settled(smallThumbProvider("a")).value().value(), Bytes{4});
  // One failed fetch and one after the invalidate; the read in between added none.
  EXPECT_EQ(fetcher->fetches, 2);
}

TEST(ThumbProvidersUnwired, WithoutAMediaFetcherTheMemberFails) {
  testing::TempDir folder;
  ProviderContainer container{{cacheDirectoryProvider.overrideWithValue(folder.path())}};
  auto watching = container.listen(smallThumbProvider("a"), [](const AsyncValue<ThumbBytes>&) {});
  // No spinning is needed: the fetcher is taken while the member is built, before any work goes to
  // another thread, so the error is there at the first read.
  EXPECT_TRUE(container.read(smallThumbProvider("a")).hasError());
}

TEST_F(ThumbProvidersTest, ANewLimitKeepsTheCacheAndEvictsToIt) {
  class Limit final : public Notifier<int64_t> {
   public:
    int64_t build(Ref&) override { return 1'000'000; }
    void set(int64_t value) { setState(value); }
  };
  // The limit comes from the settings in the app; a notifier stands in for them here.
  static const NotifierProvider<Limit> limit("testLimitProvider");
  ProviderContainer limited{{
      cacheDirectoryProvider.overrideWithValue(folder.path()),
      cacheLimitProvider.overrideWith([](Ref& ref) { return ref.watch(limit); }),
  }};
  auto cache = limited.read(thumbCacheProvider);
  // The two entries make 1200 bytes, well within the first limit of 1,000,000 but over the 1000
  // set next.
  cache->put("a", ThumbKind::small, Bytes(600, 1));
  cache->put("b", ThumbKind::small, Bytes(600, 2));
  limited.notifier(limit).set(1000);
  // The same object, not an equal one: a changed limit must not rebuild the cache.
  EXPECT_EQ(limited.read(thumbCacheProvider), cache);
  // The eviction goes on to 900 or less, below the limit itself, so of two entries of 600 bytes at
  // most one can stay. It runs on the pool, hence the wait.
  ASSERT_TRUE(spinUntil([&] { return cache->limit() == 1000 && cache->usage() <= 900; }));
}

TEST_F(ThumbProvidersTest, TheSourceSharesTheProvidersAndAsksAgainOnARefresh) {
  class Turns final : public QuarterTurnsNotifier {
   protected:
    StreamHandle open(Ref&, StreamSink<QuarterTurnsMap> sink) override {
      return justValue(QuarterTurnsMap{{"a", 3}, {"b", 5}}, sink);
    }
  };
  ProviderContainer turned{{
      cacheDirectoryProvider.overrideWithValue(folder.path()),
      mediaFetcherProvider.overrideWithValue(fetcher),
      quarterTurnsProvider.overrideWith([] { return std::make_unique<Turns>(); }),
  }};
  ProviderThumbSource source(turned);
  EXPECT_EQ(source.quarterTurns("a"), 3);
  // Turns are taken modulo four: 5 quarter turns are one full turn and 1 more. A file missing from
  // the map has 0.
  EXPECT_EQ(source.quarterTurns("b"), 1);
  EXPECT_EQ(source.quarterTurns("c"), 0);
  EXPECT_FALSE(source.isPending("a"));

  fetcher->thumbs["a:small"] = Bytes{7};
  std::vector<ThumbBytes> answers;
  // The returned holds keep the member watched, so they must live until the releases are counted
  // at the end.
  auto hold = source.request("a", ThumbKind::small, [&](ThumbBytes bytes) { answers.push_back(bytes); });
  auto other = source.request("a", ThumbKind::small, [&](ThumbBytes bytes) { answers.push_back(bytes); });
  ASSERT_TRUE(spinUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(fetcher->fetches, 1);
  ASSERT_TRUE(spinUntil([&] { return source.memoryHit("a", ThumbKind::small) != nullptr; }));

  // A retry drops the cached copy and asks the fetcher again.
  source.drop("a", ThumbKind::small);
  // Each of the two open requests is answered a second time, 2 + 2 = 4, from a single new fetch.
  ASSERT_TRUE(spinUntil([&] { return answers.size() == 4; }));
  EXPECT_EQ(fetcher->fetches, 2);

  other.reset();
  hold.reset();
  turned.collect();
  EXPECT_EQ(fetcher->released.size(), 2u) << "one for the drop's rebuild, one for the last hold";
}

// A file stays in the waiting list a while after it landed, its thumbnail in the store by then: a cell
// showing the waiting box hears of the new list and finds it no longer pending, so it reloads at once
// rather than with its next timed retry. A file still queued stays pending.
TEST_F(ThumbProvidersTest, AFileThatLandedIsNoLongerPendingAndTheSourceSaysSo) {
  // Carries the sink out of the notifier, which the container owns, so the test can send lists
  // whenever it wants.
  struct Feed {
    std::optional<StreamSink<PendingIndexPtr>> sink;
  };
  class Waiting final : public PendingIndexNotifier {
   public:
    explicit Waiting(std::shared_ptr<Feed> feed) : feed_(std::move(feed)) {}

   protected:
    StreamHandle open(Ref&, StreamSink<PendingIndexPtr> sink) override {
      feed_->sink = sink;
      // There is no running source to stop, so no handle is given; values come only from the test.
      return nullptr;
    }

   private:
    std::shared_ptr<Feed> feed_;
  };
  const auto item = [](const std::string& fileId) {
    TimelineEntry entry;
    entry.id = fileId;
    entry.pending = true;
    return PendingItem{1, entry, "c", PendingPhase::uploading};
  };
  auto feed = std::make_shared<Feed>();
  ProviderContainer queued{{
      cacheDirectoryProvider.overrideWithValue(folder.path()),
      mediaFetcherProvider.overrideWithValue(fetcher),
      pendingIndexProvider.overrideWith([feed] { return std::make_unique<Waiting>(feed); }),
  }};
  ProviderThumbSource source(queued);
  int told = 0;
  auto watching = source.watchFacts([&] { ++told; });
  // The sink is there only once the notifier was opened, which watching the facts must have
  // caused. The lines below dereference it.
  ASSERT_TRUE(feed->sink);

  const std::vector<PendingItem> both{item("landing"), item("queued")};
  feed->sink->onValue(std::make_shared<const PendingIndex>(both));
  EXPECT_TRUE(source.isPending("landing"));
  EXPECT_TRUE(source.isPending("queued"));

  // The first list may already have told the watcher, so only a rise from here on counts.
  const int before = told;
  // The same two items again, now with "landing" in the set of landed ids: only that set can
  // change the answer.
  feed->sink->onValue(std::make_shared<const PendingIndex>(both, std::set<std::string>{"landing"}));
  EXPECT_GT(told, before);
  EXPECT_FALSE(source.isPending("landing")) << "listed, but landed";
  EXPECT_TRUE(source.isPending("queued"));
  EXPECT_FALSE(source.isPending("unknown"));
}

}  // namespace
}  // namespace ombrel
