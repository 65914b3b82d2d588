// Phone cleanup on a real index and bucket with a stand-in phone: batches, declines, reports the phone
// gives or does not give, and the removal records; and the media_trash client on a fake channel.

#include "features/cleanup/phone/phone_cleanup.h"

#include <gtest/gtest.h>

#include "core/tests/core_test_support.h"
#include "features/cleanup/engine/tests/free_run_rig.h"
#include "features/cleanup/phone/native_media_remover.h"

namespace ombrel::cleanup {
namespace phone_test {

using namespace run_rig;
using ombrel::testing::await;

// Camera-roll assets by id, hashed from memory.
class FakeAssets final : public library::LocalItems {
 public:
  // The same kind that add() records its source items under, so that lookups by kind and path find
  // them.
  std::string kind() const override { return "android_asset"; }
  // This and confirmUnchanged accept everything, so no refusal in these tests comes from them.
  void check(const FreeItem&, std::optional<int64_t>, const std::string&) const override {}
  library::HashedItem hash(const FreeItem& item) const override {
    // The lock lets several threads hash at once, as the rig sets a concurrency of 3. An id
    // without bytes makes at() throw.
    std::lock_guard lock(mutex);
    return {stores::rigs::blake2bHex(bytes.at(item.path)), std::nullopt};
  }
  void confirmUnchanged(const FreeItem&, const library::HashedItem&) const override {}
  mutable std::mutex mutex;
  std::map<std::string, Bytes> bytes;
};

// A phone with settable answers. It logs the ids of each call and keeps every asset's state in one
// map, which remove() changes and presence() reads.
class FakePhone final : public MediaRemover {
 public:
  RemovalMode mode() override { return modeNow; }
  std::map<std::string, AssetPresence> presence(const std::vector<std::string>& ids) override {
    asked.push_back(ids);
    if (presenceFails) throw std::runtime_error("no answer");
    std::map<std::string, AssetPresence> out;
    // An id with no known state is left out of the answer, which is how a test makes the phone say
    // nothing about an asset.
    for (const auto& id : ids)
      if (auto it = states.find(id); it != states.end()) out[id] = it->second;
    return out;
  }
  RemovalReply remove(const std::vector<std::string>& ids) override {
    removed.push_back(ids);
    RemovalReply reply;
    reply.declined = declines;
    for (const auto& id : ids) {
      states[id] = declines ? AssetPresence::present : goneAs;
      // When silent, the state still changes but the reply does not tell, so the truth can only be
      // learned through presence().
      if (!silent) reply.presence[id] = states[id];
    }
    return reply;
  }
  RemovalMode modeNow = RemovalMode::oneByOne;
  AssetPresence goneAs = AssetPresence::gone;
  bool declines = false;
  bool silent = false;
  bool presenceFails = false;
  std::map<std::string, AssetPresence> states;
  std::vector<std::vector<std::string>> removed;
  std::vector<std::vector<std::string>> asked;
};

struct PhoneRig {
  // Declared before the rig, which is built from it: members are initialized in the order of
  // declaration.
  S3Bucket bucket;
  FreeRig rig{bucket};
  std::shared_ptr<FakeAssets> assets = std::make_shared<FakeAssets>();
  FakePhone phone;
  std::unique_ptr<FreeSpaceEngine> engine;
  std::vector<FreeItem> items;

