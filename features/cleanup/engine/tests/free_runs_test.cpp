// Runs against real buckets: nothing leaves its place unless its stored original read back whole (or an
// earlier whole read-back of the very same object vouches), and every move is recorded.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>

#include "features/cleanup/engine/tests/free_run_rig.h"
#include "testing/src/http_test_server.h"

namespace ombrel::cleanup {
namespace runs_test {

using namespace run_rig;
using R = std::optional<FreeReason>;

// For runs that are not meant to be interrupted.
const ShouldStop kGoOn = [] { return false; };

// Five files go in and one comes out moved. The four damaged originals differ in how they can be
// found out: the size or absence of an object is reported as its own reason, while damage that
// keeps the size takes a read of the whole body.
TEST(FreeRuns, AMoveTakesOnlyFilesWhoseOriginalReadsBackWhole) {
  onEachBucket([](Bucket& bucket) {
    FreeRig rig(bucket);
    rig.add("good", 5000, "sub");
    auto& corrupt = rig.add("corrupt");
    auto& other = rig.add("other");
    auto& shorter = rig.add("shorter");
    auto& missing = rig.add("missing");
    // Bytes that do not decrypt; bytes of other content under the same key and size; a cut object; none.
    Bytes flipped = corrupt.sealed;
    // One bit in the middle. The size stays the same, so only decrypting the object can show it.
    flipped[flipped.size() / 2] ^= 1;
    bucket.client().put(FaultyStore::originalKey(corrupt.id), flipped);
    {
      // A random key that the index knows nothing of. The size check below makes sure that this
      // case does not turn into objectWrongSize.
      auto otherKey = crypto::GuardedKey::random();
      Bytes sealed = crypto::encryptChunked(plainOf("x-other", other.plain.size()), otherKey);
      ASSERT_EQ(sealed.size(), other.sealed.size());
      bucket.client().put(FaultyStore::originalKey(other.id), sealed);
    }
    // One byte short of what the index expects.
    bucket.client().put(FaultyStore::originalKey(shorter.id),
                        Bytes(shorter.sealed.begin(), shorter.sealed.end() - 1));
    bucket.client().deleteObject(FaultyStore::originalKey(missing.id));
    // The other content's key is not the file's: that too is a copy that does not decrypt.
    auto engine = rig.engine();
    // Outcomes come back in the order of the items, although up to six are worked on at once.
    auto result = engine.moveFolder(rig.itemsOf(), rig.root.string(), kGoOn);
    EXPECT_EQ(result.stopMessage, std::nullopt);
    EXPECT_EQ(reasonsOf(result),
              (std::vector<R>{std::nullopt, FreeReason::readBackFailed, FreeReason::readBackFailed,
                              FreeReason::objectWrongSize, FreeReason::objectMissing}));
    EXPECT_TRUE(result.outcomes[0].moved);
    ASSERT_TRUE(result.outcomes[0].trashPath);
    // The record names the same place in the Trash as the outcome, and its moving mark is cleared
    // because the move was confirmed.
    EXPECT_EQ(rig.freedRecordOf(rig.files[0])->trash, result.outcomes[0].trashPath);
    EXPECT_FALSE(rig.freedRecordOf(rig.files[0])->moving);
    for (size_t i = 1; i < rig.files.size(); ++i)
      EXPECT_FALSE(rig.freedRecordOf(rig.files[i])) << i;
    rig.expectEveryFileSafe();
    // The survey lists the freed file as moved earlier, and no longer as an item.
    auto survey = engine.survey(rig.root.string());
    // ASSERT, since the first entry is read next.
    ASSERT_EQ(survey.freed.size(), 1u);
    EXPECT_EQ(survey.freed[0].path, rig.files[0].path.string());
    EXPECT_EQ(survey.items.size(), 4u);
  });
}

// The neighbour of the undecryptable copies above: here decryption succeeds, and only the hash of
// the result tells the wrong content. It has its own reason, readBackMismatch.
TEST(FreeRuns, AReadBackOfOtherContentOfTheSameKeyIsAMismatch) {
  S3Bucket bucket;
  FreeRig rig(bucket);
  auto& file = rig.add("a");
  // Same key, same size, other bytes: it decrypts, to the wrong content.
  auto key = rig.lib.crypto->fileKey(*rig.lib.index, file.id);
  Bytes plain = file.plain;
  // Changed before sealing, unlike the other tests that damage sealed bytes; a flipped sealed byte
  // would end as readBackFailed.
  plain[0] ^= 1;
  bucket.client().put(FaultyStore::originalKey(file.id), crypto::encryptChunked(plain, key));
  auto result = rig.engine().moveFolder(rig.itemsOf(), rig.root.string(), kGoOn);
  EXPECT_EQ(reasonsOf(result), (std::vector<R>{FreeReason::readBackMismatch}));
  rig.expectEveryFileSafe();
}

// The stored original is intact and only the key cannot be found. Reporting a bad copy would blame
// the bucket, so the reason is unexpected and the file id is not listed among the failed ones.
TEST(FreeRuns, AKeyThatHasNotArrivedIsUnexpectedNotABadCopy) {
  S3Bucket bucket;
  FreeRig rig(bucket);
  rig.add("a");
  // Its album's key never reached this device.
  rig.lib.index.exec("UPDATE file_collections SET collection_id = 'later' WHERE file_id = 'f-a'");
  auto result = rig.engine().checkFolder(rig.itemsOf(), rig.root.string(), kGoOn);
  EXPECT_EQ(reasonsOf(result), (std::vector<R>{FreeReason::unexpected}));
  EXPECT_TRUE(result.outcomes[0].failedFileIds.empty());
  rig.expectEveryFileSafe();
}

// A whole read-back leaves a record in the index. A later run may rely on it instead of reading
// again, but only while the object's tag is strong; the read counter shows which of the two
// happened.
TEST(FreeRuns, OnlyAStrongTagVouchesForAnEarlierReadBack) {
  onEachBucket([](Bucket& bucket) {
    FreeRig rig(bucket);
    auto& file = rig.add("a");
    auto engine = rig.engine();
    EXPECT_EQ(reasonsOf(engine.checkFolder(rig.itemsOf(), rig.root.string(), kGoOn)),
              (std::vector<R>{std::nullopt}));
    EXPECT_EQ(rig.store->readsOf(file.id), 1);
    // The record left by the first check, which the second check below can rely on.
    ASSERT_TRUE(sync::db::getKv(*rig.lib.index, freeVerifiedKey(file.id)));
    // The same object again: only a head request.
    EXPECT_EQ(reasonsOf(engine.checkFolder(rig.itemsOf(), rig.root.string(), kGoOn)),
              (std::vector<R>{std::nullopt}));
    // Only asserted where tags are strong. Apache may still give a weak tag for a file this new,
    // and a second read is then right.
    if (bucket.strongTags()) EXPECT_EQ(rig.store->readsOf(file.id), 1);
    // Taken afresh because Apache may have read once or twice by now.
    const int before = rig.store->readsOf(file.id);
    // Weak tags promise nothing about the bytes: read back again, and other bytes of the same size show.
    rig.store->weakTags(true);
    EXPECT_EQ(reasonsOf(engine.checkFolder(rig.itemsOf(), rig.root.string(), kGoOn)),
              (std::vector<R>{std::nullopt}));
    EXPECT_EQ(rig.store->readsOf(file.id), before + 1);
    // Damages the last byte and keeps the size, so the head request alone shows nothing wrong.
    Bytes flipped = file.sealed;
    flipped.back() ^= 1;
    bucket.client().put(FaultyStore::originalKey(file.id), flipped);
    // Weak tags are still on. Were the earlier record believed here, the file would go to the
    // Trash with a broken original behind it.
    EXPECT_EQ(reasonsOf(engine.moveFolder(rig.itemsOf(), rig.root.string(), kGoOn)),
              (std::vector<R>{FreeReason::readBackFailed}));
    rig.expectEveryFileSafe();
  });
}

// Two moments at which a file can change under a run: while its original is being read back, and
// after its last hash but before the move. Both rewrites keep size and modification time, so a
// check of those two alone would miss them.
TEST(FreeRuns, AFileChangedWhileReadBackOrBeforeTheMoveStays) {
  onEachBucket([](Bucket& bucket) {
    FreeRig rig(bucket);
    auto& during = rig.add("during", 200'000);
    auto& after = rig.add("after");
    // Rewritten while its original streams in.
    rig.store->onChunkOf(during.id, [path = during.path](int chunk) {
      // Acts on the first chunk only, since a second rewrite would restore the old bytes. The path
      // is captured by value, as the hook lives on in the store.
      if (chunk == 0) rewriteKeepingTimes(path);
    });
    // Rewritten between its last hash and the move, same size and times: only its stamp tells.
    struct RewriteAfterHash final : library::LocalItems {
      library::FolderFiles files;
      std::string target;
      std::string kind() const override { return files.kind(); }
      void check(const FreeItem& item, std::optional<int64_t> size, const std::string& root) const override {
        files.check(item, size, root);
      }
      // Returns the hash of the old bytes, with the file already rewritten. The engine thus holds
      // a hash that was true a moment ago, which is the gap under test.
      library::HashedItem hash(const FreeItem& item) const override {
        auto hashed = files.hash(item);
        if (item.path == target) rewriteKeepingTimes(item.path);
        return hashed;
      }
      // Passed on unchanged: the real check has to notice the rewrite.
      void confirmUnchanged(const FreeItem& item, const library::HashedItem& hashed) const override {
        files.confirmUnchanged(item, hashed);
      }
    };
    auto local = std::make_shared<RewriteAfterHash>();
    local->target = after.path.string();
    // Takes the parts of an ordinary engine and replaces only the local file access, so store,
    // Trash and index stay those of the rig.
    FreeEngineParts parts = rig.engine().parts();
    parts.local = local;
    FreeSpaceEngine engine(parts);
    auto result = engine.moveFolder(rig.itemsOf(), rig.root.string(), kGoOn);
    EXPECT_EQ(reasonsOf(result), (std::vector<R>{FreeReason::changedLocally, FreeReason::changedLocally}));
    // Both changes are caught before the Trash is asked, not put right afterwards.
    EXPECT_EQ(rig.trash->calls, 0);
    // Both stay, with what they hold now.
    EXPECT_TRUE(fs::exists(during.path));
    EXPECT_TRUE(fs::exists(after.path));
    // expectEveryFileSafe is of no use here: it compares with the bytes the files were added with,
    // and both were rewritten.
    EXPECT_FALSE(rig.freedRecordOf(during));
    EXPECT_FALSE(rig.freedRecordOf(after));
  });
}

// The limit counts failures in a row, and one answer from the bucket sets the count back to zero.
TEST(FreeRuns, EightBucketFailuresInARowEndTheRunSevenDoNot) {
  S3Bucket bucket;
  FreeRig rig(bucket);
  // With one worker the items go in order, which is what makes "in a row" exact.
  rig.concurrency = 1;
  // The names run from p100 to p125, so the number has three digits in each key.
  for (int i = 0; i < 26; ++i)
    rig.add("p" + std::to_string(100 + i));
  // 7 fail, 1 answers, 7 fail, 1 answers, then every one fails.
  rig.store->failHeadsWhen([](const std::string& key) {
    // Example: files/f-p107/original gives 107, so n is 7 and this head request is let through.
    const int n = std::stoi(key.substr(std::string("files/f-p").size(), 3)) - 100;
    return n != 7 && n != 15;
  });
  auto result = rig.engine().checkFolder(rig.itemsOf(), rig.root.string(), kGoOn);
  EXPECT_EQ(result.stopMessage, kBucketStoppedText);
  // The 8th failure in a row (the 24th item) ends it.
  std::vector<R> expected(26, FreeReason::bucketUnreachable);
  // Items 0 to 6 fail, 7 answers, 8 to 14 fail, 15 answers. Items 16 to 23 are then eight failures
  // in a row, so 24 and 25 are left as notReached.
  expected[7] = expected[15] = std::nullopt;
  expected[24] = expected[25] = FreeReason::notReached;
  EXPECT_EQ(reasonsOf(result), expected);
}

// The bucket disappears after the first few files. What was moved by then stays moved, and the
// rest stays in the folder.
TEST(FreeRuns, ABucketGoneMidRunMovesNothingUnverified) {
  S3Bucket bucket;
  FreeRig rig(bucket);
  rig.concurrency = 1;
  for (int i = 0; i < 12; ++i)
    rig.add("g" + std::to_string(i));
  std::atomic<int> heads{0};
  // The first three head requests pass and the later ones fail. Of twelve files three are moved,
  // the next eight fail and end the run, and the last is not reached.
  rig.store->failHeadsWhen([&heads](const std::string&) { return ++heads > 3; });
  auto result = rig.engine().moveFolder(rig.itemsOf(), rig.root.string(), kGoOn);
  int moved = 0;
  for (const auto& outcome : result.outcomes) {
    if (outcome.moved) ++moved;
    // Any other reason would mean that a dead bucket was mistaken for a bad copy.
    EXPECT_TRUE(!outcome.reason || outcome.reason == FreeReason::bucketUnreachable ||
                outcome.reason == FreeReason::notReached);
  }
  EXPECT_EQ(moved, 3);
  EXPECT_EQ(result.stopMessage, kBucketStoppedText);
  rig.expectEveryFileSafe();
}

// The S3 stand-in, except that reading the originals of `stalled` goes to a server that sends the first
// bytes of the body and then nothing more until the bucket ends. The store's own silence limit is far
// longer than any test runs.
struct RealBucket {
  // Kept in a base class of its own so that it is built before the ForwardingStore base, whose
  // constructor needs this bucket's client.
  S3Bucket real;
};

// RealBucket has to stay first in the list of bases, because bases are built in that order. Head
// requests and all other files go to the real bucket, so a stalled file passes the checks on its
// object and fails only while its body is read.
class StallingBucket final : private RealBucket, public Bucket, public ombrel::testing::ForwardingStore {
 public:
  explicit StallingBucket(std::set<std::string> stalled)
      : ForwardingStore(real.client()), stalled_(std::move(stalled)) {
    server_.server().Get(".*", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1'000'000, "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The body is announced with 1,000,000 bytes but only 16 are
                                 // sent. The next call of the provider has offset 16 and parks on
                                 // the condition variable.
                                 if (offset == 0) return sink.write("0123456789abcdef", 16);
                                 std::unique_lock lock(mutex_);
                                 released_.wait(lock, [this] { return ended_; });
                                 // Ends the transfer without completing the body.
                                 return false;
                               });
    });
    server_.start();
    storage::S3Config config(*storage::parseUrl(server_.baseUrl()), "us-east-1", "stalls", "key", "secret",
                             std::nullopt, true, true);
    storage::S3ObjectStore::Options options;
    options.maxAttempts = 1;
    // One hour, so that the engine's own idle limit is what ends the read.
    options.timeoutMs = 3'600'000;
    stalling_ = std::make_unique<storage::S3ObjectStore>(config, options);
  }
  ~StallingBucket() override {
    {
      std::lock_guard lock(mutex_);
      // Parked handlers wait without a time limit, so they are woken here, before the members are
      // destroyed. The flag is set under the lock so that a handler just about to wait cannot miss
      // it.
      ended_ = true;
    }
    released_.notify_all();
  }

