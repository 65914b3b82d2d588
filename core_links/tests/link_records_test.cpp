// Link records on a real encrypted index: settings written through the op writer and read back.

#include "core_links/src/records/link_records.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core_base/src/base64.h"
#include "core_crypto/src/library_keys.h"
#include "core_links/src/formats/stored_config.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"

namespace ombrel::links {
namespace {

const std::string kId = "00112233445566778899aabbccddeeff";
// Sorts after kId and differs from it in every character, yet has the same valid shape.
const std::string kOther = "ffeeddccbbaa99887766554433221100";

// Three of the keys are random on each call, so two calls give key sets that cannot open each
// other's messages.
crypto::LibraryKeys libraryKeys(const std::string& libraryId) {
  return crypto::LibraryKeys(libraryId, crypto::GuardedKey::random(), crypto::GuardedKey::random(),
                             Bytes(32, 1), crypto::GuardedKey::random());
}

LinkConfig configWithId(const std::string& id) {
  LinkConfig config;
  config.id = id;
  config.key = Bytes(32, 1);
  config.nameKey = Bytes(32, 2);
  config.title = "Trip";
  config.viewer = 16;
  return config;
}

// One device with its own index, keys and clock. Members are built in the order they are declared,
// and later ones use earlier ones: the replicator takes the index and crypto, the writer takes the
// replicator and clock. The clock's callback holds this, so a Device must stay where it was built.
struct Device {
  crypto::LibraryKeys keys = libraryKeys("lib");
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<sync::SodiumSyncCrypto> crypto = std::make_shared<sync::SodiumSyncCrypto>(keys);
  sync::IndexReplicator replicator{*index, *crypto};
  // A fixed time keeps the operation stamps independent of the machine's clock.
  int64_t now = 1'800'000'000'000;
  sync::HlcClock clock{"dev", [this] { return now; }};
  std::shared_ptr<sync::OpWriter> writer = std::make_shared<sync::OpWriter>(*index, replicator, clock, "dev");
  // The index stays owned by the fixture, so this shared pointer gets a deleter that does nothing.
  // An ordinary one would delete the database a second time.
  AppLinkRecords records{std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](sync::db::LibraryDb*) {}),
                         crypto, [w = writer] { return w; }};

  // A config as another device could have sealed it: any id inside, under any setting.
  std::string sealedAs(const sync::SyncCrypto& with, const std::string& configId,
                       const std::string& settingId) {
    // The id is swapped in the JSON, after a valid config was written, so that ids of a wrong
    // shape can be sealed too.
    Json json = configWithId(kId).toJson();
    json["id"] = configId;
    // The setting's name is sealed in as context, so the value opens only under the setting it was
    // made for.
    return base64Encode(with.sealMessage(asBytes(compactJson(json)), "library_settings/link/" + settingId));
  }
  std::optional<std::string> kv(const std::string& key) { return sync::db::getKv(*index, key); }
};

TEST(LinkRecordsTest, SavedLinkReadsBackWithItsStateSizeAndReport) {
  Device device;
  auto config = configWithId(kId);
  device.records.save(config);
  device.records.saveSize(kId, 3, 1'048'576);
  LinkReport report;
  report.syncedMs = 5;
  report.skipReason = LinkSkipReason::elsewhere;
  device.records.put("linkReport/" + kId, report.toText());

  auto all = device.records.records();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].config, config);
  // No linkState was written, and a link without one is live.
  EXPECT_EQ(all[0].state, LinkState::live);
  EXPECT_EQ(all[0].items, 3);
  EXPECT_EQ(all[0].bytes, 1'048'576);
  EXPECT_EQ(all[0].report, report);
  EXPECT_EQ(device.records.byId(kId), all[0]);
  EXPECT_EQ(device.records.settings().at("linkSize/" + kId), "3,1048576");

  device.records.put("linkState/" + kId, "withdrawn");
  // The text has no comma, so it reads as 0 items and 0 bytes and does not keep the earlier 3 and
  // 1048576.
  device.records.put("linkSize/" + kId, "12");
  auto withdrawn = device.records.byId(kId);
  ASSERT_TRUE(withdrawn);
  EXPECT_EQ(withdrawn->state, LinkState::withdrawn);
  EXPECT_EQ(withdrawn->items, 0);
  EXPECT_EQ(withdrawn->bytes, 0);
  EXPECT_EQ(device.records.withdrawnOrGone(), std::set<std::string>{kId});
  // A withdrawn link is not up for sweeping while its config is still stored.
  EXPECT_TRUE(device.records.toSweep().empty());
}

