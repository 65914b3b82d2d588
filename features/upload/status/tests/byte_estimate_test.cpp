#include "features/upload/status/byte_estimate.h"

#include <gtest/gtest.h>

#include "core/ui/size_format.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/upload/status/byte_text.h"

namespace ombrel {
namespace {

using sync::db::DbValue;
using sync::db::fixtures::TestIndex;

TEST(ByteText, FormatsSizesAndTransfers) {
  struct Case {
    int64_t bytes;
    const char* text;
  };
  for (const Case& c : {Case{0, "0 MB"}, Case{1, "1 kB"}, Case{999'000, "999 kB"}, Case{999'001, "1.0 MB"},
                        Case{8'388'608, "8.4 MB"}, Case{9'949'999, "9.9 MB"}, Case{9'950'000, "10 MB"},
                        Case{999'499'999, "999 MB"}, Case{999'500'000, "1.0 GB"},
                        Case{2'100'000'000, "2.1 GB"}, Case{999'949'999'999, "999.9 GB"},
                        Case{999'950'000'000, "1.0 TB"}, Case{1'500'000'000'000, "1.5 TB"}})
    EXPECT_EQ(formatBytes(c.bytes), c.text) << c.bytes;

  struct Transfer {
    int64_t done, total;
    bool about;
    const char* text;
  };
  for (const Transfer& c : {
           Transfer{0, 2'100'000'000, true, "0 of about 2.1 GB"},
           Transfer{640'000'000, 2'100'000'000, false, "640 MB of 2.1 GB"},
           Transfer{1'200'000'000, 2'100'000'000, false, "1.2 of 2.1 GB"},
           Transfer{1'500'000, 7'500'000, false, "1.5 of 7.5 MB"},
           Transfer{3'200'000, 7'500'000, false, "3.2 of 7.5 MB"},
           Transfer{120'000'000, 340'000'000, true, "120 of about 340 MB"},
           Transfer{11'500, 800'000, false, "12 of 800 kB"},
           Transfer{999'500'000, 999'500'000, false, "1.0 of 1.0 GB"},
           Transfer{400'000'000'000, 1'500'000'000'000, false, "0.4 of 1.5 TB"},
           Transfer{150'000'000'000, 120'000'000'000, false, "120 of 120 GB"},  // done is capped
       })
    EXPECT_EQ(formatTransferred(c.done, c.total, c.about), c.text) << c.done << " of " << c.total;
}

InFlightFile file(int64_t rowId, int64_t size, InFlightPhase phase) {
  InFlightFile f;
  f.rowId = rowId;
  f.queuedSize = size;
  f.sizeBytes = size;
  f.phase = phase;
  return f;
}

TEST(ByteTotals, EstimatesTheRun) {
  // Only rows of unknown size: no estimate.
  UploadPendingBytes unknownOnly{.count = 3, .unknownSizes = 3};
  EXPECT_TRUE(ByteTotals::of({}, 0, 0, unknownOnly).unknown);

  // Nothing at all: an empty, known estimate that keeps the bytes done in the run.
  auto empty = ByteTotals::of({}, 0, 0, {});
  EXPECT_FALSE(empty.unknown);
  EXPECT_EQ(empty.done + empty.remaining, 0);
  EXPECT_EQ(ByteTotals::of({}, 5'000, 1, {}).done, 5'000);

  // A waiting row with three parts in the bucket.
  auto resumed =
      ByteTotals::of({}, 0, 0, {.count = 1, .bytes = 30'000'000, .parts = 3, .largest = 30'000'000});
  EXPECT_EQ(resumed.done, 25'165'824);
  EXPECT_EQ(resumed.remaining, 4'834'176);
  EXPECT_EQ(resumed.wireLeft, 4'834'176);
  EXPECT_FALSE(resumed.about);

  // Unknown sizes are counted at the average of the known ones, and marked as about.
  auto mixed = ByteTotals::of({}, 0, 0, {.count = 3, .bytes = 2'000, .unknownSizes = 1, .largest = 1'500});
  EXPECT_EQ(mixed.remaining, 3'000);
  EXPECT_TRUE(mixed.about);
  EXPECT_EQ(mixed.localWork, 6'000);
  EXPECT_EQ(mixed.largestWork, 3'000);
}

TEST(ByteTotals, CountsFilesInFlight) {
  // Row 7 was taken after the read, so the read still counted it as waiting, next to one row of 1,000.
  UploadPendingBytes pending{.count = 2, .bytes = 3'000, .excluded = {5}, .largest = 2'000};
  auto uploading = file(5, 1'000, InFlightPhase::uploading);
  uploading.sentBytes = 600;
  uploading.sendTotal = 1'200;  // the encrypted form is larger: half of it sent is half the file
  auto checking = file(7, 2'000, InFlightPhase::checking);
  checking.stepDone = 500;
  checking.stepTotal = 2'000;
  auto t = ByteTotals::of({uploading, checking}, 10'000, 2, pending);
  EXPECT_EQ(t.done, 10'000 + 500);
  EXPECT_EQ(t.remaining, 1'000 + 500 + 2'000);
  EXPECT_EQ(t.wireLeft, 1'000 + 500 + 2'000);
  // The waiting row twice, and for the checking file the unread three quarters plus the encrypting pass.
  EXPECT_EQ(t.localWork, 2 * 1'000 + 1'500 + 2'000);
  // The largest waiting row (2,000 was the largest when read) is read twice.
  EXPECT_EQ(t.largestWork, 4'000);
  EXPECT_FALSE(t.unknown);

  // A likely duplicate is never sent and never encrypted.
  pending.likelyDuplicateIds = {5};
  auto opening = file(5, 1'000, InFlightPhase::opening);
  auto dup = ByteTotals::of({opening}, 0, 0, {.excluded = {5}, .likelyDuplicateIds = {5}});
  EXPECT_EQ(dup.wireLeft, 0);
  EXPECT_EQ(dup.localWork, 1'000);
  EXPECT_EQ(dup.remaining, 1'000);

  // A file of unknown size in flight with nothing else known: no estimate.
  EXPECT_TRUE(ByteTotals::of({file(9, 0, InFlightPhase::opening)}, 0, 0, {.excluded = {9}}).unknown);
}

TEST(ByteTotals, TimeLeft) {
  ByteTotals toSend{.wireLeft = 10'000, .localWork = 4'000, .largestWork = 1'000};
  EXPECT_FALSE(timeLeftAt(toSend, std::nullopt, 1'000));
  EXPECT_FALSE(timeLeftAt(toSend, 1'000, 0));
  // 10 s on the wire plus the largest job read: 11 s, more than the 4 s of local work.
  EXPECT_EQ(timeLeftAt(toSend, 1'000, 1'000), 11);
  // Nothing left to send: the local work at the local rate.
  EXPECT_EQ(timeLeftAt({.localWork = 8'000, .largestWork = 2'000}, std::nullopt, 1'000), 8);
  EXPECT_EQ(timeLeftAt({.wireLeft = 5'000, .localWork = 30'000, .largestWork = 1'000}, 1'000, 1'000), 30);
}

TEST(ByteTotals, ReadsWaitingBytesFromTheIndex) {
  TestIndex index;
  index.exec(
      "INSERT INTO upload_operations (id, kind, name, created_ms, cancelled_ms) VALUES (1, 'folder', 'a', 1, "
      "5)");
  auto add = [&](int64_t id, int64_t size, const char* status, DbValue parts = {}, DbValue operation = {}) {
    index.exec(
        "INSERT INTO upload_queue (id, source_kind, source_id, size_bytes, collection_id, status, "
        "parts_json, "
        "created_ms, updated_ms, operation_id) VALUES (?, 'files', ?, ?, 'c', ?, ?, 1, 1, ?)",
        {DbValue(id), DbValue(std::to_string(id)), DbValue(size), DbValue(status), parts, operation});
  };
  sync::db::fixtures::addFile(index, "f1", "size_bytes = 4000");
  add(1, 1'000, "pending", DbValue("[\"a\",\"b\"]"));
  add(2, 0, "pending");
  add(3, 4'000, "pending");                           // same size as a recorded file
  add(4, 9'000, "pending", {}, DbValue(int64_t(1)));  // in a cancelled import
  add(5, 4'000, "uploading");                         // in flight
  add(6, 7'000, "failed");
  add(7, 2'000, "pending", DbValue("not json"));

  auto all = readWaitingBytes(*index, {});
  EXPECT_EQ(all.count, 4);
  EXPECT_EQ(all.bytes, 7'000);
  EXPECT_EQ(all.unknownSizes, 1);
  EXPECT_EQ(all.largest, 4'000);
  EXPECT_EQ(all.parts, 2);
  EXPECT_EQ(all.likelyDuplicateBytes, 4'000);
  EXPECT_TRUE(all.likelyDuplicateIds.empty());

  auto without = readWaitingBytes(*index, {3, 5});
  EXPECT_EQ(without.count, 3);
  EXPECT_EQ(without.bytes, 3'000);
  EXPECT_EQ(without.likelyDuplicateBytes, 0);
  EXPECT_EQ(without.likelyDuplicateIds, (std::set<int64_t>{3, 5}));
  EXPECT_EQ(without.excluded, (std::set<int64_t>{3, 5}));
}

}  // namespace
}  // namespace ombrel