  std::unique_ptr<storage::ByteStream> openRead(const std::string& key, std::optional<int64_t> start,
                                                std::optional<int64_t> end) override {
    for (const auto& id : stalled_)
      if (key == FaultyStore::originalKey(id)) return stalling_->openRead(key, start, end);
    return ForwardingStore::openRead(key, start, end);
  }

  storage::ObjectStore& client() override { return *this; }
  const char* name() const override { return "a bucket that stalls mid-body"; }
  bool strongTags() const override { return true; }

 private:
  std::set<std::string> stalled_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool ended_ = false;
  // Declared after the mutex, the condition variable and the flag: members go in reverse order, so
  // the server ends while what its handlers use still exists.
  ombrel::testing::HttpTestServer server_;
  std::unique_ptr<storage::S3ObjectStore> stalling_;
};

// A connection that stays open but sends nothing raises no error by itself. The idle limit turns
// the silence into bucketUnreachable; a single such failure does not end the run, so the second
// file is still moved.
TEST(FreeRuns, AReadBackThatFallsSilentFailsAsAnUnreachableBucket) {
  StallingBucket bucket({"f-quiet"});
  FreeRig rig(bucket);
  rig.concurrency = 1;
  // The silence allowed between chunks, lowered so that the test does not wait for the usual
  // limit.
  rig.readBackIdleMs = 300;
  rig.add("quiet");
  rig.add("loud");
  auto result = rig.engine().moveFolder(rig.itemsOf(), rig.root.string(), kGoOn);
  EXPECT_EQ(reasonsOf(result), (std::vector<R>{FreeReason::bucketUnreachable, std::nullopt}));
  EXPECT_FALSE(result.outcomes[0].moved);
  EXPECT_TRUE(result.outcomes[1].moved);
  EXPECT_EQ(result.stopMessage, std::nullopt);
  rig.expectEveryFileSafe();
}

