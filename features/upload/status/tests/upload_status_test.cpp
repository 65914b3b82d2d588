/*
 * Checks what UploadStatusNotifier shows as worker progress, queue totals, index reads and time
 * reach it. A test fills the fake reads and the fake worker, calls start, and then feeds progress
 * through drain and idle, totals through setQueueTotals and time through the fake timers before it
 * compares the view. Reads answer on the spot unless a test holds them, so the call counts are
 * exact. The progress bar and the wording helpers are tested on their own, without a notifier.
 */
#include "features/upload/status/upload_status.h"

#include <gtest/gtest.h>

#include "core/home_store/home_store.h"
#include "features/upload/status/tests/fake_status_worker.h"
#include "testing/src/fake_ui_timers.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;
using testing::FakeStatusWorker;
using testing::FakeUiTimers;

// Answers at once, as a read on a fast index would by the next turn of the loop.
class FakeReads final : public UploadStatusReads {
 public:
  // The result is copied when the read starts, so a held answer carries the bytes of that moment
  // even if a test changes them before answerHeld. The excluded ids go back with it because the
  // estimate needs them to tell which files in flight the read left out.
  void waitingBytes(const std::set<int64_t>& excluded, std::function<void(UploadPendingBytes)> done,
                    std::function<void(std::exception_ptr)>) override {
    ++reads;
    auto result = bytes;
    result.excluded = excluded;
    if (hold) {
      held.push_back([done, result] { done(result); });
      return;
    }
    done(result);
  }
  void answerHeld() {
    // The list is moved out before the loop because an answer may start another read, and with
    // hold still set that read would append to held while it is being walked.
    auto answers = std::move(held);
    held.clear();
    for (auto& answer : answers)
      answer();
  }
  void pauseSwitch(std::function<void(bool)> done, std::function<void(std::exception_ptr)>) override {
    // Answers at once even while hold is set; only the byte reads can be held back.
    done(stored);
  }

  UploadPendingBytes bytes;
  bool stored = false;
  // Counts reads when they start, so a held one is already included.
  int reads = 0;
  // Reads wait for answerHeld, as a read on a busy index does.
  bool hold = false;
  std::vector<std::function<void()>> held;
};

// A file that is past its check and partly sent. sendTotal equals the size, so the share sent is
// also the share of the file; tests that need another phase change the fields afterwards. The
// folder in the name lets a test see that a line shows just the last part.
InFlightFile uploadingFile(int64_t id, int64_t size, int64_t sent) {
  InFlightFile f;
  f.rowId = id;
  f.name = "photos/IMG_" + std::to_string(id) + ".jpg";
  f.queuedSize = f.sizeBytes = size;
  f.phase = InFlightPhase::uploading;
  f.sentBytes = sent;
  f.sendTotal = size;
  f.passedCheck = true;
  return f;
}

// The status is declared last and so destroyed first, while the timers, reads and worker it was
// given still exist. It is built in start rather than with the rig, so that a test can set the
// stored switch or the worker's progress beforehand; view must not be called before that.
struct Rig {
  FakeUiTimers timers;
  FakeReads reads;
  FakeStatusWorker worker;
  std::unique_ptr<UploadStatusNotifier> status;
  void start() { status = std::make_unique<UploadStatusNotifier>(timers, reads, &worker); }
  const UploadStatusView& view() const { return status->view(); }
  void drain(int64_t pending, std::vector<InFlightFile> files = {}) {
    // Starts from a copy of the current progress, so counts a test has set, such as done or the
    // bytes sent, survive the change.
    WorkerProgress p = worker.p;
    p.draining = true;
    p.pending = pending;
    // Taken before the next line moves the files away.
    p.active = int64_t(files.size());
    p.files = std::move(files);
    worker.publish(p);
  }
  // Ends the run but keeps done, duplicates and the byte counters, as these describe what the run
  // achieved.
  void idle(int64_t pending) {
    WorkerProgress p = worker.p;
    p.draining = false;
    p.active = 0;
    p.files.clear();
    p.pending = pending;
    worker.publish(p);
  }
};