TEST(LinkRecordsTest, AccessIsStoredUnderTheBucketsHash) {
  Device device;
  LinkAccess access;
  access.base = "https://b.example.com";
  device.records.saveAccess("s3:photos", access);
  // at() throws if the setting was stored under any other key, such as the plain bucket name.
  auto value = device.records.settings().at("linkAccess/" + bucketHash("s3:photos"));
  EXPECT_EQ(LinkAccess::fromText(value), access);
}

// Ids from other devices name kv keys, deleted prefixes and inbox folders: a config counts only when its
// id has the link-id shape and is the id of its key, and nothing of another link is touched meanwhile.
TEST(LinkRecordsTest, ConfigsWithIllShapedOrMismatchedIdsGiveNoRecordAndDeleteNothing) {
  struct Case {
    std::string settingId;
    std::string configId;
  };
  // The first three ids match their setting, so only their shape can rule them out: a path, a
  // wildcard and upper-case hex. The last two sit under a valid setting but name a different id.
  for (const auto& c :
       std::vector<Case>{{"../x", "../x"},
                         {"%", "%"},
                         {"00112233445566778899AABBCCDDEEFF", "00112233445566778899AABBCCDDEEFF"},
                         {kId, "00112233445566778899AABBCCDDEEFF"},
                         {kId, kOther}}) {
    SCOPED_TRACE(c.settingId + " holding " + c.configId);
    Device device;
    // Rows of an uninvolved link. A delete that took "%" as a pattern would remove them.
    device.index->putKv("linkDigest/" + kOther, "d");
    device.index->putKv("linkAddUntil/" + kOther, "9");
    device.records.put("link/" + c.settingId, device.sealedAs(*device.crypto, c.configId, c.settingId));
    device.records.put("linkState/" + c.settingId, "gone");

    EXPECT_TRUE(device.records.records().empty());
    EXPECT_FALSE(device.records.byId(c.settingId));
    EXPECT_FALSE(device.records.byId(c.configId));
    // Ended links are found by the name of their state setting, not by the config. So kId counts
    // as gone although its config is refused, and an ill-shaped name does not count at all.
    EXPECT_EQ(device.records.withdrawnOrGone().count(c.settingId), c.settingId == kId ? 1u : 0u);
    EXPECT_EQ(device.records.toSweep(),
              c.settingId == kId ? std::vector<std::string>{kId} : std::vector<std::string>{});
    // kId is left out because it is a valid id: forget would accept it and empty the config that
    // is checked below.
    if (c.settingId != kId) {
      EXPECT_THROW(device.records.forget(c.settingId), storage::FormatError);
      EXPECT_THROW(device.records.markSwept(c.settingId), storage::FormatError);
      EXPECT_THROW(device.records.setAddUntil(c.settingId, std::nullopt), storage::FormatError);
    }
    EXPECT_EQ(device.kv("linkDigest/" + kOther), "d");
    EXPECT_EQ(device.kv("linkAddUntil/" + kOther), "9");
    // The refused config stays stored as it was. It is only skipped when reading.
    EXPECT_EQ(device.records.settings().at("link/" + c.settingId).empty(), false);
  }
}

TEST(LinkRecordsTest, AnotherLibrarysConfigIsSkippedAndNotCountedAsEnded) {
  Device device;
  auto otherKeys = libraryKeys("other");
  sync::SodiumSyncCrypto otherLibrary(otherKeys);
  // Id and setting agree here, so the foreign keys are the only reason it does not open.
  device.records.put("link/" + kOther, device.sealedAs(otherLibrary, kOther, kOther));
  device.records.save(configWithId(kId));
  auto all = device.records.records();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].config.id, kId);
  EXPECT_FALSE(device.records.byId(kOther));
  // A config that cannot be opened does not mean the link has ended, which takes a state of
  // withdrawn or gone.
  EXPECT_TRUE(device.records.toSweep().empty());
}