// The gate is asked at the start of a run and again once enough time has passed. A refusal ends
// the run with the gate's own text as the stop message, and a gate that throws counts as a
// refusal.
TEST(FreeRuns, TheGateRefusingAtTheStartOrAtItsReAskMovesNothingFurther) {
  S3Bucket bucket;
  {
    FreeRig rig(bucket);
    rig.add("a");
    rig.add("b");
    // A single answer repeats, so the gate refuses whenever it is asked.
    rig.gate->answers = {
        "Sync did not finish a round just now, so the bucket may not know about every file."};
    auto result = rig.engine().moveFolder(rig.itemsOf(), rig.root.string(), kGoOn);
    EXPECT_EQ(result.stopMessage, rig.gate->answers[0]);
    EXPECT_EQ(reasonsOf(result), (std::vector<R>{FreeReason::notReached, FreeReason::notReached}));
    EXPECT_EQ(rig.trash->calls, 0);
    EXPECT_FALSE(rig.freedRecordOf(rig.files[0]));
    // The answers are cleared so that only the exception can stop this run.
    rig.gate->answers.clear();
    rig.gate->throws = true;
    EXPECT_EQ(rig.engine().moveFolder(rig.itemsOf(), rig.root.string(), kGoOn).stopMessage, kGateFailedText);
    rig.expectEveryFileSafe();
  }
  {
    FreeRig rig(bucket);
    // One worker, so that the second file starts only after the first move has advanced the clock.
    rig.concurrency = 1;
    for (const char* name : {"a", "b", "c"})
      rig.add(name);
    // The first move takes 301 seconds; before the next item the gate is asked again and refuses.
    rig.trash->beforeMove = [&rig](const std::string&) { rig.clock.advance(std::chrono::seconds(301)); };
    // Passes the question at the start and refuses the next one.
    rig.gate->answers = {std::nullopt,
                         "The last sync failed, so the bucket may not know about every file: x"};
    auto result = rig.engine().moveFolder(rig.itemsOf(), rig.root.string(), kGoOn);
    // Once at the start and once after the 301 seconds. The refusal holds for the rest of the run,
    // so the gate is not asked again for c.
    EXPECT_EQ(rig.gate->asked, 2);
    EXPECT_EQ(result.stopMessage, "The last sync failed, so the bucket may not know about every file: x");
    // The file moved before the refusal keeps its success; the other two stay in place.
    EXPECT_EQ(reasonsOf(result),
              (std::vector<R>{std::nullopt, FreeReason::notReached, FreeReason::notReached}));
    rig.expectEveryFileSafe();
  }
}