TEST(UploadStatus, WithoutAWorkerNothingIsAvailable) {
  FakeUiTimers timers;
  FakeReads reads;
  UploadStatusNotifier status(timers, reads, nullptr);
  // With a null worker there is nothing to pause, and the call must leave the default view as it
  // is.
  status.pause();
  EXPECT_EQ(status.view(), UploadStatusView{});
  EXPECT_FALSE(status.view().visible());
}

TEST(UploadStatus, KeepsTheWorkersCountForAMomentAfterARun) {
  Rig rig;
  rig.start();
  rig.timers.advance(3s);
  rig.status->setQueueTotals(QueueTotals{.pending = 9});
  EXPECT_EQ(rig.view().pending, 9);

  const int readsBefore = rig.reads.reads;
  rig.drain(3, {uploadingFile(1, 1'000, 0)});
  EXPECT_TRUE(rig.view().busy);
  EXPECT_EQ(rig.view().pending, 3);
  EXPECT_GT(rig.reads.reads, readsBefore);  // a run's start reads the waiting bytes at once

  // The drain ends; the totals still hold an older count for a while.
  rig.idle(2);
  // The totals still say 9 while the worker's last word is 2. The worker's count stands at 2,400
  // ms and gives way to the totals at 2,500 ms.
  EXPECT_FALSE(rig.view().busy);
  EXPECT_EQ(rig.view().pending, 2);
  rig.timers.advance(2'400ms);
  EXPECT_EQ(rig.view().pending, 2);
  rig.timers.advance(100ms);
  EXPECT_EQ(rig.view().pending, 9);
}

TEST(UploadStatus, RecomputesEverySecondOnlyWhileBusy) {
  Rig rig;
  rig.start();
  // Lets the timers of the start run out; the next check shows that an idle status keeps none
  // going.
  rig.timers.advance(3s);
  EXPECT_EQ(rig.timers.pending(), 0u);

  rig.drain(0, {uploadingFile(1, 1'000, 0)});
  ASSERT_EQ(rig.view().lines.size(), 1u);
  EXPECT_EQ(rig.view().lines[0].name, "IMG_1.jpg");
  // No worker event: the tick alone brings the focus line once the file has been in flight for 5 s.
  rig.timers.advance(4'900ms);
  EXPECT_FALSE(rig.view().focusLine);
  rig.timers.advance(100ms);
  ASSERT_TRUE(rig.view().focusLine);
  EXPECT_EQ(rig.view().focusLine->id, 1);

  rig.idle(0);
  // The end of a run still needs a timer for the moment the worker's count is kept, so time passes
  // before none is expected.
  rig.timers.advance(10s);
  EXPECT_EQ(rig.timers.pending(), 0u);
  EXPECT_TRUE(rig.view().lines.empty());
}

// During a first upload the worker's counts move many times a second; every display reads the view, so
// it must hold the worker's counts of this moment, not those of the last tick.
TEST(UploadStatus, FileCountsFollowTheWorkerBetweenTicks) {
  Rig rig;
  rig.start();
  rig.timers.advance(3s);
  int published = 0;
  rig.status->onChange([&](const UploadStatusView&) { ++published; });

  rig.drain(189, {uploadingFile(1, 1'000, 0), uploadingFile(2, 1'000, 0)});
  ASSERT_TRUE(rig.view().busy);
  EXPECT_EQ(rig.view().pending + rig.view().active, 191);

  struct Step {
    int64_t pending, active, done, duplicates;
  };
  // No time passes in this loop, so the counts can't come from a tick. The files list keeps its
  // two entries while active falls to 1, which shows that the view takes the count from active and
  // not from the length of the list.
  for (const Step& s :
       {Step{150, 2, 38, 1}, Step{56, 2, 130, 12}, Step{56, 1, 131, 12}, Step{0, 1, 186, 13}}) {
    WorkerProgress p = rig.worker.p;
    p.pending = s.pending;
    p.active = s.active;
    p.done = s.done;
    p.duplicates = s.duplicates;
    rig.worker.publish(p);
    EXPECT_EQ(rig.view().pending, s.pending);
    EXPECT_EQ(rig.view().active, s.active);
    EXPECT_EQ(rig.view().done, s.done);
    EXPECT_EQ(rig.view().duplicates, s.duplicates);
  }

  // Bytes alone wait for the tick: a busy file does not recompute the view on every chunk.
  const int before = published;
  WorkerProgress p = rig.worker.p;
  p.files[0].sentBytes = 500;
  p.bytesSentThisSession = 500;
  rig.worker.publish(p);
  EXPECT_EQ(published, before);
}

TEST(UploadStatus, JustFinishedLastsFourSecondsAfterACleanRun) {
  for (int64_t failed : {0, 1}) {
    Rig rig;
    rig.start();
    rig.status->setQueueTotals(QueueTotals{.pending = 1});
    rig.drain(0, {uploadingFile(1, 1'000, 500)});
    // Written straight into p without a publish; idle copies both values and publishes them with
    // the end of the run.
    rig.worker.p.done = 1;
    rig.worker.p.finishedBytes = 1'000;
    // The failure has to be known before the run ends, since idle is where the view decides
    // whether the run was clean. With one failed row justFinished stays false throughout; with
    // none it holds at 3.9 s and is gone at 4 s.
    rig.status->setQueueTotals(QueueTotals{.pending = 0, .failed = failed});
    rig.idle(0);
    EXPECT_EQ(rig.view().justFinished, failed == 0) << failed;
    rig.timers.advance(3'900ms);
    EXPECT_EQ(rig.view().justFinished, failed == 0) << failed;
    rig.timers.advance(100ms);
    EXPECT_FALSE(rig.view().justFinished);
  }
}

TEST(UploadStatus, OnlyThePersonsPauseReadsAsPaused) {
  struct Case {
    const char* what;
    bool stored;
    std::optional<std::string> heldBy;
    std::optional<std::string> stoppedBy;
    bool retrying;
    bool paused;
    std::string hint;
    std::optional<std::string> waitReason = std::nullopt;
  };
  // The first two cases expect the same hint: the person's pause outranks a hold by the worker. A
  // known hold is reworded, an unknown one is shown as it came, and the last case has only the
  // count to go by.
  const Case cases[] = {
      {"paused by the person", true, std::nullopt, std::nullopt, false, true,
       "Paused. Nothing uploads until you resume, also after a restart."},
      {"paused while held", true, "Waiting for Wi-Fi", std::nullopt, false, true,
       "Paused. Nothing uploads until you resume, also after a restart."},
      {"held by the home move", false, "Waiting: the library's home is moving", std::nullopt, false, false,
       "This device is switching to the library's new home. Uploads go on by themselves once it has."},
      {"an unknown hold", false, "Waiting for the store", std::nullopt, false, false,
       "Waiting for the store"},
      {"no store to upload to", false, std::nullopt, "no home store", false, false,
       "Uploads stopped: no home store. They start again with the next import or retry.",
       "stopped: no home store"},
      {"waiting to retry", false, std::nullopt, std::nullopt, true, false,
       "No connection to the bucket. Trying again in 30 s.", "no connection, trying again in 30 s"},
      {"no reason known", false, std::nullopt, std::nullopt, false, false,
       "Waiting to upload 4 files. Uploads start by themselves."},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.reads.stored = c.stored;
    rig.worker.p.pending = 4;
    rig.worker.p.heldBy = c.heldBy;
    rig.worker.p.stoppedBy = c.stoppedBy;
    if (c.retrying) {
      auto f = uploadingFile(3, 1'000, 0);
      f.phase = InFlightPhase::retrying;
      // By the time of the check 3 s have passed and 27 s are left, yet the hint says 30 s,
      // because the wait is rounded up to a multiple of 5 s.
      f.retryAtMs = rig.timers.nowMs() + 30'000;
      f.lastError = "network";
      rig.worker.p.files = {f};
    }
    rig.start();
    rig.status->setQueueTotals(QueueTotals{.pending = 4});
    rig.timers.advance(3s);
    const auto& v = rig.view();
    EXPECT_EQ(v.paused, c.paused) << c.what;
    EXPECT_EQ(v.hint, c.hint) << c.what;
    // A hold is hidden while the person's pause is on, so the view never gives two reasons at
    // once.
    EXPECT_EQ(v.heldBy, c.paused ? std::nullopt : c.heldBy) << c.what;
    // Filled in just two of the cases, stopped and waiting to retry; a hold is reported through
    // heldBy instead.
    EXPECT_EQ(v.waitReason, c.waitReason) << c.what;
    EXPECT_TRUE(v.visible()) << c.what;
  }
}

// The lines that name where uploads go say bucket on an S3 home and folder on a WebDAV one.
TEST(UploadStatus, TheHintsNameTheHomesKindOfStore) {
  struct Column {
    StoreKind kind;
    std::string noConnection;
    std::string pausing;
  };
  const Column columns[] = {
      {StoreKind::s3, "No connection to the bucket. Trying again in 30 s.",
       "Pausing. Large files stop now and keep the parts in the bucket; a part on its way is sent again on "
       "resume. Files under 8.4 MB finish their upload, for 30 seconds at most."},
      {StoreKind::webdav, "No connection to the folder. Trying again in 30 s.",
       "Pausing. Large files stop now and keep the parts in the folder; a part on its way is sent again on "
       "resume. Files under 8.4 MB finish their upload, for 30 seconds at most."},
  };
  for (const Column& c : columns) {
    Rig rig;
    rig.worker.p.pending = 4;
    auto f = uploadingFile(3, 1'000, 0);
    f.phase = InFlightPhase::retrying;
    f.retryAtMs = rig.timers.nowMs() + 30'000;
    f.lastError = "network";
    rig.worker.p.files = {f};
    rig.start();
    rig.status->setPlace(storeWordOf(c.kind));
    rig.status->setQueueTotals(QueueTotals{.pending = 4});
    rig.timers.advance(3s);
    EXPECT_EQ(rig.view().hint, c.noConnection);

    // The pausing text needs a run in progress, so a second rig drains a file before pause is
    // called; the first rig never drains.
    Rig pausing;
    pausing.start();
    pausing.status->setPlace(storeWordOf(c.kind));
    pausing.status->setQueueTotals(QueueTotals{.pending = 5});
    pausing.drain(4, {uploadingFile(1, 20'000'000, 0)});
    pausing.status->pause();
    EXPECT_EQ(pausing.view().hint, c.pausing);
  }
  // A home that changes kind while the status runs changes the line at once.
  Rig rig;
  rig.worker.p.pending = 4;
  auto f = uploadingFile(3, 1'000, 0);
  f.phase = InFlightPhase::retrying;
  f.retryAtMs = rig.timers.nowMs() + 30'000;
  f.lastError = "network";
  rig.worker.p.files = {f};
  rig.start();
  rig.status->setQueueTotals(QueueTotals{.pending = 4});
  rig.timers.advance(3s);
  // No place has been set on this rig, so the wording falls back to bucket.
  EXPECT_EQ(rig.view().hint, "No connection to the bucket. Trying again in 30 s.");
  rig.status->setPlace("folder");
  // No time is advanced after setPlace: the call itself must rebuild the hint.
  EXPECT_EQ(rig.view().hint, "No connection to the folder. Trying again in 30 s.");
}

TEST(UploadStatus, PausingUntilTheWorkerStopsThenPausedUntilTheQueueIsEmpty) {
  Rig rig;
  rig.start();
  rig.status->setQueueTotals(QueueTotals{.pending = 5});
  rig.drain(4, {uploadingFile(1, 20'000'000, 0)});
  rig.status->pause();
  EXPECT_EQ(rig.worker.pauses, 1);
  // The fake worker has already reported the pause as done, but its progress still says draining.
  // The view therefore stays at pausing until idle publishes the end of the drain.
  EXPECT_TRUE(rig.view().pausing);
  EXPECT_TRUE(rig.view().paused);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(rig.view().hint->rfind("Pausing. Large files stop now", 0), 0u);
  EXPECT_NE(rig.view().hint->find("Files under 8.4 MB finish"), std::string::npos);

  // The file in flight goes back to the queue: 4 waiting and 1 active become 5 waiting.
  rig.idle(5);
  EXPECT_FALSE(rig.view().pausing);
  EXPECT_TRUE(rig.view().paused);
  EXPECT_EQ(rig.view().hint, "Paused. Nothing uploads until you resume, also after a restart.");

  // Another device took care of the rows meanwhile: nothing is left, so the pause ends by itself.
  rig.timers.advance(3s);
  rig.status->setQueueTotals(QueueTotals{.pending = 0});
  EXPECT_FALSE(rig.view().paused);
  // The test has not called resume yet: the notifier told the worker itself when the queue became
  // empty. The explicit resume further down makes it two.
  EXPECT_EQ(rig.worker.resumes, 1);

  rig.status->setQueueTotals(QueueTotals{.pending = 2});
  rig.status->pause();
  EXPECT_TRUE(rig.view().paused);
  rig.status->resume();
  EXPECT_FALSE(rig.view().paused);
  EXPECT_EQ(rig.worker.resumes, 2);
}

TEST(UploadStatus, PacesRateAndTimeLeft) {
  Rig rig;
  rig.reads.bytes = UploadPendingBytes{.count = 1, .bytes = 100'000'000, .largest = 100'000'000};
  rig.start();
  auto file = uploadingFile(1, 500'000'000, 0);
  rig.worker.p.bytesSentThisSession = 0;
  rig.drain(1, {file});
  ASSERT_TRUE(rig.view().bytesText);
  // 500 MB in flight plus 100 MB waiting, with nothing sent yet.
  EXPECT_EQ(*rig.view().bytesText, "0 of 600 MB");

  auto send = [&](int seconds, int64_t perSecond) {
    for (int s = 0; s < seconds; ++s) {
      // The session counter feeds the overall rate and sentBytes the file's own progress, so both
      // must grow together. Nothing is published, which leaves it to the one-second tick to pick
      // the new values up.
      rig.worker.p.bytesSentThisSession += perSecond;
      rig.worker.p.files[0].sentBytes += perSecond;
      rig.timers.advance(1s);
    }
  };
  // No rate (and so no time left, with bytes to send) during the first 20 active seconds.
  send(19, 100'000);
  EXPECT_FALSE(rig.view().rateText);
  EXPECT_FALSE(rig.view().timeLeft);
  EXPECT_FALSE(rig.view().lines[0].timeLeft);
  // Brings the run to 22 active seconds, past the 20 that a rate needs.
  send(3, 100'000);
  ASSERT_TRUE(rig.view().rateText);
  EXPECT_EQ(*rig.view().rateText, "100 kB/s");
  EXPECT_EQ(rig.view().lines[0].label, "Uploading");
  EXPECT_GT(rig.view().fraction, 0.0);

  // The rate climbs steadily; the rate text follows at most every 5 s, the time left at most every 15 s.
  std::vector<int> rateChanges, leftChanges;
  auto lastRate = rig.view().rateText;
  auto lastLeft = rig.view().timeLeft;
  for (int s = 0; s < 90; ++s) {
    // The speed grows by 20 kB/s each second, so the texts have a reason to change all the time.
    // The 90 steps send 89.1 MB, and with the 2.2 MB before them the 500 MB file is still far from
    // done.
    send(1, 100'000 + s * 20'000);
    if (rig.view().rateText != lastRate) rateChanges.push_back(s), lastRate = rig.view().rateText;
    if (rig.view().timeLeft != lastLeft) leftChanges.push_back(s), lastLeft = rig.view().timeLeft;
  }
  // Without enough recorded changes the loops below would compare nothing and pass. The gaps are
  // measured between neighbouring changes, in seconds, as each step sends for one second.
  ASSERT_GE(rateChanges.size(), 3u);
  ASSERT_GE(leftChanges.size(), 2u);
  for (size_t i = 1; i < rateChanges.size(); ++i)
    EXPECT_GE(rateChanges[i] - rateChanges[i - 1], 5);
  for (size_t i = 1; i < leftChanges.size(); ++i)
    EXPECT_GE(leftChanges[i] - leftChanges[i - 1], 15);
  EXPECT_TRUE(rig.view().timeLeft);
  EXPECT_TRUE(rig.view().lines[0].timeLeft);
}

TEST(UploadStatus, WordsFileLinesAndRetries) {
  struct When {
    int64_t ms;
    const char* text;
  };
  // Seconds are rounded up to steps of 5 and longer waits up to whole minutes, so 59 s reads as 60
  // s and 61 s as 2 min. A time that is due or past gives soon.
  for (const When& w : {When{0, "soon"}, When{-5, "soon"}, When{1'000, "in 5 s"}, When{59'000, "in 60 s"},
                        When{61'000, "in 2 min"}})
    EXPECT_EQ(retryWhen(w.ms), w.text) << w.ms;
  EXPECT_EQ(fileCountLabel(0), "0 files");
  EXPECT_EQ(fileCountLabel(1), "1 file");
  EXPECT_EQ(fileCountLabel(1234), "1,234 files");

  Rig rig;
  rig.start();
  auto checking = uploadingFile(1, 7'500'000, 0);
  checking.phase = InFlightPhase::checking;
  checking.stepDone = 1'500'000;
  checking.stepTotal = 7'500'000;
  auto encrypting = uploadingFile(2, 2'000'000, 0);
  encrypting.phase = InFlightPhase::encrypting;
  // These steps are not in file bytes: 1,000 of 2,000 is half, and half of the 2 MB file gives the
  // expected 1.0 of 2.0 MB.
  encrypting.stepDone = 1'000;
  encrypting.stepTotal = 2'000;
  // Size 0 means the size is unknown, so the line has no byte detail, and the empty name needs a
  // substitute.
  auto retrying = uploadingFile(3, 0, 0);
  retrying.name = "";
  retrying.phase = InFlightPhase::retrying;
  retrying.retryAtMs = rig.timers.nowMs() + 90'000;
  auto finishing = uploadingFile(4, 3'000'000, 3'100'000);
  finishing.phase = InFlightPhase::finishing;
  // More is sent than the file holds; the line must still show the file's own 3.0 MB, not 3.1.
  finishing.sendTotal = 3'100'000;
  rig.drain(0, {checking, encrypting, retrying, finishing});
  const auto& lines = rig.view().lines;
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].label, "Checking");
  EXPECT_EQ(lines[0].detail, "1.5 of 7.5 MB");
  EXPECT_DOUBLE_EQ(lines[0].fraction, 0.2);
  EXPECT_FALSE(lines[0].sending);
  EXPECT_EQ(lines[1].label, "Encrypting");
  EXPECT_EQ(lines[1].detail, "1.0 of 2.0 MB");
  EXPECT_EQ(lines[2].label, "Retrying in 2 min");
  EXPECT_EQ(lines[2].name, "Unnamed file");
  EXPECT_EQ(lines[2].detail, "");
  EXPECT_EQ(lines[3].label, "Finishing");
  EXPECT_EQ(lines[3].detail, "3.0 MB");
  EXPECT_DOUBLE_EQ(lines[3].fraction, 1.0);
}

TEST(UploadStatus, QueueChangesWhileIdleAreReadEvenInsideTheGapOrDuringARead) {
  Rig rig;
  rig.reads.stored = true;
  rig.start();
  rig.idle(1);
  const int first = rig.reads.reads;
  auto queued = [&](int64_t files) {
    // The bytes must be in place before the totals are set, because that call may start a read
    // that answers at once.
    rig.reads.bytes = UploadPendingBytes{.count = files, .bytes = files * 4'000'000};
    rig.status->setQueueTotals(QueueTotals{.pending = files});
  };
  // Paused with nothing in flight, so nothing ticks: a change right after a read waits for the gap alone.
  queued(3);
  // The change falls inside the gap after the last read, so no read starts yet; it may be delayed
  // but must not be lost.
  EXPECT_EQ(rig.reads.reads, first);
  rig.timers.advance(2s);
  EXPECT_EQ(rig.reads.reads, first + 1);
  EXPECT_EQ(rig.view().bytesText, "0 of 12 MB");

  // A change while a read is in flight is read once that read has ended.
  rig.reads.hold = true;
  rig.timers.advance(3s);
  // The 3 s before this have used up the gap, so the read starts at once and is held with the
  // bytes of 4 files.
  queued(4);
  EXPECT_EQ(rig.reads.reads, first + 2);
  queued(5);
  // Cleared before the held answer is given, so the follow-up read can answer by itself. The late
  // answer still says 16 MB; the 20 MB expected below can come only from the read after it.
  rig.reads.hold = false;
  rig.reads.answerHeld();
  rig.timers.advance(2s);
  EXPECT_EQ(rig.reads.reads, first + 3);
  EXPECT_EQ(rig.view().bytesText, "0 of 20 MB");
  rig.timers.advance(10s);
  // Once the last change has been read, an idle queue is not polled.
  EXPECT_EQ(rig.reads.reads, first + 3);
}

TEST(UploadStatus, ByteBarNeverMovesBack) {
  ByteBar bar;
  // Nothing done and nothing left: the empty total must give 0, not a division by zero.
  bar.update(0, 0);
  EXPECT_EQ(bar.fraction(), 0.0);
  bar.update(25, 75);
  EXPECT_DOUBLE_EQ(bar.fraction(), 0.25);
  bar.update(50, 150);  // the total grew: the bar still moves forward
  // 50 of 200 is 0.25 again, so a plain ratio would stand still. The bar has to advance for the 25
  // new bytes all the same.
  EXPECT_GT(bar.fraction(), 0.25);
  const double before = bar.fraction();
  // As a ratio this would be 0.8, but done has fallen from 50 to 40, so the bar holds its place.
  bar.update(40, 10);
  EXPECT_EQ(bar.fraction(), before);
  bar.reset();
  EXPECT_EQ(bar.fraction(), 0.0);
}

TEST(UploadStatus, TotalsListenersEachHearTheReadingsUntilDropped) {
  Rig rig;
  rig.start();
  rig.timers.advance(3s);
  using Heard = std::vector<std::pair<std::optional<int64_t>, std::optional<int64_t>>>;
  // Reduces a reading to its pending count and keeps a missing reading apart from a count of 0.
  const auto pendingOf = [](const std::optional<QueueTotals>& t) {
    return t ? std::optional(t->pending) : std::nullopt;
  };
  Heard first, second;
  int views = 0;
  rig.status->onChange([&views](const UploadStatusView&) { ++views; });
  auto one = rig.status->onTotals(
      [&](const auto& before, const auto& now) { first.emplace_back(pendingOf(before), pendingOf(now)); });
  // Declared before it is assigned because the listener captures it by reference to drop its own
  // handle.
  std::shared_ptr<void> two;
  two = rig.status->onTotals([&](const auto& before, const auto& now) {
    second.emplace_back(pendingOf(before), pendingOf(now));
    // Runs while the notifier is calling its listeners, so removing one must not disturb that
    // round: first still hears the same change. It is the last statement, so nothing captured is
    // used after the handle is gone.
    if (now && now->pending == 0) two.reset();  // a listener may let go of itself
  });
  rig.status->setQueueTotals(QueueTotals{.pending = 2});
  rig.status->setQueueTotals(QueueTotals{.pending = 0});
  rig.status->setQueueTotals(std::nullopt);
  one.reset();
  rig.status->setQueueTotals(QueueTotals{.pending = 5});
  // Each pair is the reading before and the reading now. The final 5 appears in neither list, as
  // both handles were dropped by then.
  EXPECT_EQ(first, (Heard{{std::nullopt, 2}, {2, 0}, {0, std::nullopt}}));
  EXPECT_EQ(second, (Heard{{std::nullopt, 2}, {2, 0}}));
  EXPECT_GT(views, 0) << "the screens' listener stays";
  // A handle may outlive the status it listens to.
  auto late = rig.status->onTotals([](const auto&, const auto&) {});
  // The notifier goes first, so releasing the handle afterwards must not reach into it.
  rig.status.reset();
  late.reset();
}

}  // namespace
}  // namespace ombrel
