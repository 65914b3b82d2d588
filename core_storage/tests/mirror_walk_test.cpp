// The walk over home and mirror on memory stores: the merge, the copy decision, operation tails, and
// listings that arrive unsorted, outside their prefix or cut without a way on.

#include "core_storage/src/mirror/mirror_walk.h"

#include <gtest/gtest.h>

#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/move/move_item.h"
#include "testing/src/forwarding_store.h"

namespace ombrel::storage::mirror_walk_test {
namespace {

void putText(ObjectStore& store, const std::string& key, const std::string& text) {
  store.put(key, asBytes(text));
}

// Sets only the test for original keys. A test that needs to stop the walk or follow its progress
// sets go and onListed on the copy it gets.
MirrorWalkOptions plain() {
  MirrorWalkOptions options;
  options.isOriginalKey = isOriginalKey;
  return options;
}

TEST(MirrorWalk, MergesBothSidesIntoJobsCountsAndExtras) {
  MemoryObjectStore home, mirror;
  putText(home, "files/a/meta", "meta of a, new");
  putText(home, "files/b/thumb", "thumb of b");
  putText(home, "files/b/original", "never mirrored");
  putText(home, "keys/bundle.v1", "{}");
  putText(home, "keys/home.v1", "marker");
  putText(home, "snapshots/s1", "one");
  putText(home, "thumbs/pack1", "packs stay home");
  putText(home, "top-level", "never walked");
  putText(home, "albums/x", "another prefix");
  putText(mirror, "files/a/meta", "meta of a");
  putText(mirror, "files/c/meta", "meta of c");
  putText(mirror, "files/c/original", "left to the moves");
  putText(mirror, "keys/home.v1", "a stale marker");
  putText(mirror, "snapshots/s1", "uno!");

  // The merge meets each kind of key once: on one side only, on both with different sizes, and
  // kinds that the walk leaves out. Neither the key bundle nor the home marker becomes a job or an
  // extra.
  MirrorWalk walk = walkStores(home, mirror, plain());
  // Jobs come in key order and carry the home's object info. The flag is true where the mirror
  // already has an object to replace: files/a/meta is 13 bytes at home and 9 on the mirror.
  std::vector<MirrorCopyJob> expected = {{*home.head("albums/x"), false},
                                         {*home.head("files/a/meta"), true},
                                         {*home.head("files/b/thumb"), false}};
  EXPECT_EQ(walk.jobs, expected);
  // Only files/c/meta is an extra. The original beside it is missing at home too, but it must not
  // be listed.
  EXPECT_EQ(walk.extras, std::set<std::string>{"files/c/meta"});
  EXPECT_EQ(walk.sourceFileObjects, 2);
  EXPECT_EQ(walk.targetFileObjects, 2);
  EXPECT_EQ(walk.conflicts, 1);  // the snapshot differs in size and must never change
  // The four are albums/x, files/a/meta, files/b/thumb and snapshots/s1; on the mirror
  // files/a/meta, files/c/meta and snapshots/s1 count. Originals, keys/, thumbs/ and the top-level
  // key are in neither number.
  EXPECT_EQ(walk.sourceObjects, 4);
  EXPECT_EQ(walk.targetObjects, 3);
}

TEST(MirrorWalk, DecidesCopiesBySizeAndComparableDigests) {
  const std::string md5a = "\"0123456789abcdef0123456789abcdef\"";
  // The same digest as md5a without quotes and in capitals; the comparison has to look past both.
  const std::string md5A = "0123456789ABCDEF0123456789ABCDEF";
  // The quotes matter to the multipart case, which takes the 32 digits from position 1 and adds
  // "-3". Such a tag can't be compared with a digest, so equal sizes mean skip.
  const std::string md5b = "\"fedcba9876543210fedcba9876543210\"";
  struct Case {
    const char* name;
    std::string key;
    // The source is always 5 bytes, so 5 means equal sizes and 6 a difference.
    int64_t targetSize;
    std::string sourceEtag, targetEtag;
    // When false, the tags are ignored and the size alone decides.
    bool comparable;
    CopyDecision decision;
  };
  // A difference leads to replace or conflict depending on the key: metadata and device records
  // may change, thumbnails and operations may not. The last two cases have equal tags, which shows
  // that a different size settles it without them.
  const std::vector<Case> cases = {
      {"same size and digest", "files/a/meta", 5, md5a, md5a, true, CopyDecision::skip},
      {"upper-case digest is the same digest", "files/a/thumb", 5, md5a, md5A, true, CopyDecision::skip},
      {"other digest of metadata", "files/a/meta", 5, md5a, md5b, true, CopyDecision::replace},
      {"other digest of a thumbnail", "files/a/thumb", 5, md5a, md5b, true, CopyDecision::conflict},
      {"digests not comparable", "files/a/meta", 5, md5a, md5b, false, CopyDecision::skip},
      {"multipart tag is no digest", "devices/d", 5, md5a, "\"" + md5b.substr(1, 32) + "-3\"", true,
       CopyDecision::skip},
      {"other size of a device record", "devices/d", 6, md5a, md5a, false, CopyDecision::replace},
      {"other size of an operation", "ops/d/000000000001", 6, md5a, md5a, false, CopyDecision::conflict},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectInfo source{c.key, 5, c.sourceEtag, std::nullopt};
    ObjectInfo target{c.key, c.targetSize, c.targetEtag, std::nullopt};
    EXPECT_EQ(decideCopy(source, target, c.comparable), c.decision);
  }
  // With nothing on the mirror, the answer is copy, even for a key of no known kind and without a
  // tag.
  EXPECT_EQ(decideCopy(ObjectInfo{"x", 1, std::nullopt, std::nullopt}, std::nullopt, false),
            CopyDecision::copy);
}

TEST(MirrorWalk, KeepsTheHighestOperationOfEachDeviceOnEachSide) {
  MemoryObjectStore home, mirror;
  putText(home, "ops/dev-1/000000000041", "a");
  putText(home, "ops/dev-1/000000000007", "b");
  putText(mirror, "ops/dev-2/000000000003", "c");  // the home has no such device: ops/ is walked anyway
  putText(mirror, "ops/dev-3/99999999999999999999", "a number past 64 bits");
  putText(mirror, "ops/dev-3/12a", "no number");
  MirrorWalk walk = walkStores(home, mirror, plain());
  // Leading zeros are dropped, and 41 wins over 7. The two sides are kept apart, so dev-1 shows up
  // only for the home.
  EXPECT_EQ(walk.sourceTails, (std::map<std::string, int64_t>{{"dev-1", 41}}));
  // dev-3 has no entry at all: a number that doesn't fit or doesn't parse is passed over, without
  // failing the walk or counting as 0.
  EXPECT_EQ(walk.targetTails, (std::map<std::string, int64_t>{{"dev-2", 3}}));
  // One more than the largest 64-bit signed value gives no tail, while that value itself is still
  // accepted.
  EXPECT_FALSE(mirrorOpTail("ops/d/9223372036854775808"));
  EXPECT_EQ(mirrorOpTail("ops/d/9223372036854775807")->second, INT64_MAX);
}

// A store whose listing of one prefix is rewritten by the test.
struct ScriptedListing final : ombrel::testing::ForwardingStore {
  using ForwardingStore::ForwardingStore;
  // Returning nullopt passes the call on to the real store, so a script can spoil one prefix and
  // leave the others alone.
  std::function<std::optional<ListPage>(const std::string&, const ListOptions&)> script;
  ListPage list(const std::string& prefix, const ListOptions& options) override {
    // Only one side gets a script in each run, and calling an empty std::function would throw.
    if (script)
      if (auto page = script(prefix, options)) return *page;
    return ForwardingStore::list(prefix, options);
  }
};

TEST(MirrorWalk, BadListingsFailOnTheSideThatGaveThem) {
  auto info = [](std::string key) { return ObjectInfo{std::move(key), 1, std::nullopt, std::nullopt}; };
  struct Case {
    const char* name;
    std::function<std::optional<ListPage>(const std::string&, const ListOptions&)> script;
    std::string message;
  };
  // Stray keys are tried on both sides of the prefix, as "file" sorts before "files/" and
  // "filez/b" after it. The repeated page is marked as cut, so the walk asks again and gets
  // files/a/x twice: keys must strictly rise. An empty cut page has no last key to go on from,
  // hence its own message.
  const std::vector<Case> cases = {
      {"out of order",
       [&](const std::string& p, const ListOptions&) -> std::optional<ListPage> {
         if (p != "files/") return std::nullopt;
         return ListPage{{info("files/b/x"), info("files/a/x")}, {}, false, std::nullopt};
       },
       "listing out of order"},
      {"outside its prefix",
       [&](const std::string& p, const ListOptions&) -> std::optional<ListPage> {
         if (p != "files/") return std::nullopt;
         return ListPage{{info("files/a/x"), info("filez/b")}, {}, false, std::nullopt};
       },
       "listing outside its prefix"},
      {"before its prefix",
       [&](const std::string& p, const ListOptions&) -> std::optional<ListPage> {
         if (p != "files/") return std::nullopt;
         return ListPage{{info("file"), info("files/a/x")}, {}, false, std::nullopt};
       },
       "listing outside its prefix"},
      {"a page repeated",
       [&](const std::string& p, const ListOptions&) -> std::optional<ListPage> {
         if (p != "files/") return std::nullopt;
         return ListPage{{info("files/a/x")}, {}, true, std::nullopt};
       },
       "listing out of order"},
      {"cut without a way on",
       [&](const std::string& p, const ListOptions&) -> std::optional<ListPage> {
         if (p != "files/") return std::nullopt;
         return ListPage{{}, {}, true, std::nullopt};
       },
       "listing truncated without a way forward"},
  };
  for (const auto& c : cases) {
    // The same bad page goes to either side in turn, and the reported problem has to name the side
    // that gave it.
    for (bool onHome : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (onHome ? " on the home" : " on the mirror"));
      MemoryObjectStore home, mirror;
      // The home has one key under files/, the prefix the scripts answer for. The mirror stays
      // empty, so any bad page on its side comes from the script.
      putText(home, "files/a/x", "1");
      ScriptedListing homeList(home), mirrorList(mirror);
      (onHome ? homeList : mirrorList).script = c.script;
      try {
        walkStores(homeList, mirrorList, plain());
        // Records the failure without leaving the test, so the remaining cases still run.
        ADD_FAILURE() << "walked";
      } catch (const MirrorFailure& failure) {
        EXPECT_EQ(failure.problem(),
                  onHome ? MirrorProblem::sourceListingBroken : MirrorProblem::targetListingBroken);
        // The optional text is dereferenced below, so the test has to stop here if it is empty.
        ASSERT_TRUE(failure.error());
        EXPECT_NE(failure.error()->find(c.message), std::string::npos) << *failure.error();
      }
    }
  }
}

TEST(MirrorWalk, StopsAtTheNextThousandStepsOnceToldTo) {
  MemoryObjectStore home, mirror;
  for (int i = 0; i < 10'000; ++i) {
    char key[32];
    // Padding to five digits makes the keys sort in the order they are numbered; the 17 characters
    // and the closing zero fit the buffer.
    std::snprintf(key, sizeof key, "files/f%05d/meta", i);
    putText(home, key, "m");
  }
  MirrorWalkOptions options = plain();
  // Links the two callbacks: onListed stores the latest count, and go compares it with the limit.
  int64_t steps = 0;
  std::vector<int64_t> reports;
  options.go = [&] { return steps < 2500; };
  options.onListed = [&](int64_t listed) {
    reports.push_back(listed);
    steps = listed;
  };
  // A stopped walk ends by exception, so the caller gets no half-filled result that could pass for
  // a whole one.
  EXPECT_THROW(walkStores(home, mirror, options), MirrorStopped);
  // After 1,000 and 2,000 the count is below 2,500 and the walk goes on; at 3,000 go returns
  // false. No report of 4,000 follows, although 10,000 keys are there.
  EXPECT_EQ(reports, (std::vector<int64_t>{1000, 2000, 3000}));
}

}  // namespace
}  // namespace ombrel::storage::mirror_walk_test