// A stop has to take effect within an item, not just between two, as one large original can take
// long to read.
TEST(FreeRuns, AStopDuringAReadBackEndsTheItemUnreachedAndCountsItsBytesOnce) {
  S3Bucket bucket;
  FreeRig rig(bucket);
  rig.concurrency = 1;
  // Large enough for its original to arrive in more than one chunk, which the hook below depends
  // on.
  auto& big = rig.add("big", 3'000'000);
  rig.add("next");
  std::atomic<bool> stop{false};
  rig.store->onChunkOf(big.id, [&stop](int chunk) {
    // Chunk numbers start at 0, so the stop comes with the second chunk, when part of the bytes
    // may already have been reported.
    if (chunk == 1) stop = true;
  });
  std::vector<FreeProgress> reports;
  auto result = rig.engine().moveFolder(
      rig.itemsOf(), rig.root.string(), [&stop] { return stop.load(); },
      [&reports](const FreeProgress& progress) { reports.push_back(progress); });
  EXPECT_EQ(reasonsOf(result), (std::vector<R>{FreeReason::notReached, FreeReason::notReached}));
  ASSERT_FALSE(reports.empty());
  // The interrupted item counts as done although its outcome is notReached; the one after it was
  // not started and does not count.
  EXPECT_EQ(reports.back().done, 1);
  // The full size of the interrupted item, once: neither the part that was read nor that part
  // added to the whole.
  EXPECT_EQ(reports.back().bytesDone, 3'000'000);
  EXPECT_EQ(reports.back().bytesTotal, 3'000'000 + 3000);
  rig.expectEveryFileSafe();
}

