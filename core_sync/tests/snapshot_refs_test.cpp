/*
 * Checks how snapshot keys are parsed, grouped by stamp and filtered by refused devices, how
 * cursor maps are reduced to a common floor, and that listing a store comes to an end. Listings
 * run against a memory store filled by the test itself. The one exception is a store that repeats
 * its page forever, which a listing must give up on.
 */
#include "core_sync/src/oplog/snapshot_refs.h"

#include <gtest/gtest.h>

#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/oplog/listing.h"

namespace ombrel::sync {
namespace {

// kOld must stay the earlier stamp, since the listing test expects the group of kNew first. The
// node at the end of a stamp is separate from the device id after the "~".
const std::string kOld = "01700000000000-0000-a";
const std::string kNew = "01700000000009-0000-b";

TEST(SnapshotRefs, ParsesManifestAndSingleObjectKeys) {
  auto manifest = SnapshotRef::parse("snapshots/" + kNew + "~abc/manifest");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->deviceId, "abc");
  EXPECT_TRUE(manifest->isManifest);
  EXPECT_EQ(manifest->hlc.toString(), kNew);
  auto single = SnapshotRef::parse("snapshots/" + kNew + "~abc");
  ASSERT_TRUE(single);
  EXPECT_FALSE(single->isManifest);
  // Without a "~" the device is absent and the key still parses, whereas a "~" with nothing after
  // it is refused below.
  auto anonymous = SnapshotRef::parse("snapshots/" + kNew);
  ASSERT_TRUE(anonymous);
  EXPECT_FALSE(anonymous->deviceId);
  // Refused in turn: an empty device, a path beyond the manifest, a numbered object, another
  // prefix and a malformed stamp.
  for (const std::string& key :
       {"snapshots/" + kNew + "~", "snapshots/" + kNew + "~abc/manifest/x", "snapshots/" + kNew + "~abc/3",
        "ops/" + kNew, std::string("snapshots/not-a-stamp~abc")})
    EXPECT_FALSE(SnapshotRef::parse(key)) << key;
  // The id is the segment after the prefix and need not be a stamp here, unlike in parse.
  EXPECT_EQ(snapshotIdOf("snapshots/x/3"), "x");
  EXPECT_FALSE(snapshotIdOf("ops/x"));
}

TEST(SnapshotRefs, ListingGroupsCountsAndOrders) {
  storage::MemoryObjectStore store;
  Bytes one{1};
  // Seven objects give two groups: the two keys that are no snapshots drop out, and the numbered
  // ones only count towards their manifest.
  for (const std::string& key :
       {"snapshots/" + kOld + "~a/manifest", "snapshots/" + kOld + "~a/0", "snapshots/" + kOld + "~a/1",
        "snapshots/" + kNew + "~z/manifest", "snapshots/" + kNew + "~b/manifest",
        std::string("snapshots/junk"), std::string("other/x")})
    store.put(key, one);
  auto groups = listSnapshots(store);
  ASSERT_EQ(groups.size(), 2u);
  ASSERT_EQ(groups[0].size(), 2u);
  // Put in as z then b, so this shows that a group is ordered by device.
  EXPECT_EQ(groups[0][0].deviceId, "b");
  EXPECT_EQ(groups[0][1].deviceId, "z");
  ASSERT_EQ(groups[1].size(), 1u);
  // Objects 0 and 1 count; the manifest itself does not.
  EXPECT_EQ(groups[1][0].siblingCount, 2);
  EXPECT_EQ(groups[0][0].siblingCount, 0);

  // Refusing both devices of the newer group removes the group itself, not just its entries, so
  // the older one moves to index 0.
  auto kept = withoutRefused(groups, {"b", "z"});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0][0].deviceId, "a");
  EXPECT_EQ(withoutRefused(groups, {}), groups);
  EXPECT_EQ(withoutRefused(groups, {"z"})[0].size(), 1u);
}

TEST(SnapshotRefs, CursorFloorKeepsCommonDevicesAtTheirLowest) {
  EXPECT_EQ(cursorFloor({}), CursorMap{});
  CursorMap first{{"a", 5}, {"b", 9}};
  EXPECT_EQ(cursorFloor({first}), first);
  // Only b is in both maps, at 9 and 7, so the result is b at 7; a and c drop out.
  EXPECT_EQ(cursorFloor({first, {{"b", 7}, {"c", 1}}}), (CursorMap{{"b", 7}}));
}

// A store whose pages never move forward; it answers nothing else.
struct StuckStore : storage::ObjectStore {
  // Being noreturn, it lets the overrides below have a result type without returning anything.
  [[noreturn]] static void unused() { throw std::logic_error("not used"); }
  Bytes get(const std::string&, std::optional<int64_t>, std::optional<int64_t>) override { unused(); }
  storage::ObjectData getObject(const std::string&, std::optional<int64_t>, std::optional<int64_t>) override {
    unused();
  }
  std::unique_ptr<storage::ByteStream> openRead(const std::string&, std::optional<int64_t>,
                                                std::optional<int64_t>) override {
    unused();
  }
  std::optional<storage::ObjectInfo> head(const std::string&) override { unused(); }
  storage::ObjectInfo put(const std::string&, ByteView, const storage::PutOptions&) override { unused(); }
  storage::ObjectInfo copy(const std::string&, const std::string&, int64_t, bool) override { unused(); }
  void deleteObject(const std::string&) override { unused(); }
  void deleteMany(const std::vector<std::string>&) override { unused(); }
  // Says there is more but gives the same single object on each call, whatever it is asked to
  // start from.
  storage::ListPage list(const std::string&, const storage::ListOptions&) override {
    storage::ListPage page;
    page.objects.push_back(storage::ObjectInfo{"snapshots/a", 1, std::nullopt, std::nullopt});
    page.truncated = true;
    return page;
  }
  std::string createMultipartUpload(const std::string&) override { unused(); }
  storage::PartEtag uploadPart(const std::string&, const std::string&, int, ByteView) override { unused(); }
  storage::ObjectInfo completeMultipartUpload(const std::string&, const std::string&,
                                              const std::vector<storage::PartEtag>&) override {
    unused();
  }
  void abortMultipartUpload(const std::string&, const std::string&) override { unused(); }
};

TEST(Listing, PagesUntilDoneAndRefusesToLoop) {
  storage::MemoryObjectStore store;
  for (int i = 0; i < 5; ++i)
    store.put("p/" + std::to_string(i), Bytes{1});
  EXPECT_EQ(listAllObjects(store, "p/").size(), 5u);
  // The start key itself is excluded: after p/2 come p/3 and p/4.
  EXPECT_EQ(listAllObjects(store, "p/", std::string("p/2")).size(), 2u);
  StuckStore stuck;
  // The exception type matters: a call to any other method of the stuck store throws logic_error,
  // which would fail this check.
  EXPECT_THROW(listAllObjects(stuck, "snapshots/"), storage::StoreException);
}

}  // namespace
}  // namespace ombrel::sync
