/*
 * Runs the whole scanner against a gated bucket, fake timers and switches for its waiting
 * conditions. A test sets up files, starts the loop, waits until it rests on its timer, and then
 * advances the time or wakes it to get another pass. The loop has to be resting before the clock
 * moves, otherwise there is no timer to fire. What the scan did is read from the rows in the
 * index, where no row means that the file is still waiting.
 */
#include "features/duplicates/scan/near_scanner.h"

#include <qcoro/qcorotask.h>

#include "features/duplicates/scan/tests/near_scan_rig.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/spin_until.h"

namespace ombrel::duplicates::scan_test {

using namespace std::chrono_literals;

struct ScannerRig {
  ScanRig scan;
  VipsPictures pictures;
  // It forwards to the rig's memory bucket, so thumbnails put there by scan.thumb() are what the
  // scanner reads through the gate.
  std::shared_ptr<GatedBucket> bucket = std::make_shared<GatedBucket>(*scan.bucket);
  testing::FakeUiTimers timers;
  std::optional<std::string> reason;
  bool faceBusy = false;
  std::shared_ptr<NearScanner> scanner;
  Bytes jpeg;

  ScannerRig() {
    jpeg = readAll(pictures.scene("scene", 2));
    NearScannerParts parts;
    parts.db = scan.db;
    parts.store = bucket;
    parts.crypto = scan.crypto;
    parts.thumbCache = scan.cache;
    // A copy: a returned member would be moved from.
    parts.waitReason = [this]() -> QCoro::Task<std::optional<std::string>> {
      co_return std::optional<std::string>(reason);
    };
    // The callbacks read the rig's fields when called, so a test can change reason or faceBusy
    // between two passes.
    parts.faceScanBusy = [this] { return faceBusy; };
    parts.pace = []() -> QCoro::Task<ScanPace> { co_return ScanPace{2, 1, 0ms, false}; };
    parts.timers = &timers;
    scanner = std::make_shared<NearScanner>(std::move(parts));
  }
  // The order matters: stop() first, then the gate is opened, because a read held there could not
  // return and the loop would not end. The wait keeps the timers and the fields the loop uses
  // alive until it has finished.
  ~ScannerRig() {
    scanner->stop();
    bucket->release();
    EXPECT_TRUE(testing::spinUntil([&] { return !scanner->running(); }));
  }
  void printable(const std::string& id, int64_t captureMs) {
    scan.file(id, captureMs);
    scan.thumb(id, jpeg);
  }
  // A QCoro task runs at once up to its first suspension and goes on after its handle is dropped,
  // so running() can be checked right away.
  void start() {
    (void)scanner->run();
    ASSERT_TRUE(scanner->running());
  }
  // Until the loop rests on its one timer.
  bool resting() {
    return testing::spinUntil([&] { return timers.pending() == 1; });
  }
};

// Five good files, one without a thumbnail, one with bytes that are no picture and one without a
// key go through one scan, which shows the three results: a print, a failure row, or a place in
// the skip set.
TEST(NearScanner, PrintsEveryFileThenRestsAfterTheCleanUp) {
  ScannerRig rig;
  for (int i = 0; i < 5; ++i)
    rig.printable("p" + std::to_string(i), 100 + i);
  rig.scan.file("no-thumb", 50);
  rig.scan.file("broken", 40);
  rig.scan.thumb("broken", Bytes{'n', 'o', 'p', 'e'});
  rig.scan.file("keyless", 30, false);
  rig.scan.thumb("keyless", rig.jpeg);
  rig.start();
  ASSERT_TRUE(rig.resting());
  for (int i = 0; i < 5; ++i) {
    auto row = rig.scan.row("p" + std::to_string(i));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->second.size(), 256u);
  }
  // Missing and undecodable thumbnails get the failure row; a file without its key none, and waits.
  EXPECT_TRUE(rig.scan.row("no-thumb")->second.empty());
  EXPECT_TRUE(rig.scan.row("broken")->second.empty());
  EXPECT_EQ(rig.scan.row("keyless"), std::nullopt);
  EXPECT_EQ(rig.scanner->skip(), (std::set<std::string>{"keyless"}));

  // Its key arrives with a sync round: cleared and woken, the scan prints it.
  rig.scan.index.exec(
      "INSERT INTO file_collections (file_id, collection_id, file_key_wrapped_json, removed) VALUES "
      "('keyless', 'a', ?, 0)",
      {DbValue(compactJson(rig.scan.crypto->wrapJson(rig.scan.fileKeys.at("keyless"), rig.scan.album)))});
  // Time alone does not bring the file back: the scan makes another pass, but the id is still in
  // the skip set although its key is there now.
  rig.timers.advance(60s);
  ASSERT_TRUE(rig.resting());
  EXPECT_EQ(rig.scan.row("keyless"), std::nullopt);
  // Cleared before waking, so that the woken pass already sees the file.
  rig.scanner->clearSkip();
  rig.scanner->wake();
  ASSERT_TRUE(testing::spinUntil([&] { return rig.scan.row("keyless").has_value(); }));