// The engine compares the Trash's answer with what is on disk. A claimed move of a file that is
// still there ends as trashRefused, and a refused move of a file that is gone ends as
// movedUnconfirmed.
TEST(FreeRuns, ATrashThatRefusesOrLiesLeavesTheRecordsTrue) {
  S3Bucket bucket;
  struct Case {
    HostTrash::Mode mode;
    R reason;
    bool moved;
    bool record;  // the move record is kept
    std::optional<std::string> detail;
  };
  // The record follows the file, not the answer: it is kept in exactly the two cases where the
  // file really left its place.
  for (const auto& c : std::vector<Case>{
           {HostTrash::Mode::honest, std::nullopt, true, true, std::nullopt},
           {HostTrash::Mode::refuses, FreeReason::trashRefused, false, false, "refused 1"},
           {HostTrash::Mode::saysMovedButStays, FreeReason::trashRefused, false, false, std::nullopt},
           {HostTrash::Mode::movesButRefuses, FreeReason::movedUnconfirmed, true, true, "unknown"},
       }) {
    // A new rig for each case, with its own folder, index and Trash; only the bucket is shared.
    FreeRig rig(bucket);
    auto& file = rig.add("a");
    rig.trash->mode = c.mode;
    auto result = rig.engine().moveFolder(rig.itemsOf(), rig.root.string(), kGoOn);
    SCOPED_TRACE(static_cast<int>(c.mode));
    EXPECT_EQ(result.outcomes[0].reason, c.reason);
    EXPECT_EQ(result.outcomes[0].moved, c.moved);
    EXPECT_EQ(result.outcomes[0].detail, c.detail);
    EXPECT_EQ(rig.freedRecordOf(file).has_value(), c.record);
    EXPECT_EQ(fs::exists(file.path), !c.moved);
    if (c.mode == HostTrash::Mode::movesButRefuses) {
      // Gone, but the Trash did not say where: the record stays marked moving, listed as freed.
      EXPECT_TRUE(rig.freedRecordOf(file)->moving);
      EXPECT_EQ(rig.engine().survey(rig.root.string()).freed.size(), 1u);
    } else {
      // Not possible for the branch above: there the record names no place in the Trash, which
      // this check insists on.
      rig.expectEveryFileSafe();
    }
  }
}

