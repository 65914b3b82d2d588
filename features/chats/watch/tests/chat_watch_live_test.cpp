/*
 * Runs ChatWatch whole, with a real mark file in a temporary folder and recorded callbacks in
 * place of the app. Each test changes what the rig reports, waits for the watch's coroutine to
 * finish and then looks at the toasts, the opened pages and the number of caption runs. The later
 * tests add a real UploadStatusNotifier, so that the path from queue totals through
 * followUploadDrain to a caption run is covered too.
 */
#include "features/chats/watch/chat_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "features/upload/status/tests/fake_status_worker.h"
#include "features/upload/status/upload_status.h"
#include "testing/src/fake_ui_timers.h"
#include "testing/src/temp_dir.h"

namespace ombrel::chats::live_watch_test {
namespace {

namespace fs = std::filesystem;

// The callbacks capture `this`, so the rig must outlive the watch. `found` is read anew at each
// listing, which lets a test add an export between checks.
struct WatchRig {
  testing::TempDir dir;
  std::vector<FoundChatExport> found;
  std::vector<std::string> toasts;
  // The "Open" actions of the toasts, kept so that a test can press one later.
  std::vector<std::function<void()>> actions;
  std::vector<std::string> opened;
  int pages = 0, fills = 0;
  ChatWatchParts parts() {
    ChatWatchParts p;
    p.markFile = (dir / "chats_seen").string();
    p.find = [this] { return found; };
    p.unlocked = [] { return true; };
    p.toast = [this](const std::string& text, std::function<void()> open) {
      toasts.push_back(text);
      actions.push_back(std::move(open));
    };
    p.openChatsPage = [this] { ++pages; };
    p.openReview = [this](const std::string& path, const std::string&) { opened.push_back(path); };
    // Runs on a worker; the tests read `fills` after waiting for the task that started it.
    p.fillCaptions = [this] { return ++fills; };
    return p;
  }
};

TEST(ChatWatchLive, SilentUntilTheChatsPageWasOpenedOnce) {
  WatchRig rig;
  rig.found = {{"/d/a.zip", ChatApp::whatsapp, "Family", 100}, {"/d/b", ChatApp::telegram, "Trip", 200}};
  ChatWatch watch(rig.parts());
  QCoro::waitFor(watch.start());
  // Returns at once, because start found no mark file and left the watch off.
  QCoro::waitFor(watch.check());
  EXPECT_FALSE(watch.on());
  EXPECT_TRUE(rig.toasts.empty());
  // The page sees what is there already; an export saved while it is open is not announced either.
  QCoro::waitFor(watch.screenOpened());
  EXPECT_TRUE(watch.on());
  rig.found.push_back({"/d/c.zip", ChatApp::whatsapp, "Book Club", 300});
  QCoro::waitFor(watch.check());
  EXPECT_TRUE(rig.toasts.empty());
  // The mark reached 300 while the page was open, so "Book Club" stays unannounced after the page
  // closes, and 400 is the next new time.
  EXPECT_EQ(watch.seen(), 300);
  watch.screenClosed();
  rig.found.push_back({"/d/d.zip", ChatApp::whatsapp, "Picnic", 400});
  QCoro::waitFor(watch.check());
  ASSERT_EQ(rig.toasts, std::vector<std::string>{"A WhatsApp chat is in Downloads: Picnic."});
  // A toast for a single export opens its review, not the Chats page.
  rig.actions.back()();
  EXPECT_EQ(rig.opened, std::vector<std::string>{"/d/d.zip"});
  // The mark is now 400 and the export's time is not above it, so it is no longer new.
  QCoro::waitFor(watch.check());
  EXPECT_EQ(rig.toasts.size(), 1u) << "an export is announced once";
  std::ifstream mark(rig.dir / "chats_seen");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mark), {}), "400");
  EXPECT_GT(rig.fills, 0);
}

TEST(ChatWatchLive, AMarkThatIsNoNumberAnnouncesEverything) {
  WatchRig rig;
  // Text that is no number reads as 0, so the watch turns on and the times 100 and 200 are both
  // new.
  std::ofstream(rig.dir / "chats_seen") << "garbage";
  rig.found = {{"/d/a.zip", ChatApp::whatsapp, "Family", 100}, {"/d/b", ChatApp::telegram, "Trip", 200}};
  ChatWatch watch(rig.parts());
  QCoro::waitFor(watch.start());
  EXPECT_TRUE(watch.on());
  ASSERT_EQ(rig.toasts, std::vector<std::string>{"2 chat exports are in Downloads."});
  // With more than one export the action leads to the Chats page, as there is no single review to
  // open.
  rig.actions.back()();
  EXPECT_EQ(rig.pages, 1);
}

TEST(ChatWatchLive, CaptionsFollowADrainedQueue) {
  WatchRig rig;
  std::ofstream(rig.dir / "chats_seen") << "0";
  ChatWatch watch(rig.parts());
  QCoro::waitFor(watch.start());
  // The check inside start has already filled captions once, so the test counts from here.
  const int before = rig.fills;
  // The queue still holds one file, so this is no drain; in the next call it was empty already.
  QCoro::waitFor(watch.pendingChanged(3, 1));
  QCoro::waitFor(watch.pendingChanged(0, 0));
  EXPECT_EQ(rig.fills, before);
  QCoro::waitFor(watch.pendingChanged(1, 0));
  EXPECT_EQ(rig.fills, before + 1);
}

