// The store check on a real encrypted index with originals sealed as uploads seal them, in the strict S3
// stand-in: a corrupted copy is recorded as gone when a good copy exists, a copy that fails once passes,
// a refused sign-in and an unanswered store end the check with their problem.

#include <gtest/gtest.h>
#include <sodium.h>

#include <memory>
#include <string>
#include <vector>

#include "core_base/src/base64.h"
#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/library_keys.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_storage/src/common/url.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/op.h"
#include "core_sync/src/replicator/replicator.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/stores/check/store_check.h"
#include "features/stores/check/tests/originals_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/s3_stand_in.h"

namespace ombrel::stores {
namespace {

using sync::db::DbValue;

// Answers one head of a key as missing, then passes everything on.
struct OnceMissing final : ombrel::testing::ForwardingStore {
  using ForwardingStore::ForwardingStore;
  std::string key;
  // Turns true at the first head of `key`. The test reads it as well, to prove that the miss was
  // really served.
  bool spent = false;
  std::optional<storage::ObjectInfo> head(const std::string& asked) override {
    if (asked == key && !spent) {
      spent = true;
      return std::nullopt;
    }
    // Other keys, and the same key from the second time on, get the wrapped store's own answer.
    return ForwardingStore::head(asked);
  }
};

struct CheckRig : rigs::OriginalsRig {
  std::shared_ptr<storage::MemoryObjectStore> home = std::make_shared<storage::MemoryObjectStore>();
  ombrel::testing::S3StandIn server;
  std::shared_ptr<storage::S3ObjectStore> bucket;
  ombrel::testing::FakeClock clock{1'800'000'000'000};

  CheckRig() {
    const auto& o = server.options();
    storage::S3ObjectStore::Options options;
    // With a single attempt, a failure scripted on the server reaches the check and is not hidden
    // by a retry in the client.
    options.maxAttempts = 1;
    bucket = std::make_shared<storage::S3ObjectStore>(
        storage::S3Config(*storage::parseUrl(server.endpoint()), o.region, o.bucket, o.accessKey, o.secretKey,
                          std::nullopt, true, true),
        options);
  }

  // An uploaded file whose sealed original sits in the home and in the bucket.
  void addFile(const std::string& id, size_t plainBytes = 3000) {
    Bytes sealed = addOriginal(id, plainBytes);
    // Only "st" gets a presence row. The home needs none, as a file without a row for the home
    // counts as present there.
    writer->fileStored(id, "st", true);
    home->put("files/" + id + "/original", sealed);
    server.store().put("files/" + id + "/original", sealed);
  }
  // Flips one bit in the middle and keeps the length, so the size alone can't give the damage
  // away. A second call on the same file would flip the bit back.
  void corrupt(const std::string& id) {
    Bytes bytes = server.store().get("files/" + id + "/original");
    bytes[bytes.size() / 2] ^= 0x40;
    server.store().put("files/" + id + "/original", bytes);
  }
  StoreEntry entry(const std::string& id, std::shared_ptr<storage::ObjectStore> store, bool isHome) {
    StoreEntry e;
    e.id = id;
    e.home = isHome;
    e.role = storage::StoreRole::library;
    e.store = std::move(store);
    return e;
  }
  // A test may pass its own wrapper to stand as "st"; with null the plain bucket is checked.
  StoreCheckResult check(std::shared_ptr<storage::ObjectStore> checked = nullptr) {
    LibraryStores stores{"lib",
                         "lib",
                         std::nullopt,
                         {entry("lib", home, true), entry("st", checked ? checked : bucket, false)}};
    // The index owns the database, so this pointer has a deleter that does nothing; a normal one
    // would free it a second time.
    StoreCheckParts parts{std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](sync::db::LibraryDb*) {}),
                          crypto,
                          stores,
                          "st",
                          [w = writer] { return w; },
                          &clock};
    return StoreCheck(parts).run();
  }
  // None means that no row exists, false that the copy is recorded as gone, true that it is
  // recorded as present.
  std::optional<bool> presentIn(const std::string& id, const std::string& store) {
    return index.db->call([&](sync::db::DbContext& context) -> std::optional<bool> {
      auto rows = context.select("SELECT present FROM file_stores WHERE file_id = ? AND store_id = ?",
                                 {DbValue(id), DbValue(store)});
      if (rows.empty()) return std::nullopt;
      return sync::db::convertInteger(rows.at(0)["present"], "present") != 0;
    });
  }
};