// A reason set earlier, such as by a survey, is passed through as the outcome. The bucket is not
// asked about such an item.
TEST(FreeRuns, ItemsWithAReasonCostNothing) {
  S3Bucket bucket;
  FreeRig rig(bucket);
  rig.add("a");
  rig.add("b");
  auto items = rig.itemsOf();
  items[0].reason = FreeReason::notPushed;
  items[1].reason = FreeReason::uploadQueued;
  std::vector<FreeProgress> reports;
  auto result = rig.engine().moveFolder(items, rig.root.string(), kGoOn,
                                        [&reports](const FreeProgress& p) { reports.push_back(p); });
  EXPECT_EQ(reasonsOf(result), (std::vector<R>{FreeReason::notPushed, FreeReason::uploadQueued}));
  // This counter includes failed requests, so zero means that none was made.
  EXPECT_EQ(rig.store->heads(), 0);
  EXPECT_EQ(reports.back().refused, 2);
}

// A file known only by its content may match several library files. One whose stored original is
// good is enough, so a missing first copy must not decide the outcome.
TEST(FreeRuns, AContentMatchPassesOnTheSecondCopyWhenTheFirstIsMissing) {
  S3Bucket bucket;
  FreeRig rig(bucket);
  auto& first = rig.add("one");
  // A second library file of the same content whose original is fine.
  bucket.client().put(FaultyStore::originalKey("f-two"), rig.lib.addOriginalOf("f-two", first.plain));
  // The new file brings its own unpushed changes; left that way it would not qualify as a
  // candidate.
  rig.lib.index.exec("UPDATE outbox SET uploaded_seq = 1 WHERE uploaded_seq IS NULL");
  bucket.client().deleteObject(FaultyStore::originalKey(first.id));
  // Has no file id, so the engine has to find the library files by hashing the content. The item
  // carries its own root, as the content calls take no folder.
  FreeItem dropped{.path = first.path.string(),
                   .size = static_cast<int64_t>(first.plain.size()),
                   .root = rig.root.string()};
  auto result = rig.engine().checkContent({dropped}, kGoOn);
  ASSERT_EQ(result.outcomes.size(), 1u);
  EXPECT_EQ(result.outcomes[0].reason, std::nullopt);
  // The outcome names the library file that passed, not the first one tried.
  EXPECT_EQ(result.outcomes[0].fileId, "f-two");
  EXPECT_EQ(result.outcomes[0].hash, stores::rigs::blake2bHex(first.plain));
  // False because the original was read in this run and not vouched for by an earlier one.
  EXPECT_FALSE(result.outcomes[0].verifiedEarlier);
  // With both gone, the failed ids name them.
  bucket.client().deleteObject(FaultyStore::originalKey("f-two"));
  // f-two read back whole a moment ago, but that cannot vouch for an object that is no longer
  // there.
  result = rig.engine().moveContent({dropped}, kGoOn);
  EXPECT_EQ(result.outcomes[0].reason, FreeReason::objectMissing);
  EXPECT_EQ(result.outcomes[0].failedFileIds.size(), 2u);
  rig.expectEveryFileSafe();
}

}  // namespace runs_test
}  // namespace ombrel::cleanup