// Answers every read at once with nothing waiting.
class StillReads final : public UploadStatusReads {
 public:
  void waitingBytes(const std::set<int64_t>&, std::function<void(UploadPendingBytes)> done,
                    std::function<void(std::exception_ptr)>) override {
    done(UploadPendingBytes{});
  }
  void pauseSwitch(std::function<void(bool)> done, std::function<void(std::exception_ptr)>) override {
    done(false);
  }
};

// Joins a watch rig to a real notifier. `uploads` is built from the timers, reads and worker, so
// it is declared after them and destroyed before them.
struct DrainRig {
  WatchRig watchRig;
  testing::FakeUiTimers timers;
  StillReads reads;
  testing::FakeStatusWorker worker;
  UploadStatusNotifier uploads{timers, reads, &worker};
  std::vector<QCoro::Task<>> started;
  std::function<void(QCoro::Task<>)> run() {
    // Keeps the started tasks instead of letting them run loose, so settle can wait for each one.
    return [this](QCoro::Task<> task) { started.push_back(std::move(task)); };
  }
  int counted = 0;
  // Lets every started task finish and tells how many caption runs were made since the last call.
  int settle() {
    for (auto& task : started)
      QCoro::waitFor(std::move(task));
    started.clear();
    const int made = watchRig.fills - counted;
    // The count so far becomes the new base, so each call reports its own runs.
    counted = watchRig.fills;
    return made;
  }
};

TEST(ChatWatchLive, TheUploadQueuesDrainFillsCaptions) {
  DrainRig rig;
  std::ofstream(rig.watchRig.dir / "chats_seen") << "0";
  ChatWatch watch(rig.watchRig.parts());
  QCoro::waitFor(watch.start());
  // Takes the caption run made by start out of the count, so the steps begin at zero.
  rig.settle();
  // The upload screens keep their own listener.
  int views = 0;
  // A second listener on the same notifier; the check on `views` at the end shows that following
  // the drain did not displace it.
  rig.uploads.onChange([&views](const UploadStatusView&) { ++views; });
  auto follow = followUploadDrain(rig.uploads, watch, rig.run());

  struct Step {
    std::optional<QueueTotals> totals;
    int fills;
  };
  // Each step gives the totals to set and the caption runs expected from that change alone. The
  // fourth goes from 1 to 0 and fills once; after the totals vanish, 2 counts as a start from
  // nothing and the next 0 is a drain again.
  const Step steps[] = {
      {QueueTotals{.pending = 0}, 0},               // the first reading has nothing before it
      {QueueTotals{.pending = 3}, 0},               // files queued
      {QueueTotals{.pending = 1}, 0},               // still going
      {QueueTotals{.pending = 0, .failed = 1}, 1},  // drained
      {QueueTotals{.pending = 0, .failed = 2}, 0},  // another reading of an empty queue
      {std::nullopt, 0},                            // the totals went away
      {QueueTotals{.pending = 2}, 0},
      {QueueTotals{.pending = 0}, 1},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    rig.uploads.setQueueTotals(steps[i].totals);
    EXPECT_EQ(rig.settle(), steps[i].fills) << "step " << i;
  }
  EXPECT_GT(views, 0);

  // Dropping the handle ends the listening, so the drain from 4 to 0 below starts no task.
  follow.reset();
  rig.uploads.setQueueTotals(QueueTotals{.pending = 4});
  rig.uploads.setQueueTotals(QueueTotals{.pending = 0});
  EXPECT_EQ(rig.settle(), 0) << "a dropped handle hears nothing";
}

TEST(ChatWatchLive, ADrainIsIgnoredWhileTheWatchIsOff) {
  DrainRig rig;
  // There is no mark file here, so the same fall from 2 to 0 that fills captions elsewhere is
  // turned away by pendingChanged.
  ChatWatch watch(rig.watchRig.parts());
  QCoro::waitFor(watch.start());
  ASSERT_FALSE(watch.on());
  auto follow = followUploadDrain(rig.uploads, watch, rig.run());
  rig.uploads.setQueueTotals(QueueTotals{.pending = 2});
  rig.uploads.setQueueTotals(QueueTotals{.pending = 0});
  EXPECT_EQ(rig.settle(), 0);
}

TEST(ChatWatchLive, TheDrainsHandleMayOutliveEitherSide) {
  DrainRig rig;
  std::ofstream(rig.watchRig.dir / "chats_seen") << "0";
  std::shared_ptr<void> follow;
  {
    ChatWatch watch(rig.watchRig.parts());
    QCoro::waitFor(watch.start());
    rig.settle();
    // The handle is kept outside the block, so it is still listening when the watch is destroyed
    // at the closing brace.
    follow = followUploadDrain(rig.uploads, watch, rig.run());
  }
  rig.uploads.setQueueTotals(QueueTotals{.pending = 2});
  rig.uploads.setQueueTotals(QueueTotals{.pending = 0});
  EXPECT_EQ(rig.settle(), 0) << "the watch is gone";
  {
    ChatWatch watch(rig.watchRig.parts());
    // Made after the watch and therefore destroyed before it, which gives the opposite order; the
    // handle is then released with both sides gone.
    auto uploads = std::make_unique<UploadStatusNotifier>(rig.timers, rig.reads, &rig.worker);
    follow = followUploadDrain(*uploads, watch, rig.run());
  }
  follow.reset();
}

}  // namespace
}  // namespace ombrel::chats::live_watch_test