  PhoneRig() {
    // Everything but the local assets and the concurrency is taken over from the rig's own engine.
    FreeEngineParts parts = rig.engine().parts();
    parts.local = assets;
    parts.concurrency = 3;
    engine = std::make_unique<FreeSpaceEngine>(parts);
  }
  // Sets up an asset that is fully backed up. The stored original, the hash in the index and the
  // bytes on the phone all come from the same plain bytes, so they agree. The returned reference
  // holds only until the next add(), which may make the vector reallocate.
  FreeItem& add(const std::string& id, std::optional<std::string> pair = std::nullopt) {
    Bytes plain = plainOf(id, 500);
    const std::string fileId = "f-" + id;
    bucket.client().put(FaultyStore::originalKey(fileId), rig.lib.addOriginalOf(fileId, plain));
    rig.lib.index->recordSourceItem("android_asset", id, stores::rigs::blake2bHex(plain), 5, fileId);
    // Marks all outbox rows as uploaded, as if every change to the files had been pushed.
    rig.lib.index.exec("UPDATE outbox SET uploaded_seq = 1 WHERE uploaded_seq IS NULL");
    if (pair)
      rig.lib.index.exec("UPDATE files SET pair_id = ? WHERE id = ?", {DbValue(*pair), DbValue(fileId)});
    assets->bytes[id] = plain;
    phone.states[id] = AssetPresence::present;
    items.push_back({.path = id, .size = 500, .fileId = fileId, .pairId = pair});
    return items.back();
  }
  // With no wait function and no stamp function, run() skips the wait for the app and the
  // comparison of stamps.
  PhoneCleanup cleanup() { return PhoneCleanup({engine.get(), &phone, nullptr, nullptr}); }
  // None means either that there is no record or that its text cannot be read.
  std::optional<FreedAssetRecord> record(const std::string& id) {
    auto text = sync::db::getKv(*rig.lib.index, std::string(kFreedAssetPrefix) + id);
    return text ? readFreedAsset(*text) : std::nullopt;
  }
};

const ShouldStop kGoOn = [] { return false; };

TEST(PhoneCleanup, BatchesOfTwentyOnAPhoneThatAsksAboutEach) {
  PhoneRig p;
  for (int i = 0; i < 45; ++i)
    p.add("a" + std::to_string(i));
  auto result = p.cleanup().run(p.items, PhoneFlow::backedUp, nullptr, kGoOn);
  std::vector<size_t> sizes;
  for (const auto& batch : p.phone.removed)
    sizes.push_back(batch.size());
  // The limit is 20 in oneByOne mode, so 45 items make two full batches and a rest of five.
  EXPECT_EQ(sizes, (std::vector<size_t>{20, 20, 5}));
  for (const auto& outcome : result.outcomes) {
    EXPECT_TRUE(outcome.moved);
    EXPECT_EQ(outcome.detail, "gone");
  }
  // The record was first written as moving; the second write, after the phone's report, gave it a
  // state and cleared the mark.
  EXPECT_EQ(p.record("a0")->state, "gone");
  EXPECT_FALSE(p.record("a0")->moving);
}

TEST(PhoneCleanup, ADeclineKeepsTheAssetsDropsTheirRecordsAndEndsTheRun) {
  PhoneRig p;
  for (int i = 0; i < 25; ++i)
    p.add("d" + std::to_string(i));
  p.phone.declines = true;
  auto result = p.cleanup().run(p.items, PhoneFlow::backedUp, nullptr, kGoOn);
  // The 25 items make batches of 20 and 5, and the decline of the first keeps the second from
  // being sent.
  ASSERT_EQ(p.phone.removed.size(), 1u);
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(result.outcomes[i].reason, FreeReason::declined);
    // The record written ahead of the removal has been dropped again, because the phone reported
    // the asset as present.
    EXPECT_FALSE(p.record(p.items[i].path));
  }
  for (size_t i = 20; i < 25; ++i)
    EXPECT_EQ(result.outcomes[i].reason, FreeReason::notReached);
}

TEST(PhoneCleanup, ASilentPhoneIsAskedWhatHappened) {
  PhoneRig p;
  p.add("s1");
  p.add("s2");
  p.phone.silent = true;
  p.phone.goneAs = AssetPresence::trashed;
  auto result = p.cleanup().run(p.items, PhoneFlow::backedUp, nullptr, kGoOn);
  // One batch without a report leads to exactly one question.
  EXPECT_EQ(p.phone.asked.size(), 1u);
  EXPECT_TRUE(result.outcomes[0].moved);
  EXPECT_EQ(result.outcomes[0].detail, "trashed");
  // When asking fails too, nothing is known: the records stay marked moving.
  PhoneRig q;
  q.add("u1");
  q.phone.silent = true;
  q.phone.presenceFails = true;
  auto unknown = q.cleanup().run(q.items, PhoneFlow::backedUp, nullptr, kGoOn);
  EXPECT_EQ(unknown.outcomes[0].reason, FreeReason::removalUnknown);
  EXPECT_TRUE(q.record("u1")->moving);
}

TEST(PhoneCleanup, APairStaysTogetherAndNoRemovalWithoutAndroidTen) {
  PhoneRig p;
  p.add("still", "p");
  p.add("video", "p");
  // The still's upload failed again: its video stays with it.
  p.rig.lib.index.exec(
      "INSERT INTO upload_queue (source_kind, source_id, collection_id, status, created_ms, updated_ms) "
      "VALUES "
      "('android_asset', 'still', 'al', 'failed', 1, 1)");
  auto result = p.cleanup().run(p.items, PhoneFlow::backedUp, nullptr, kGoOn);
  // The still is refused for its own queue row, and the video, which has no fault of its own, only
  // for its partner.
  EXPECT_EQ(result.outcomes[0].reason, FreeReason::uploadFailed);
  EXPECT_EQ(result.outcomes[1].reason, FreeReason::partnerStays);
  EXPECT_TRUE(p.phone.removed.empty());
  // With this mode the run ends before it checks any item, so the message comes back whatever
  // state the items are in.
  p.phone.modeNow = RemovalMode::unavailable;
  auto none = p.cleanup().run(p.items, PhoneFlow::backedUp, nullptr, kGoOn);
  EXPECT_EQ(none.stopMessage, kNeedsAndroid10);
}

TEST(PhoneCleanup, SettlingRecordsFollowsWhatThePhoneSays) {
  PhoneRig p;
  auto put = [&p](const std::string& id, FreedAssetRecord record) {
    p.rig.lib.index->putKv(std::string(kFreedAssetPrefix) + id, freedAssetJson(record));
  };
  put("gone", {"f1", 1, 1, std::nullopt, true});
  put("here", {"f2", 1, 1, std::nullopt, true});
  put("unsaid", {"f3", 1, 1, std::nullopt, true});
  // There is no entry for "unsaid", so the phone's answer leaves it out and its record has to stay
  // as it was.
  p.phone.states = {{"gone", AssetPresence::gone}, {"here", AssetPresence::present}};
  p.cleanup().settleRecords();
  EXPECT_EQ(p.record("gone"), (FreedAssetRecord{"f1", 1, 1, "gone", false}));
  EXPECT_FALSE(p.record("here"));
  EXPECT_TRUE(p.record("unsaid")->moving);
}

TEST(NativeMediaRemover, RepliesOnAFakeChannel) {
  ChannelRegistry registry;
  NativeMediaRemover remover(registry);
  // Nothing answers here: not available.
  EXPECT_EQ(await(remover.mode()), RemovalMode::unavailable);
  // A missing handler gives a filled-in reply rather than an exception, unlike a presence query.
  EXPECT_EQ(await(remover.remove({"a"})), (RemovalReply{{}, false, "not_available"}));
  MethodChannel phone{registry, channelName("media_trash"), ChannelSide::Host};
  std::vector<MethodCall> calls;
  ChannelValue answer;
  phone.setCallHandler([&](const MethodCall& call, const ChannelResult& result) {
    calls.push_back(call);
    result.success(answer);
  });
  // The handler is in place by now, so the empty call log proves that an empty list never reaches
  // the channel.
  EXPECT_TRUE(await(remover.presence({})).empty());
  EXPECT_TRUE(calls.empty());
  answer = ChannelValue(std::string("oneByOne"));
  EXPECT_EQ(await(remover.mode()), RemovalMode::oneByOne);
  // Holds two odd values on purpose: the unknown word "odd" must read as present, and "true" as
  // text must not read as a decline.
  answer =
      ChannelMap{{"presence", ChannelMap{{"a", "gone"}, {"b", "present"}, {"c", "odd"}, {"d", "trashed"}}},
                 {"declined", "true"}};
  auto reply = await(remover.remove({"a", "b"}));
  EXPECT_FALSE(reply.declined);
  EXPECT_EQ(reply.presence, (std::map<std::string, AssetPresence>{{"a", AssetPresence::gone},
                                                                  {"b", AssetPresence::present},
                                                                  {"c", AssetPresence::present},
                                                                  {"d", AssetPresence::trashed}}));
  EXPECT_EQ(calls.back().arguments,
            ChannelValue(ChannelMap{{"ids", ChannelList{ChannelValue("a"), ChannelValue("b")}}}));
  // A successful reply of the wrong shape gives an empty map and does not throw.
  answer = ChannelList{ChannelValue("a")};
  EXPECT_TRUE(await(remover.presence({"a"})).empty());
  // A handler that answers with an empty value gives "no_reply", distinct from the "not_available"
  // of a channel without a handler.
  answer = ChannelValue();
  EXPECT_EQ(await(remover.remove({"a"})).failure, "no_reply");
}

}  // namespace phone_test
}  // namespace ombrel::cleanup
