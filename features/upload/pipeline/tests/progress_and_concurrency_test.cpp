/*
 * Checks what one queued file's upload relies on, with no store or index behind it: the progress
 * record built from a queue row and moved from stage to stage, the JSON state kept with it, and
 * the waits that bound and order concurrent rows. The wait tests put real threads on the slots and
 * hash claims; a row whose stop signal aborts leaves its wait with RowStopped. Grace periods and
 * reload ages run on a FakeClock, so thirty seconds or five minutes pass without real waiting.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <future>
#include <thread>

#include "core_sync/src/db/tables/upload_queue_g.h"
#include "features/upload/pipeline/pipeline_concurrency.h"
#include "features/upload/pipeline/upload_file_progress.h"
#include "features/upload/pipeline/upload_state.h"
#include "testing/src/fake_clock.h"

namespace ombrel {
namespace {

// Builds the row in memory with just the fields progress reads here; a size of 0 stands for a file
// whose size is not known yet.
sync::db::UploadQueueRow rowOf(int64_t size, std::optional<std::string> parts) {
  sync::db::UploadQueueRow::Fields fields;
  fields.id = 3;
  fields.displayName = "/photos/trip/IMG_1.jpg";
  fields.sizeBytes = size;
  fields.partsJson = std::move(parts);
  return sync::db::UploadQueueRow(fields);
}

const std::string kThreeParts = R"([{"n":1,"e":"a"},{"n":2,"e":"b"},{"n":3,"e":"c"}])";

TEST(UploadFileProgress, AResumedRowStartsWithItsRecordedParts) {
  // Three recorded parts of 8,388,608 bytes make 25,165,824, more than the file holds, so the
  // count is capped at its 20,000,000 bytes. The row without a size below has nothing to cap by
  // and keeps the full product.
  EXPECT_EQ(UploadFileProgress::fromRow(std::nullopt, rowOf(20'000'000, kThreeParts)).sentBytes, 20'000'000);
  auto unsized = UploadFileProgress::fromRow(std::nullopt, rowOf(0, kThreeParts));
  EXPECT_EQ(unsized.sentBytes, 25'165'824);
  EXPECT_EQ(unsized.partsDone, 3);
  EXPECT_EQ(unsized.phase, UploadPhase::opening);
  EXPECT_EQ(unsized.displayName(), "IMG_1.jpg");
  EXPECT_EQ(UploadFileProgress{}.displayName(), "Unnamed file");
  // A row taken again keeps the size and send total of its earlier record.
  auto earlier = unsized.withStage(UploadPhase::checking, 0, 900).withStage(UploadPhase::encrypting, 0, 916);
  // This row brings neither size nor parts, so 900 and 916 can only come from the earlier record,
  // even after a retry was noted on it.
  auto again = UploadFileProgress::fromRow(earlier.retrying(5, "network"), rowOf(0, std::nullopt));
  EXPECT_EQ(again.sizeBytes, 900);
  EXPECT_EQ(again.sendTotal, 916);
}

// Reaching the encrypting stage is what marks the check as passed, and the counts then start again
// from 0 against the new total of 1016.
TEST(UploadFileProgress, StagesMoveTheRecord) {
  auto p = UploadFileProgress::fromRow(std::nullopt, rowOf(1000, std::nullopt));
  p = p.withStage(UploadPhase::checking, 100, 1000);
  EXPECT_FALSE(p.passedCheck);
  p = p.withStage(UploadPhase::encrypting, 0, 1016);
  EXPECT_TRUE(p.passedCheck);
  EXPECT_EQ(p.sentBytes, 0);
  EXPECT_EQ(p.sendTotal, 1016);
  p = p.withStage(UploadPhase::uploading, 508, 1016);
  EXPECT_EQ(p.sentBytes, 508);
  EXPECT_DOUBLE_EQ(p.sendFraction(), 0.5);
  EXPECT_TRUE(p.passedCheck);
  auto deferred = p.retrying(99, "network");
  // A retry has to check the file again, so the mark is cleared, while the 508 bytes already sent
  // stay counted.
  EXPECT_FALSE(deferred.passedCheck);
  EXPECT_EQ(deferred.sentBytes, 508);
  EXPECT_EQ(deferred.lastError, "network");
  // Entering any stage ends the wait, so the retry time must not linger on a running row.
  EXPECT_FALSE(deferred.withStage(UploadPhase::checking, 0, 1).retryAtMs);
  // An empty record has a send total of 0; the fraction must be 0 rather than the result of a
  // division by zero.
  EXPECT_EQ(UploadFileProgress{}.sendFraction(), 0);
}

// Each call returns the bytes gained since the last one, with `last` carrying the stage and count
// between calls. Moving on to encrypting credits the 600 bytes of the check not yet reported (1000
// - 400). The sum is 2016: 1000 hashed plus 1016 encrypted. Uploading adds nothing and clears
// `last`, so a later run starts afresh.
TEST(UploadFileProgress, LocalBytesCountEachHashedAndEncryptedByteOnce) {
  std::optional<LocalStage> last;
  EXPECT_EQ(localBytesDelta(last, UploadPhase::checking, 100, 1000), 100);
  EXPECT_EQ(localBytesDelta(last, UploadPhase::checking, 400, 1000), 300);
  EXPECT_EQ(localBytesDelta(last, UploadPhase::encrypting, 0, 1016), 600);
  EXPECT_EQ(localBytesDelta(last, UploadPhase::encrypting, 1016, 1016), 1016);
  EXPECT_EQ(localBytesDelta(last, UploadPhase::uploading, 10, 1016), 0);
  EXPECT_FALSE(last);
}

TEST(UploadState, JsonKeepsEveryFlagAndRefusesUnusableBindings) {
  UploadState state;
  state.contentHash = "h";
  state.explicitUpload = true;
  state.fileId = "f";
  state.wrappedKey = Json{{"n", "a"}, {"c", "b"}};
  state.thumbnailsStored = true;
  state.storedSize = 60;
  UploadBinding binding;
  binding.header = Bytes(24, 1);
  binding.encryptedSize = 100;
  binding.sourceSize = 60;
  binding.contentHash = "h";
  // withUpload returns a changed copy, so `binding` itself still has no upload id when it is
  // reused below.
  state.binding = binding.withUpload("u1", 42);
  auto text = compactJson(state.toJson());
  EXPECT_EQ(UploadState::parse(text), state);
  EXPECT_EQ(state.toJson()["r"]["ps"], 8'388'608);
  // The exact text pins the stored keys: renaming one would make rows already queued lose their
  // state. Without a binding there is no "r" entry.
  EXPECT_EQ(compactJson(UploadState{}.toJson()),
            R"({"h":null,"x":false,"f":null,"k":null,"o":false,"t":false,"m":false})");
  // Text that is not JSON, an array, and flags of the wrong type all fall back to the default
  // state instead of throwing.
  for (const char* bad : {"", "[1]", "nope", R"({"x":1,"o":"true"})"})
    EXPECT_EQ(UploadState::parse(std::string(bad)), UploadState{}) << bad;
  Json shortHeader = binding.toJson();
  // Four characters cannot hold the 24 bytes of a header, so the whole binding is refused.
  shortHeader["hd"] = "AAAA";
  EXPECT_FALSE(UploadBinding::fromJson(shortHeader));
  Json noUpload = binding.toJson();
  noUpload["u"] = "";
  EXPECT_FALSE(UploadBinding::fromJson(noUpload)->uploadId);
}

TEST(PartSlots, AtMostSixPartsAreInFlight) {
  PartSlots slots(6);
  std::atomic<int> inFlight = 0;
  std::atomic<int> peak = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 24; ++i)
    threads.emplace_back([&] {
      slots.acquire();
      int now = ++inFlight;
      int seen = peak.load();
      // A failed exchange reloads `seen`, so the loop ends as soon as this thread's count is
      // stored or another thread has stored one at least as high.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::yield();
      // Counted down before the slot is given back; the other way round, the next thread could be
      // counted beside this one and show seven though the limit held.
      --inFlight;
      slots.release();
    });
  for (auto& t : threads)
    t.join();
  EXPECT_LE(peak.load(), 6);
  EXPECT_EQ(slots.freeCount(), 6);
}

TEST(DecodeSlots, AFullSetHoldsTheNextDecodeUntilOneEnds) {
  DecodeSlots slots(2);
  RowSignals first;
  RowSignals second;
  RowSignals third;
  // Held in an optional so the test can give this slot back early with reset() while `b` keeps its
  // own.
  std::optional<DecodeSlots::Held> a(std::in_place, slots, first);
  DecodeSlots::Held b(slots, second);
  EXPECT_EQ(slots.freeCount(), 0);
  std::atomic<bool> started = false;
  std::thread waiter([&] {
    DecodeSlots::Held c(slots, third);
    started = true;
  });
  // Spins until the waiter is counted, so that `started` being false proves it is blocked and not
  // merely late to start.
  while (slots.waitingCount() == 0)
    std::this_thread::yield();
  EXPECT_FALSE(started.load());
  a.reset();
  waiter.join();
  EXPECT_TRUE(started.load());
  // `a` and `c` have both given their slots back; `b` still holds one of the two.
  EXPECT_EQ(slots.freeCount(), 1);
  EXPECT_EQ(slots.waitingCount(), 0);
}

TEST(DecodeSlots, AStoppedRowLeavesWithoutASlot) {
  DecodeSlots slots(1);
  RowSignals holder;
  RowSignals waiting;
  {
    DecodeSlots::Held held(slots, holder);
    std::thread waiter([&] { EXPECT_THROW({ DecodeSlots::Held late(slots, waiting); }, RowStopped); });
    while (slots.waitingCount() == 0)
      std::this_thread::yield();
    waiting.stop.abort();
    waiter.join();
    // The waiter that gave up must not return a slot it never had: the only one still belongs to
    // `holder`.
    EXPECT_EQ(slots.freeCount(), 0);
  }
  EXPECT_EQ(slots.freeCount(), 1);
  // Stopped before it asks: no slot, though one is free.
  EXPECT_THROW({ DecodeSlots::Held late(slots, waiting); }, RowStopped);
  EXPECT_EQ(slots.freeCount(), 1);
}

TEST(DecodeSlots, OneSlotForEachProcessorThisProcessMayUse) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(usableProcessors(), CPU_COUNT(&allowed));
  EXPECT_EQ(DecodeSlots().freeCount(), usableProcessors());
  // A request for 0 slots is raised to 1, since with none every decode would wait forever.
  EXPECT_EQ(DecodeSlots(0).freeCount(), 1);
}

TEST(HashClaims, ASecondRowOfOneContentWaitsForTheFirst) {
  HashClaims claims;
  RowSignals first;
  RowSignals second;
  claims.waitAndClaim(1, "h", first);
  std::atomic<bool> claimed = false;
  std::thread waiter([&] {
    claims.waitAndClaim(2, "h", second);
    claimed = true;
  });
  // Holds whether or not the thread has reached its wait yet, because row 1 still owns the hash.
  EXPECT_FALSE(claimed.load());
  claims.release(1);
  waiter.join();
  EXPECT_TRUE(claimed.load());
  EXPECT_FALSE(claims.claimIfFree(3, "h"));

  // A stopped waiter leaves with RowStopped.
  RowSignals third;
  // The abort may land before the wait or during it, and RowStopped is expected in both cases. Row
  // 2 holds the hash throughout, so the wait cannot end with a claim.
  std::thread stopped([&] { EXPECT_THROW(claims.waitAndClaim(3, "h", third), RowStopped); });
  third.stop.abort();
  stopped.join();
  claims.release(2);
  EXPECT_FALSE(claims.held("h"));
}

TEST(SeenSizes, OnlyASizeNoFileOrEarlierRowHasIsUnseen) {
  testing::FakeClock clock(0);
  std::set<int64_t> library{100};
  int loads = 0;
  SeenSizes sizes(
      [&] {
        ++loads;
        return library;
      },
      clock);
  EXPECT_FALSE(sizes.claimUnseen(100));
  EXPECT_TRUE(sizes.claimUnseen(200));
  EXPECT_FALSE(sizes.claimUnseen(200));  // a second row of that size may be the first one's duplicate
  // Three claims share one load; the sizes are read once and kept until they grow old.
  EXPECT_EQ(loads, 1);

  // Files synced in meanwhile count once the sizes are read again.
  library.insert(300);
  clock.advance(std::chrono::minutes(5));
  EXPECT_FALSE(sizes.claimUnseen(300));
  EXPECT_EQ(loads, 2);

  // When the sizes cannot be read, no size may be called unseen, as a file of that size could
  // exist.
  SeenSizes unreadable([]() -> std::set<int64_t> { throw std::runtime_error("locked"); }, clock);
  EXPECT_FALSE(unreadable.claimUnseen(400));
}

TEST(PipelineStop, StoppingAbortsRowsAtOnceAndTheirPutsAfterTheGrace) {
  testing::FakeClock clock(0);
  std::shared_ptr<RowSignals> row;
  {
    PipelineStop stop(clock);
    row = stop.beginRow(1);
    // The second call must not start a second grace: a single 30 s sleep is expected at the end.
    stop.dropPutsAfter(std::chrono::seconds(30));
    stop.dropPutsAfter(std::chrono::seconds(30));
    EXPECT_TRUE(row->stop.aborted());
    // A row begun after the stop gets signals that are already aborted, so it cannot slip past.
    EXPECT_TRUE(stop.beginRow(2)->stop.aborted());
    std::promise<void> dropped;
    // The grace may be over before this line runs, so the wait below also needs listen to call
    // back for a signal that has already fired.
    row->puts.listen([&] { dropped.set_value(); });
    dropped.get_future().wait();
  }
  EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(30'000)});

  testing::FakeClock still(0);
  PipelineStop now(still);
  auto other = now.beginRow(1);
  // With no grace the puts are aborted by the time the call returns, and the clock is never asked
  // to sleep.
  now.dropPutsAfter(std::chrono::microseconds(0));
  EXPECT_TRUE(other->puts.aborted());
  EXPECT_TRUE(still.sleeps().empty());
}

}  // namespace
}  // namespace ombrel