TEST(StoreCheckRun, ACorruptedCopyIsMarkedGoneWhenAGoodCopyExistsAndNothingIsDeleted) {
  CheckRig rig;
  rig.addFile("good");
  rig.addFile("bad");
  rig.corrupt("bad");
  auto result = rig.check();
  // A failed copy counts as checked too: two files were checked and one of the two failed.
  EXPECT_EQ(result.checked, 2);
  EXPECT_EQ(result.failed, 1);
  EXPECT_EQ(result.marked, 1);
  EXPECT_EQ(result.onlyCopy, 0);
  EXPECT_EQ(result.problem, std::nullopt);
  EXPECT_EQ(result.checkedMs, rig.clock.nowMs());
  // The row stays and turns to not present; if it were removed, this would give none.
  EXPECT_EQ(rig.presentIn("bad", "st"), std::optional<bool>(false));
  EXPECT_EQ(rig.presentIn("good", "st"), std::optional<bool>(true));
  // Marking changes the index alone: the damaged object is still in the bucket.
  EXPECT_TRUE(rig.server.store().head("files/bad/original"));
}

TEST(StoreCheckRun, ACorruptedOnlyCopyIsCountedAndLeftAlone) {
  CheckRig rig;
  rig.addFile("only");
  // The home still holds the bytes, but the index now says it does not. The check goes by that
  // record, so the copy in "st" counts as the only one.
  rig.writer->fileStored("only", "lib", false);
  rig.corrupt("only");
  auto result = rig.check();
  EXPECT_EQ(result.failed, 1);
  EXPECT_EQ(result.onlyCopy, 1);
  EXPECT_EQ(result.marked, 0);
  // Marked gone, the file would have no recorded copy left, so the row stays as it was.
  EXPECT_EQ(rig.presentIn("only", "st"), std::optional<bool>(true));
}

TEST(StoreCheckRun, ACopyThatFailsOnceReadsBackTheSecondTime) {
  CheckRig rig;
  rig.addFile("flaky");
  auto once = std::make_shared<OnceMissing>(*rig.bucket);
  // Has to equal the key the check asks for, to the letter; otherwise no head would be answered as
  // missing.
  once->key = "files/flaky/original";
  auto result = rig.check(once);
  EXPECT_TRUE(once->spent);
  // Both tries count as one checked file, and the first miss leaves no trace in the result.
  EXPECT_EQ(result.checked, 1);
  EXPECT_EQ(result.failed, 0);
}

TEST(StoreCheckRun, ARefusedSignInAndAnUnansweredStoreEndTheCheckWithTheirProblem) {
  struct Case {
    int status;
    const char* code;
    StoreCheckProblem problem;
  };
  for (const auto& c : {Case{403, "AccessDenied", StoreCheckProblem::refused},
                        Case{503, "SlowDown", StoreCheckProblem::unreachable}}) {
    SCOPED_TRACE(c.status);
    CheckRig rig;
    rig.addFile("a");
    // One failure is enough to end the check. Each case has a rig of its own, so no scripted
    // answer is left for the next.
    rig.server.failNext(1, c.status, c.code);
    auto result = rig.check();
    // Trouble with the store is not counted as a failed copy, so all counts stay 0. The time is
    // still set, as the one-hour wait after a problem runs from it.
    EXPECT_EQ(result, (StoreCheckResult{rig.clock.nowMs(), 0, 0, 0, 0, 0, c.problem}));
  }
}