TEST(LinkRecordsTest, ForgottenLinkIsNoLongerListedAndKeepsOnlyItsSweptMark) {
  Device device;
  device.records.save(configWithId(kId));
  device.records.saveSize(kId, 1, 2);
  device.records.setAddUntil(kId, 1'700'000'000'000);
  EXPECT_EQ(device.kv("linkAddUntil/" + kId), "1700000000000");
  EXPECT_EQ(device.records.addUntil(kId), 1'700'000'000'000);
  // These rows are written straight to the index and not as settings. forget has to clear them as
  // well.
  for (const char* prefix : {"linkDigest/", "linkAddWaiting/", "linkAutoAdded/", "linkAutoBatch/"})
    device.index->putKv(prefix + kId, "x");
  EXPECT_EQ(device.records.digestOf(kId), "x");

  // Forgetting writes the state "gone" and empties the other settings instead of removing them.
  // The rows in the index are really deleted, and a swept mark is set.
  device.records.forget(kId);
  EXPECT_TRUE(device.records.records().empty());
  EXPECT_FALSE(device.records.byId(kId));
  auto settings = device.records.settings();
  EXPECT_EQ(settings.at("linkState/" + kId), "gone");
  // No report was ever saved for this link, yet its setting must exist and be empty, as at()
  // throws on a missing key.
  for (const char* prefix : {"link/", "linkSize/", "linkReport/"})
    EXPECT_EQ(settings.at(prefix + kId), "");
  EXPECT_EQ(device.kv("linkSwept/" + kId), "1");
  for (const char* prefix :
       {"linkDigest/", "linkAddUntil/", "linkAddWaiting/", "linkAutoAdded/", "linkAutoBatch/"})
    EXPECT_FALSE(device.kv(prefix + kId)) << prefix;
  // The state "gone" alone would put the link on the list to sweep. The swept mark keeps it off,
  // while withdrawnOrGone still names it.
  EXPECT_TRUE(device.records.toSweep().empty());
  EXPECT_EQ(device.records.withdrawnOrGone(), std::set<std::string>{kId});
}

TEST(LinkRecordsTest, WithdrawnLinkWhoseConfigWasEmptiedIsToSweepUntilSwept) {
  Device device;
  device.records.put("linkState/" + kId, "withdrawn");
  // Withdrawn with an emptied config is enough to need sweeping. For kOther the state "gone" is
  // enough, with no config setting at all.
  device.records.put("link/" + kId, "");
  device.records.put("linkState/" + kOther, "gone");
  EXPECT_EQ(device.records.toSweep(), (std::vector<std::string>{kId, kOther}));
  device.records.markSwept(kId);
  EXPECT_EQ(device.records.toSweep(), std::vector<std::string>{kOther});
}

TEST(LinkRecordsTest, UploadWindowEndIsDeletedByNoneAndUnreadableTextIsNone) {
  Device device;
  device.records.setAddUntil(kId, 7);
  // None deletes the row, so no empty or zero text is left to be read as a time.
  device.records.setAddUntil(kId, std::nullopt);
  EXPECT_FALSE(device.kv("linkAddUntil/" + kId));
  EXPECT_FALSE(device.records.addUntil(kId));
  device.index->putKv("linkAddUntil/" + kId, "soon");
  EXPECT_FALSE(device.records.addUntil(kId));
}

TEST(LinkRecordsTest, WaitingCountsAreNumbersOrNothingAndWithdrawalIsForEveryDevice) {
  Device device;
  device.records.save(configWithId(kId));
  EXPECT_EQ(device.records.waitingCount(kId), 0);
  // Text that is no number, a negative number and empty text all count as 0, the same as having no
  // row.
  for (auto [text, count] :
       std::vector<std::pair<std::string, int64_t>>{{"3", 3}, {"abc", 0}, {"-2", 0}, {"", 0}}) {
    device.index->putKv("linkAddWaiting/" + kId, text);
    EXPECT_EQ(device.records.waitingCount(kId), count) << text;
  }
  // A link whose config was never written has an empty stamp, not an error.
  EXPECT_FALSE(device.records.configHlc(kId).empty());
  EXPECT_EQ(device.records.configHlc(kOther), "");
  device.records.markWithdrawn(kId);
  // The withdrawal is stored as a setting, and the record stays readable with its config.
  EXPECT_EQ(device.records.byId(kId)->state, LinkState::withdrawn);
  EXPECT_EQ(device.records.withdrawnOrGone(), std::set<std::string>{kId});
}

}  // namespace
}  // namespace ombrel::links
