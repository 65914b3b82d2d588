#include "features/library/providers/thumb_providers.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "features/library/providers/provider_thumb_source.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel {
namespace {

using library::ThumbBytes;
using testing::spinUntil;

// Thumbnails from a map; counts every fetch and release. A fetch waits until the test opens the gate, so
// every watcher is there before the answer.
class FakeMediaFetcher final : public MediaFetcher {
 public:
  QCoro::Task<std::optional<Bytes>> smallThumbnail(std::string id) override { return answer(id, false); }
  QCoro::Task<std::optional<Bytes>> largeThumbnail(std::string id) override { return answer(id, true); }
  void releaseThumb(const std::string& id, bool large) override {
    released.push_back(id + (large ? ":large" : ":small"));
  }
  QCoro::Task<std::optional<std::string>> mimeOf(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::shared_ptr<SeekableOriginal>> openSeekable(std::string) override {
    co_return std::shared_ptr<SeekableOriginal>();
  }
  QCoro::Task<std::filesystem::path> original(std::string, Progress) override { co_return {}; }
  void holdOriginal(const std::string&) override {}
  void releaseOriginal(const std::string&) override {}
  QCoro::Task<> cancelOriginal(std::string) override { co_return; }

  std::map<std::string, Bytes> thumbs;
  bool failing = false;
  int fetches = 0;
  std::vector<std::string> released;

 private:
  QCoro::Task<std::optional<Bytes>> answer(std::string id, bool large) {
    ++fetches;
    if (failing) throw std::runtime_error("the thumbnail does not open");
    auto found = thumbs.find(id + (large ? ":large" : ":small"));
    if (found == thumbs.end()) co_return std::nullopt;
    co_return found->second;
  }
};

class ThumbProvidersTest : public ::testing::Test {
 protected:
  testing::TempDir folder;
  std::shared_ptr<FakeMediaFetcher> fetcher = std::make_shared<FakeMediaFetcher>();
  ProviderContainer container{{
      cacheDirectoryProvider.overrideWithValue(folder.path()),
      mediaFetcherProvider.overrideWithValue(fetcher),
  }};
  // The value once the member has settled.
  AsyncValue<ThumbBytes> settled(const FutureProvider<ThumbBytes>& provider) {
    EXPECT_TRUE(spinUntil([&] { return !container.read(provider).isLoading(); }));
    return container.read(provider);
  }
};

TEST_F(ThumbProvidersTest, TwoWatchersShareOneFetchAndTheBytesAreCached) {
  fetcher->thumbs["a:small"] = Bytes{1, 2, 3};
  std::vector<ThumbBytes> seen;
  auto onValue = [&](const AsyncValue<ThumbBytes>& value) {
    if (value.hasData()) seen.push_back(*value.value());
  };
  auto first = container.listen(smallThumbProvider("a"), onValue, true);
  auto second = container.listen(smallThumbProvider("a"), onValue, true);
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(fetcher->fetches, 1);
  EXPECT_EQ(seen[0], seen[1]) << "one shared answer";
  EXPECT_EQ(*seen[0], (Bytes{1, 2, 3}));

  auto cache = container.read(thumbCacheProvider);
  ASSERT_TRUE(spinUntil([&] { return std::filesystem::exists(cache->fileFor("a", ThumbKind::small)); }));
  EXPECT_EQ(cache->thumbsFolder(), folder.path() / "thumbs");

  // A later member reads the cache and asks the fetcher nothing.
  first.close();
  second.close();
  container.collect();
  EXPECT_EQ(*settled(smallThumbProvider("a")).value().value(), (Bytes{1, 2, 3}));
  EXPECT_EQ(fetcher->fetches, 1);
}

TEST_F(ThumbProvidersTest, TheFetcherHearsOnceWhenTheLastWatcherGoes) {
  fetcher->thumbs["a:large"] = Bytes{9};
  auto first = container.listen(largeThumbProvider("a"), [](const AsyncValue<ThumbBytes>&) {});
  auto second = container.listen(largeThumbProvider("a"), [](const AsyncValue<ThumbBytes>&) {});
  settled(largeThumbProvider("a"));
  first.close();
  container.collect();
  EXPECT_TRUE(fetcher->released.empty());
  second.close();
  container.collect();
  EXPECT_EQ(fetcher->released, std::vector<std::string>{"a:large"});
}

TEST_F(ThumbProvidersTest, NoThumbnailYieldsNoneAndCachesNothing) {
  auto watching = container.listen(smallThumbProvider("none"), [](const AsyncValue<ThumbBytes>&) {});
  auto value = settled(smallThumbProvider("none"));
  ASSERT_TRUE(value.hasData());
  EXPECT_EQ(*value.value(), nullptr);
  auto cache = container.read(thumbCacheProvider);
  EXPECT_FALSE(cache->holds("none", ThumbKind::small));
  EXPECT_FALSE(std::filesystem::exists(cache->fileFor("none", ThumbKind::small)));
}

TEST_F(ThumbProvidersTest, AFetcherErrorIsTheMembersErrorAndAskedAgainOnlyWhenMadeAgain) {
  fetcher->failing = true;
  auto watching = container.listen(smallThumbProvider("a"), [](const AsyncValue<ThumbBytes>&) {});
  auto value = settled(smallThumbProvider("a"));
  ASSERT_TRUE(value.hasError());
  EXPECT_FALSE(container.read(thumbCacheProvider)->holds("a", ThumbKind::small));

  fetcher->failing = false;
  fetcher->thumbs["a:small"] = Bytes{4};
  EXPECT_TRUE(settled(smallThumbProvider("a")).hasError()) << "the failed answer stays while watched";
  container.invalidate(smallThumbProvider("a"));
  EXPECT_EQ(*settled(smallThumbProvider("a")).value().value(), Bytes{4});
  EXPECT_EQ(fetcher->fetches, 2);
}

TEST(ThumbProvidersUnwired, WithoutAMediaFetcherTheMemberFails) {
  testing::TempDir folder;
  ProviderContainer container{{cacheDirectoryProvider.overrideWithValue(folder.path())}};
  auto watching = container.listen(smallThumbProvider("a"), [](const AsyncValue<ThumbBytes>&) {});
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
  cache->put("a", ThumbKind::small, Bytes(600, 1));
  cache->put("b", ThumbKind::small, Bytes(600, 2));
  limited.notifier(limit).set(1000);
  EXPECT_EQ(limited.read(thumbCacheProvider), cache);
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
  EXPECT_EQ(source.quarterTurns("b"), 1);
  EXPECT_EQ(source.quarterTurns("c"), 0);
  EXPECT_FALSE(source.isPending("a"));

  fetcher->thumbs["a:small"] = Bytes{7};
  std::vector<ThumbBytes> answers;
  auto hold = source.request("a", ThumbKind::small, [&](ThumbBytes bytes) { answers.push_back(bytes); });
  auto other = source.request("a", ThumbKind::small, [&](ThumbBytes bytes) { answers.push_back(bytes); });
  ASSERT_TRUE(spinUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(fetcher->fetches, 1);
  ASSERT_TRUE(spinUntil([&] { return source.memoryHit("a", ThumbKind::small) != nullptr; }));

  // A retry drops the cached copy and asks the fetcher again.
  source.drop("a", ThumbKind::small);
  ASSERT_TRUE(spinUntil([&] { return answers.size() == 4; }));
  EXPECT_EQ(fetcher->fetches, 2);

  other.reset();
  hold.reset();
  turned.collect();
  EXPECT_EQ(fetcher->released.size(), 2u) << "one for the drop's rebuild, one for the last hold";
}

}  // namespace
}  // namespace ombrel