TEST(StoreCheckChoice, TheBudgetTakesAtMostFourFilesAndSixtyFourMegabytes) {
  // Files are named by position, f0, f1 and so on, so the ids that come back show which sizes were
  // taken.
  auto sized = [](std::vector<int64_t> sizes) {
    std::vector<CheckCandidate> candidates;
    for (size_t i = 0; i < sizes.size(); ++i)
      candidates.push_back({"f" + std::to_string(i), sizes[i], 1, "h", 2});
    std::vector<std::string> ids;
    for (const auto& file : chooseOriginals(candidates))
      ids.push_back(file.id);
    return ids;
  };
  // Two files make 60,000,000 bytes; a third would make 90,000,000, over the 64,000,000 allowed.
  EXPECT_EQ(sized({30'000'000, 30'000'000, 30'000'000}), (std::vector<std::string>{"f0", "f1"}));
  EXPECT_EQ(sized({1, 1, 1, 1, 1}), (std::vector<std::string>{"f0", "f1", "f2", "f3"}));
  // 60,000,000 and 5,000,000 would be too much, so f1 is passed over, but the choice goes on and
  // f2 brings the total to exactly the limit. The first size is above the limit for one file,
  // which the choice itself does not apply: the candidate query does.
  EXPECT_EQ(sized({60'000'000, 5'000'000, 4'000'000}), (std::vector<std::string>{"f0", "f2"}));

  sync::db::fixtures::TestIndex index;
  auto add = [&](const std::string& id, const std::string& assignments) {
    // The caller's assignments come last, so "old" can set file_enc_version again over the 2 given
    // here.
    sync::db::fixtures::addFile(index, id,
                                "content_hash = 'h', size_bytes = 1, file_enc_version = 2, " + assignments);
  };
  add("fits", "original_bytes = 32000000");
  // One byte over the limit for one file, while "fits" sits exactly on it and is taken.
  add("large", "original_bytes = 32000001");
  add("empty", "original_bytes = 0");
  add("old", "original_bytes = 5, file_enc_version = 0");
  add("gone", "original_bytes = 5");
  add("there", "original_bytes = 5");
  index.exec(
      "INSERT INTO file_stores (file_id, store_id, present) VALUES ('gone', 'lib', 0), ('there', 'st', 1)");
  auto idsIn = [&](const std::string& store) {
    std::set<std::string> ids;
    index.db->call([&](sync::db::DbContext& context) {
      for (const auto& file : checkCandidatesIn(context, store, "lib"))
        ids.insert(file.id);
    });
    return ids;
  };
  // For the home a missing row means present, so "fits" and "there" are in, and "gone" is out by
  // its row with 0.
  EXPECT_EQ(idsIn("lib"), (std::set<std::string>{"fits", "there"}));
  // For another store only a row that says present counts, so "fits", which has no row, is not a
  // candidate.
  EXPECT_EQ(idsIn("st"), (std::set<std::string>{"there"}));
  // The id is compared as it stands; if "%" worked as a wildcard, "there" would turn up here.
  EXPECT_EQ(idsIn("st%"), (std::set<std::string>{}));
}

TEST(StoreCheckResults, StoredResultsRoundTripAndBadOnesAreIgnored) {
  StoreCheckResult clean{100, 4, 1000, 1, 1, 0, std::nullopt};
  // The text is compared whole, so the order of the keys is fixed too, and a result without a
  // problem has no "problem" key.
  EXPECT_EQ(clean.toJson(),
            R"({"v":1,"checkedMs":100,"checked":4,"bytes":1000,"failed":1,"marked":1,"onlyCopy":0})");
  EXPECT_EQ(StoreCheckResult::fromJson(clean.toJson()), clean);
  StoreCheckResult refused{100, 0, 0, 0, 0, 0, StoreCheckProblem::refused};
  EXPECT_EQ(StoreCheckResult::fromJson(refused.toJson()), refused);
  for (const char* bad :
       {R"({"v":2,"checkedMs":1})", R"({"v":1,"checkedMs":"1"})", R"({"v":1})", "[1]", "nope", ""})
    EXPECT_EQ(StoreCheckResult::fromJson(bad), std::nullopt) << bad;
  // Only the version and the check time can void a stored result; a count of the wrong type falls
  // back to 0 and an unknown problem to none.
  EXPECT_EQ(StoreCheckResult::fromJson(R"({"v":1,"checkedMs":5,"checked":"x","problem":"odd"})"),
            (StoreCheckResult{5, 0, 0, 0, 0, 0, std::nullopt}));
  EXPECT_EQ(storeCheckKey("st_1"), "storeCheck/st_1");
}

TEST(StoreCheckResults, AStoreIsDueAfterThreeDaysOrAnHourAfterAProblemOrWhenTheClockWentBack) {
  const int64_t at = 1'000'000'000;
  StoreCheckResult clean{at, 1, 1, 0, 0, 0, std::nullopt};
  StoreCheckResult problem{at, 0, 0, 0, 0, 0, StoreCheckProblem::unreachable};
  EXPECT_TRUE(storeCheckDue(std::nullopt, at));
  EXPECT_FALSE(storeCheckDue(clean, at + kCheckIntervalMs - 1));
  // Written as a number and not as the constant, so a change of the constant shows here.
  EXPECT_TRUE(storeCheckDue(clean, at + 259'200'000));
  EXPECT_FALSE(storeCheckDue(problem, at + 3'599'999));
  EXPECT_TRUE(storeCheckDue(problem, at + 3'600'000));
  // Without this rule, a check made while the clock ran far ahead would put off the next one until
  // the time had caught up.
  EXPECT_TRUE(storeCheckDue(clean, at - 1));
}

}  // namespace
}  // namespace ombrel::stores
