// The one list of stores built from the home and the stored records, opening real clients: in-memory
// folders, the strict S3 stand-in and Apache's WebDAV.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/home_store/home_store.h"
#include "core_storage/src/common/store_errors.h"
#include "features/stores/records/library_stores.h"
#include "features/stores/records/store_providers.h"
#include "testing/src/s3_stand_in.h"
#include "testing/src/webdav_servers.h"

namespace ombrel::stores {
namespace {

using storage::StoreRecord;
using storage::StoreRole;

Json folderConfig(const std::string& host) {
  return {{"baseUrl", "memory://" + host + "/lib/"}, {"user", ""}, {"password", ""}};
}

// The role is plain text so that a test can pass one no version knows, and extra carries further
// fields such as "color".
StoreRecord folder(const std::string& id, const std::string& host, int64_t createdMs,
                   const std::string& role = "library", Json extra = Json::object()) {
  return StoreRecord(id, "webdav", "Folder " + id, role, folderConfig(host), createdMs, false,
                     std::move(extra));
}

HomeStore memoryHome() {
  return HomeStore(StoreKind::webdav, folderConfig("home"), "Home folder");
}

// Holds one set of clients across several builds, so a test can tell whether a second list reuses
// what the first one opened. The counter goes up with each call of the opener, before it runs, so
// it counts attempts and not stores that ended up open.
struct Built {
  StoreClients clients;
  int opened = 0;
  LibraryStores build(const std::vector<StoreListEntry>& list, HomeStore home = memoryHome()) {
    StoresInput input{"lib", std::move(home), nullptr, list};
    return buildLibraryStores(input, clients, [this](const StoreRecord& record) {
      ++opened;
      return openRecordStore(record, nullptr);
    });
  }
};

class LibraryStoresTest : public ::testing::Test {
 protected:
  // Memory stores are switched on through a free function, not per object, so TearDown has to
  // switch them off again. GoogleTest runs it even after a failed ASSERT, which keeps the setting
  // from reaching the next test.
  void SetUp() override { allowMemoryStores(true); }
  void TearDown() override { allowMemoryStores(false); }
};

std::vector<std::string> idsOf(const LibraryStores& stores) {
  std::vector<std::string> ids;
  for (const auto& entry : stores.entries)
    ids.push_back(entry.id);
  return ids;
}

// With no store id of its own the home goes by the library's id, "lib", and takes colour 0. Its
// place is host plus path without the scheme, "home/lib/". A home that never moved has no floor.
TEST_F(LibraryStoresTest, ALibraryWithoutFurtherStoresHasOnlyItsHome) {
  Built built;
  auto stores = built.build({});
  ASSERT_EQ(stores.entries.size(), 1u);
  const auto& home = stores.entries[0];
  EXPECT_EQ(home.id, "lib");
  EXPECT_TRUE(home.home);
  EXPECT_EQ(home.colour, 0);
  EXPECT_EQ(home.role, StoreRole::library);
  EXPECT_EQ(home.name, "Home folder");
  EXPECT_EQ(home.place, "home/lib/");
  EXPECT_TRUE(stores.homeIsOrigin());
  EXPECT_EQ(stores.movedHomeFloor(), std::nullopt);
}

// The input is out of order on purpose. Role decides before age: "odd" (1) and "p1" (5) are the
// oldest, yet they follow "l1" (20) and "l2" (30), because only the latter two have the library
// role. Within each group the lower creation time comes first.
TEST_F(LibraryStoresTest, TheHomeComesFirstThenTheStoresThatKeepEverythingThenTheOthersByAge) {
  Built built;
  auto stores = built.build({{"p1", folder("p1", "p1", 5, "photos")},
                             {"l2", folder("l2", "l2", 30)},
                             {"l1", folder("l1", "l1", 20)},
                             {"odd", folder("odd", "odd", 1, "archive")}});
  EXPECT_EQ(idsOf(stores), (std::vector<std::string>{"lib", "l1", "l2", "odd", "p1"}));
  // A role this version does not know counts as "photos"; so does its record being unusable.
  const auto* odd = stores.entryById("odd");
  EXPECT_EQ(odd->role, StoreRole::photos);
  EXPECT_EQ(odd->problem, std::optional<std::string>(kNeedsNewerVersion));
  EXPECT_FALSE(odd->open());
  auto plan = storePlanOf(stores);
  // The plan splits the same list two ways: "p1" is usable but does not keep everything, and "odd"
  // is in neither set because it has a problem.
  EXPECT_EQ(plan.everything(), (storage::StoreIds{"lib", "l1", "l2"}));
  EXPECT_EQ(plan.usable(), (storage::StoreIds{"lib", "l1", "l2", "p1"}));
  std::vector<std::string> targets;
  for (const auto* entry : stores.mirrorTargets())
    targets.push_back(entry->id);
  // The home is left out here although it keeps everything, so only the further library stores
  // remain.
  EXPECT_EQ(targets, (std::vector<std::string>{"l1", "l2"}));
}

TEST_F(LibraryStoresTest, OfTwoRecordsAtOnePlaceTheOlderIsUsedAndTheHomesPlaceIsNeverUsedAgain) {
  ombrel::testing::S3StandIn server;
  const auto& o = server.options();
  auto s3 = [&](const std::string& id, const std::string& name, int64_t createdMs,
                const std::string& bucket) {
    Json config = {{"endpoint", server.endpoint()}, {"region", o.region},       {"bucket", bucket},
                   {"accessKey", o.accessKey},      {"secretKey", o.secretKey}, {"pathStyle", true}};
    return StoreRecord(id, "s3", name, "library", config, createdMs);
  };
  // Built as a record only to get a configuration of the same shape; the home takes its config and
  // nothing else from it.
  auto homeRecord = s3("lib", "Home", 0, "home-bucket");
  HomeStore home(StoreKind::s3, homeRecord.config(), "Home");
  Built built;
  // "late" is listed before "early", so the result shows that the creation time, 10 against 20,
  // picks the winner and not the position in the list. "again" points at the home's bucket.
  auto stores = built.build({{"late", s3("late", "Late", 20, o.bucket)},
                             {"early", s3("early", "Early", 10, o.bucket)},
                             {"again", s3("again", "Again", 30, "home-bucket")}},
                            home);
  const auto* early = stores.entryById("early");
  const auto* late = stores.entryById("late");
  const auto* again = stores.entryById("again");
  EXPECT_EQ(early->problem, std::nullopt);
  ASSERT_TRUE(early->open());
  EXPECT_EQ(late->problem, std::optional<std::string>("The same place as Early, so it is not used"));
  EXPECT_FALSE(late->open());
  EXPECT_EQ(again->problem, std::optional<std::string>(kSameAsHome));
  EXPECT_FALSE(again->open());
  // The one call is for "early". The two rejected records never reach the opener, and the home
  // does not go through it either.
  EXPECT_EQ(built.opened, 1);
  // The label holds the bucket and the endpoint's host; the port is not part of it.
  EXPECT_EQ(early->place, "photos on 127.0.0.1");
  // The opened client reaches the stand-in's bucket.
  early->store->put("probe", Bytes{1, 2, 3});
  EXPECT_TRUE(server.store().head("probe"));
}

TEST_F(LibraryStoresTest, AStoreOnApacheWebDavOpensAndKeepsItsClientAcrossRebuilds) {
  if (!ombrel::testing::ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  ombrel::testing::ApacheWebDav apache;
  StoreRecord record(
      "dav", "webdav", "Apache", "library",
      Json{{"baseUrl", apache.rootUrl()}, {"user", apache.user()}, {"password", apache.password()}}, 10);
  Built built;
  auto first = built.build({{"dav", record}});
  ASSERT_TRUE(first.entryById("dav")->open());
  first.entryById("dav")->store->put("probe", Bytes{7});
  EXPECT_EQ(first.entryById("dav")->store->get("probe"), (Bytes{7}));
  // The same Built is used again, so its clients are still there. Only the name differs, which
  // must reach the entry without opening a second client.
  auto second = built.build({{"dav", record.copyWith(std::nullopt, std::nullopt, std::nullopt, "Renamed")}});
  EXPECT_EQ(second.entryById("dav")->store, first.entryById("dav")->store);
  EXPECT_EQ(second.entryById("dav")->name, "Renamed");
  EXPECT_EQ(built.opened, 1);
}

// Two changes to one record are set against each other: a renewed refresh token keeps the open
// client, while a new sign-in replaces it.
TEST_F(LibraryStoresTest, AClientIsOpenedOncePerFingerprint) {
  Built built;
  auto record =
      StoreRecord("box", "dropbox", "Box", "photos", Json{{"clientId", "app"}, {"refreshToken", "t1"}}, 10);
  auto first = built.build({{"box", record}});
  auto renewed = built.build({{"box", withRefreshToken(record, "t2")}});
  EXPECT_EQ(renewed.entryById("box")->store, first.entryById("box")->store);
  EXPECT_EQ(built.opened, 1);
  // Starts from the first record, which still carries "t1", so the "signedInMs" field alone
  // accounts for the new client.
  auto signedIn = built.build({{"box", record.copyWith(std::nullopt, Json{{"signedInMs", 5}})}});
  EXPECT_NE(signedIn.entryById("box")->store, first.entryById("box")->store);
  EXPECT_EQ(built.opened, 2);
  EXPECT_EQ(first.entryById("box")->place, "Dropbox app folder");
}

// Covers four ways to have no client: a value that did not read, a record of version 2, an unknown
// kind, and a sound record whose opener throws. Each must stay in the list with a reason, and none
// may fail the whole build.
TEST_F(LibraryStoresTest, UnreadableAndUnopenableRecordsAreListedWithTheirReason) {
  StoresInput input{
      "lib",
      memoryHome(),
      nullptr,
      {{"gone", std::nullopt},
       {"v2", StoreRecord("v2", "webdav", "", "library", folderConfig("v2"), 5, false, Json::object(), 2)},
       {"ftp", StoreRecord("ftp", "ftp", "Ftp", "library", Json::object(), 6)},
       {"fails", folder("fails", "fails", 7)}}};
  StoreClients clients;
  auto stores =
      buildLibraryStores(input, clients, [](const StoreRecord&) -> std::shared_ptr<storage::ObjectStore> {
        // Throws for whatever record it is given. The first three entries still show the
        // newer-version reason, so this failure is visible only on "fails".
        throw storage::StoreNetworkFailure("no route");
      });
  for (const char* id : {"gone", "v2", "ftp"}) {
    SCOPED_TRACE(id);
    const auto* entry = stores.entryById(id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->problem, std::optional<std::string>(kNeedsNewerVersion));
    EXPECT_EQ(entry->place, kNeedsNewerVersion);
    EXPECT_FALSE(entry->open());
    EXPECT_GE(entry->colour, 1);
  }
  // With no record to read from, the entry falls back to a general name and the photos role, so it
  // is not taken for a store that keeps everything.
  EXPECT_EQ(stores.entryById("gone")->name, "Store");
  EXPECT_EQ(stores.entryById("gone")->role, StoreRole::photos);
  EXPECT_EQ(stores.entryById("ftp")->kind, std::nullopt);
  const auto* fails = stores.entryById("fails");
  EXPECT_EQ(fails->problem, std::optional<std::string>(kCouldNotOpen));
  EXPECT_FALSE(fails->open());
  // Empty means that the home does not count as open with this input either, not just the four
  // records.
  EXPECT_TRUE(stores.openEntries().empty());
}

TEST_F(LibraryStoresTest, StoredColoursAreKeptWhereFreeAndTheRestTakeTheLowestFreeOnesThenCycle) {
  auto coloured = [](const std::string& id, int64_t createdMs, std::optional<int> colour) {
    Json extra = Json::object();
    // Without a colour the key is left out entirely, which is how a record that never had one
    // looks.
    if (colour) extra["color"] = *colour;
    return StoreListEntry{id, folder(id, id, createdMs, "library", extra)};
  };
  struct Case {
    const char* name;
    std::vector<StoreListEntry> list;
    std::map<std::string, int> expected;
  };
  // In the first case "a" is older and keeps 3, so "b" falls to 1, the lowest free colour, and "c"
  // to 2. In the second, 1 to 5 are used up, so "f" and "g" start again at 1 and 2. In the third,
  // 9 and 0 lie outside the range and are ignored; the unreadable entry goes first, then "x"
  // before "y", because their times are equal and the id decides.
  const std::vector<Case> cases = {
      {"a taken colour",
       {coloured("a", 1, 3), coloured("b", 2, 3), coloured("c", 3, std::nullopt)},
       {{"lib", 0}, {"a", 3}, {"b", 1}, {"c", 2}}},
      {"all five taken",
       {coloured("a", 1, 1), coloured("b", 2, 2), coloured("c", 3, 3), coloured("d", 4, 4),
        coloured("e", 5, 5), coloured("f", 6, std::nullopt), coloured("g", 7, std::nullopt)},
       {{"lib", 0}, {"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}, {"f", 1}, {"g", 2}}},
      {"out of range and ties by id",
       {coloured("y", 1, 9), coloured("x", 1, 0), {"none", std::nullopt}},
       {{"lib", 0}, {"none", 1}, {"x", 2}, {"y", 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(assignStoreColors("lib", c.list), c.expected);
  }
}

// Each line changes one thing against the same base. A signature that moved with the token would
// make every renewal look like a change to the list, whereas a colour, an unreadable record or a
// removed store has to show.
TEST_F(LibraryStoresTest, TheSignatureFollowsWhatTheListShowsButNotARenewedToken) {
  auto record =
      StoreRecord("box", "dropbox", "Box", "photos", Json{{"clientId", "app"}, {"refreshToken", "t1"}}, 1);
  auto base = storeListSignature({{"box", record}});
  EXPECT_EQ(storeListSignature({{"box", withRefreshToken(record, "t2")}}), base);
  EXPECT_NE(storeListSignature({{"box", record.withColor(2)}}), base);
  EXPECT_NE(storeListSignature({{"box", record.copyWith(std::nullopt, std::nullopt, true)}}), base);
  EXPECT_NE(storeListSignature({{"box", std::nullopt}}), base);
  EXPECT_NE(storeListSignature({}), base);
}

// 86'400'000 ms is one day, so a move at one day plus 42 ms gives a floor of 42, padded to 14
// digits. Fixed width makes text order agree with number order. The second home moved at 5 ms,
// where a day earlier would be negative, so the floor stops at zero.
TEST_F(LibraryStoresTest, AMovedHomeGivesAFloorOneDayBeforeTheMove) {
  HomeStore moved(StoreKind::webdav, folderConfig("new"), "New home", std::string("st_9"), 1,
                  86'400'000 + 42);
  Built built;
  auto stores = built.build({}, moved);
  EXPECT_EQ(stores.homeId, "st_9");
  EXPECT_FALSE(stores.homeIsOrigin());
  EXPECT_EQ(stores.movedHomeFloor(), std::optional<std::string>("00000000000042"));
  HomeStore early(StoreKind::webdav, folderConfig("new"), "New home", std::string("st_9"), 1, 5);
  EXPECT_EQ(built.build({}, early).movedHomeFloor(), std::optional<std::string>("00000000000000"));
}

}  // namespace
}  // namespace ombrel::stores