  // A file deleted for good loses its row when the scan next finds nothing to print.
  ASSERT_TRUE(rig.resting());
  rig.scan.index.exec("UPDATE files SET deleted_hlc = 'gone' WHERE id = 'p1'");
  rig.scanner->wake();
  ASSERT_TRUE(testing::spinUntil([&] { return !rig.scan.row("p1"); }));
}

TEST(NearScanner, WaitsWithAReasonAndYieldsToTheFaceScan) {
  ScannerRig rig;
  rig.printable("p", 1);
  std::vector<std::optional<std::string>> told;
  // Declared after told, so it is destroyed before the vector its callback writes to.
  auto listening =
      rig.scanner->onStatus([&](const std::optional<std::string>& status) { told.push_back(status); });
  rig.reason = "Waiting for the charger";
  rig.start();
  ASSERT_TRUE(rig.resting());
  EXPECT_EQ(rig.scanner->status(), "Waiting for the charger");
  rig.timers.advance(60s);
  ASSERT_TRUE(rig.resting());
  EXPECT_EQ(rig.scan.row("p"), std::nullopt);
  // The same reason again is no change.
  EXPECT_EQ(told.size(), 1u);

  rig.reason.reset();
  rig.faceBusy = true;
  rig.timers.advance(60s);
  ASSERT_TRUE(rig.resting());
  // Yielding to the face scan is not told as a status. The second entry in told is the charger's
  // reason being taken back.
  EXPECT_EQ(rig.scanner->status(), std::nullopt);
  EXPECT_EQ(told.size(), 2u);
  EXPECT_EQ(rig.scan.row("p"), std::nullopt);
  rig.faceBusy = false;
  // The face scan's rest is 30 s.
  rig.timers.advance(29s);
  EXPECT_EQ(rig.timers.pending(), 1u);
  rig.timers.advance(1s);
  ASSERT_TRUE(testing::spinUntil([&] { return rig.scan.row("p").has_value(); }));
}

TEST(NearScanner, AStopMidPrintStoresNothing) {
  ScannerRig rig;
  rig.printable("p", 1);
  rig.bucket->hold = true;
  rig.start();
  // The flag is read under the bucket's mutex, since the reader sets it on its way into the gate.
  // Once it is set, the print is under way but has no bytes yet.
  ASSERT_TRUE(testing::spinUntil([&] {
    std::lock_guard lock(rig.bucket->mutex);
    return rig.bucket->held;
  }));
  // Stopping before the gate opens is the point of the test; the other way round the read could
  // finish and its print be stored first.
  rig.scanner->stop();
  rig.bucket->release();
  ASSERT_TRUE(testing::spinUntil([&] { return !rig.scanner->running(); }));
  EXPECT_EQ(rig.scan.row("p"), std::nullopt);
}

TEST(NearScanner, AnUnreachableBucketIsWaitedFor) {
  ScannerRig rig;
  rig.printable("p", 1);
  rig.bucket->refuse = true;
  rig.start();
  ASSERT_TRUE(rig.resting());
  // Not even a failure row: an outage says nothing about the file, and such a row would keep it
  // from being tried again.
  EXPECT_EQ(rig.scan.row("p"), std::nullopt);
  rig.bucket->refuse = false;
  rig.timers.advance(60s);
  ASSERT_TRUE(testing::spinUntil([&] { return rig.scan.row("p").has_value(); }));
}

TEST(NearScanner, PrintsHandedOverByTheFaceScan) {
  ScannerRig rig;
  rig.scan.file("f", 1);
  // The scanner is not started here. Both calls work on the index without the loop, and the file
  // has no thumbnail to print from.
  EXPECT_TRUE(QCoro::waitFor(rig.scanner->wantsPrint("f")));
  NearPrint print;
  print.dhash = 77;
  print.gray.fill(3);
  QCoro::waitFor(rig.scanner->takePrint("f", print));
  EXPECT_EQ(rig.scan.row("f")->first, 77);
  EXPECT_FALSE(QCoro::waitFor(rig.scanner->wantsPrint("f")));
  // A closed index answers no, and a print it cannot store is dropped without a word to the face scan.
  rig.scan.index->close();
  // waitFor rethrows what a task throws, so getting past these two calls also shows that the
  // closed index raised nothing.
  EXPECT_FALSE(QCoro::waitFor(rig.scanner->wantsPrint("g")));
  QCoro::waitFor(rig.scanner->takePrint("g", print));
}

}  // namespace ombrel::duplicates::scan_test