namespace ombrel::cleanup {
namespace runs_test {

// Three files that left the library: two are in its trash, where a stored original is still
// expected, and one is deleted for good. The first kind needs a read-back before the local file
// may go, the second does not.
TEST(FreeRuns, AnOriginalOfAFileInTheLibraryTrashGoesOnlyWhenItsStoredCopyReadsBack) {
  S3Bucket bucket;
  FreeRig rig(bucket);
  auto& good = rig.add("good");
  auto& corrupt = rig.add("corrupt");
  auto& deleted = rig.add("deleted");
  rig.lib.index.exec("UPDATE files SET trashed_ms = 5 WHERE id IN (?, ?)",
                     {DbValue(good.id), DbValue(corrupt.id)});
  rig.lib.index.exec("UPDATE files SET deleted_hlc = 'd' WHERE id = ?", {DbValue(deleted.id)});
  Bytes flipped = corrupt.sealed;
  // Keeps the size, so the damage shows only when the object is read.
  flipped[flipped.size() / 2] ^= 1;
  bucket.client().put(FaultyStore::originalKey(corrupt.id), flipped);
  auto engine = rig.engine();
  auto items = engine.listRemoved();
  ASSERT_EQ(items.size(), 3u);
  // moveRemoved takes no folder argument, so each item has to bring its root along.
  for (auto& item : items)
    item.root = rig.root.string();
  auto result = engine.moveRemoved(items, kGoOn);
  // Looked up by path, so the test does not depend on the order in which listRemoved returns the
  // files.
  std::map<std::string, FreeOutcome> byPath;
  for (const auto& outcome : result.outcomes)
    byPath[outcome.item.path] = outcome;
  EXPECT_TRUE(byPath[good.path.string()].moved);
  // A time of verification without the earlier mark means that the original was read back in this
  // very run.
  EXPECT_FALSE(byPath[good.path.string()].verifiedEarlier);
  EXPECT_TRUE(byPath[good.path.string()].verifiedMs);
  EXPECT_FALSE(byPath[corrupt.path.string()].moved);
  EXPECT_EQ(byPath[corrupt.path.string()].reason, FreeReason::readBackFailed);
  // The refused file is still in its place, and its bytes are unchanged.
  EXPECT_TRUE(fs::exists(corrupt.path));
  EXPECT_TRUE(readBytes(corrupt.path) == corrupt.plain);
  // Deleted for good: no stored original to hold it against, so it goes as the question says it does.
  EXPECT_TRUE(byPath[deleted.path.string()].moved);
  // No verification time, so the outcome does not claim a read-back that did not take place.
  EXPECT_FALSE(byPath[deleted.path.string()].verifiedMs);
}

}  // namespace runs_test
}  // namespace ombrel::cleanup
