// The import controller in a live container: a real library session over a memory store, the real index,
// the upload worker and canceller, and real folders on disk.
#include "features/upload/providers/upload_providers.h"

#include "features/folder_import/control/import_controller.h"
#include "features/folder_import/control/local_copies.h"
#include "features/timeline/contracts/timeline_providers.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>

#include "core/async/worker.h"
#include "core/channel/method_channel.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/session/tests/session_fixture.h"
#include "core/throttled_query/throttle_clock.h"
#include "core/ui/toast_state.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/db/storage_queries.h"
#include "core_sync/src/db/upload_operation_queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/pipeline/drop_inbox.h"
#include "features/upload/pipeline/enqueue.h"
#include "testing/src/fake_clock.h"
#include "testing/src/spin_until.h"

namespace ombrel::folder_import {
namespace {

namespace fs = std::filesystem;
using sync::db::DbContext;
using sync::db::DbValue;
using testing::await;

void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A small real photo, so that the upload can read it.
void writePhoto(const fs::path& path, Qt::GlobalColor colour) {
  fs::create_directories(path.parent_path());
  QImage image(32, 24, QImage::Format_RGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "JPG"));
}

// A clock that stands still and whose sleeps last until they are cancelled: a throttled query on it runs
// once, and a change after that waits for a cool-down that never passes.
class StillClock final : public Clock {
 public:
  int64_t nowMs() const override { return 1'700'000'000'000; }
  bool sleepFor(std::chrono::milliseconds, const CancelToken* cancel = nullptr) override {
    if (!cancel) return false;
    while (!cancel->waitFor(std::chrono::hours(1))) {
    }
    return true;
  }
};

class ImportControllerLive : public ::testing::Test {
 protected:
  // `sweepClock`: what the queue sweep waits its cool-down on; by default one that passes as it is waited on.
  explicit ImportControllerLive(Clock* sweepClock = nullptr) {
    await(device_.session().create(testing::memoryHome(), testing::kPassphrase));
    device_.extraOverrides = folderImportRootOverrides();
    device_.extraOverrides.push_back(
        throttleClockProvider.overrideWithValue(sweepClock ? sweepClock : static_cast<Clock*>(&coolDowns_)));
    device_.restart();
    device_.start();
  }

  ImportController& controller() { return *device_.container().read(importControllerProvider); }
  std::shared_ptr<sync::db::LibraryDb> db() { return device_.container().read(databaseProvider); }
  void pauseUploads() { db()->putKv("uploadsPaused", "1"); }

  // Rows of a file that still wait to be uploaded (not done, not in a cancelled import).
  int64_t waiting(const fs::path& path) {
    return db()->call([&](DbContext& context) {
      return sync::db::countOf(
          context,
          "SELECT COUNT(*) FROM upload_queue WHERE source_id = ? AND status NOT IN ('done', 'duplicate') AND "
          "(operation_id IS NULL OR operation_id NOT IN (SELECT id FROM upload_operations WHERE cancelled_ms "
          "IS NOT NULL))",
          {DbValue(path.string())});
    });
  }
  std::optional<std::string> status(const fs::path& path) {
    return db()->call([&](DbContext& context) -> std::optional<std::string> {
      auto rows =
          context.select("SELECT status FROM upload_queue WHERE source_id = ? ORDER BY id DESC LIMIT 1",
                         {DbValue(path.string())});
      if (rows.empty()) return std::nullopt;
      return sync::db::convertText(rows.front().at(0));
    });
  }
  // Rows of every watched folder's files in the queue.
  int64_t queuedRows() {
    return db()->call([&](DbContext& context) {
      return sync::db::countOf(context, "SELECT COUNT(*) FROM upload_queue WHERE source_kind = 'macos_file'");
    });
  }
  // A watched folder `name` of `count` small files, `perFolder` to each of its subfolders d0, d1, ...
  fs::path watchedTree(const std::string& id, const std::string& name, int count, int perFolder) {
    auto root = tree_ / name;
    for (int i = 0; i < count; ++i)
      writeText(root / ("d" + std::to_string(i / perFolder)) / ("IMG_" + std::to_string(i) + ".jpg"), "x");
    WatchedFolder folder;
    folder.id = id;
    folder.path = root.string();
    folder.displayName = name;
    controller().folders().put(folder);
    return root;
  }
  std::string albumOf(const fs::path& path) {
    return db()->call([&](DbContext& context) {
      auto rows = context.select("SELECT collection_id FROM upload_queue WHERE source_id = ?",
                                 {DbValue(path.string())});
      return rows.empty() ? std::string() : sync::db::convertText(rows.front().at(0));
    });
  }

  testing::FakeClock coolDowns_;  // outlives the device whose queries wait on it
  testing::Device device_;
  testing::TempDir tree_;
};

TEST_F(ImportControllerLive, AnAddedFolderFillsTheLibraryWithItsSubfolderAlbumsUnderItsOwn) {
  auto root = tree_ / "Holiday";
  writePhoto(root / "a.jpg", Qt::red);
  writePhoto(root / "Rome" / "b.jpg", Qt::blue);
  writeText(root / "notes.txt", "not a photo");

  auto id = await(controller().addFolder((root / ".." / "Holiday" / "").string(), FolderContent::photos));
  ASSERT_TRUE(id);
  auto folder = controller().folders().byId(*id);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->path, root.string());
  EXPECT_EQ(folder->displayName, "Holiday");
  EXPECT_EQ(folder->lastScanFound, 2);
  EXPECT_EQ(folder->lastScanQueued, 2);
  EXPECT_TRUE(folder->lastScanMs);
  EXPECT_FALSE(folder->lastScanError);
  EXPECT_TRUE(fs::exists(device_.support() / kWatchedFoldersFile));
  EXPECT_FALSE(status(root / "notes.txt"));

  auto holiday = sync::db::collectionById(*db(), albumOf(root / "a.jpg"));
  auto rome = sync::db::collectionById(*db(), albumOf(root / "Rome" / "b.jpg"));
  ASSERT_TRUE(holiday && rome);
  EXPECT_EQ(rome->parentId(), holiday->id());

  // The scan woke the worker, which reads the files where they lie.
  auto ended = [&](const fs::path& path) {
    auto now = status(path);
    return now == "done" || now == "failed";
  };
  EXPECT_TRUE(
      testing::spinUntil([&] { return ended(root / "a.jpg") && ended(root / "Rome" / "b.jpg"); }, 60'000));
  EXPECT_EQ(status(root / "a.jpg"), "done");
  EXPECT_EQ(status(root / "Rome" / "b.jpg"), "done");
  EXPECT_TRUE(controller().state().scanning.empty());

  // Nothing new: the next scan queues nothing and says so.
  auto again = await(controller().scanFolder(*id, ScanRequest{}));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->queued, 0);
  EXPECT_EQ(scanSummary(*folder, *again, false), "Holiday: nothing new");
}

TEST_F(ImportControllerLive, APickedFolderInsideAWatchedOneIsImportedAgainByThatFolder) {
  pauseUploads();
  auto root = tree_ / "Photos";
  writeText(root / "2024" / "a.jpg", "a");
  auto id = await(controller().addFolder(root.string(), FolderContent::photos));
  ASSERT_TRUE(id);
  EXPECT_FALSE(await(controller().addFolder((root / "2024").string(), FolderContent::photos)));
  EXPECT_EQ(controller().folders().list().size(), 1u);
}

TEST_F(ImportControllerLive, RemovingAFolderDropsOnlyItsOwnQueuedFiles) {
  pauseUploads();
  auto photos = tree_ / "Photos";
  auto beside = tree_ / "Photos 2";
  auto inner = photos / "Phone";
  writeText(photos / "a.jpg", "a");
  writeText(inner / "b.jpg", "b");
  writeText(beside / "c.jpg", "c");
  auto outer = await(controller().addFolder(photos.string(), FolderContent::photos));
  auto besideId = await(controller().addFolder(beside.string(), FolderContent::photos));
  ASSERT_TRUE(outer && besideId);
  // A folder inside another one, as a list from an earlier version may hold.
  WatchedFolder phone = *controller().folders().byId(*outer);
  phone.id = "phone";
  phone.path = inner.string();
  phone.displayName = "Phone";
  phone.bookmark.reset();
  controller().folders().put(phone);
  ASSERT_EQ(waiting(photos / "a.jpg"), 1);
  ASSERT_EQ(waiting(inner / "b.jpg"), 1);
  ASSERT_EQ(waiting(beside / "c.jpg"), 1);
  ASSERT_TRUE(device_.container().read(scanIndexStoreProvider)->exists(*outer));

  await(controller().removeFolder(*outer));
  EXPECT_FALSE(controller().folders().byId(*outer));
  EXPECT_EQ(waiting(photos / "a.jpg"), 0);
  EXPECT_EQ(waiting(inner / "b.jpg"), 1);
  EXPECT_EQ(waiting(beside / "c.jpg"), 1);
  EXPECT_FALSE(device_.container().read(scanIndexStoreProvider)->exists(*outer));
  // The files themselves are never touched.
  EXPECT_TRUE(fs::exists(photos / "a.jpg"));
}

TEST_F(ImportControllerLive, AFolderThatWentAwayKeepsItsErrorAndItsFiles) {
  pauseUploads();
  auto root = tree_ / "Card";
  writeText(root / "a.jpg", "a");
  auto id = await(controller().addFolder(root.string(), FolderContent::photos));
  ASSERT_TRUE(id);
  // Unplugged: the folder and its files are gone from here.
  fs::remove_all(root);
  EXPECT_FALSE(await(controller().scanFolder(*id, ScanRequest{})));
  auto folder = controller().folders().byId(*id);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->lastScanError, kNotReachable);
  EXPECT_EQ(folder->lastScanFound, 1);
  EXPECT_EQ(waiting(root / "a.jpg"), 1);
}

TEST_F(ImportControllerLive, AScanALockStoppedRunsAgainAfterTheUnlockAndLosesNothing) {
  pauseUploads();
  auto root = watchedTree("big", "Big", 1500, 500);
  // The lock may come before, during or after the scan: whatever it met, every file is queued in the end.
  auto scanning = controller().scanFolder("big", ScanRequest{});
  await(device_.session().lock());
  await(device_.session().unlock(std::nullopt, testing::kPassphrase));
  // A scan run again starts a moment after the stopped one ended: wait for the whole folder.
  EXPECT_TRUE(testing::spinUntil(
      [&] { return controller().state().scanning.empty() && queuedRows() == 1500; }, 60'000));
  EXPECT_EQ(queuedRows(), 1500);
  EXPECT_EQ(waiting(root / "d2" / "IMG_1499.jpg"), 1);
}

// A scan's thread may be held up so long that its failure from the lock reaches the controller only after
// the next unlock: it still runs again, and queues every file once.
TEST_F(ImportControllerLive, AScanThatReportsItsLockOnlyAfterTheUnlockStillRunsAgain) {
  pauseUploads();
  watchedTree("slow", "Slow", 1200, 400);

  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool held = false;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  ScanRequest request;
  // The first batch is queued, then the scan's thread waits until the lock and the unlock are over.
  request.onBatch = [gate] {
    std::unique_lock lock(gate->mutex);
    if (gate->held) return;
    gate->held = true;
    gate->opened.wait(lock, [&] { return gate->open; });
  };
  auto scanning = controller().scanFolder("slow", request);
  ASSERT_TRUE(testing::spinUntil([&] {
    std::lock_guard lock(gate->mutex);
    return gate->held;
  }));
  await(device_.session().lock());
  await(device_.session().unlock(std::nullopt, testing::kPassphrase));
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->opened.notify_all();
  EXPECT_FALSE(await(std::move(scanning)));
  // The scan that ran again recorded its end.
  EXPECT_TRUE(testing::spinUntil(
      [&] {
        return controller().state().scanning.empty() && controller().folders().byId("slow")->lastScanMs;
      },
      60'000));
  EXPECT_EQ(queuedRows(), 1200);
  EXPECT_EQ(controller().folders().byId("slow")->lastScanFound, 1200);
  EXPECT_FALSE(controller().folders().byId("slow")->lastScanError);
}

TEST_F(ImportControllerLive, AQuietScanStillRunningWhenItsContainerGoesEndsWithoutReachingIt) {
  pauseUploads();
  auto root = tree_ / "Big";
  for (int i = 0; i < 6000; ++i)
    writeText(root / ("d" + std::to_string(i / 500)) / ("IMG_" + std::to_string(i) + ".jpg"), "x");
  WatchedFolder folder;
  folder.id = "big";
  folder.path = root.string();
  folder.displayName = "Big";
  controller().folders().put(folder);
  // Held beyond its container, as the folder watch's scan holds it.
  auto import = device_.container().read(importControllerProvider);
  auto scanning = import->scanQuietly("big", std::nullopt, {});
  ASSERT_TRUE(testing::spinUntil([&] { return import->state().quiet.count("big") > 0; }));
  device_.restart();
  EXPECT_FALSE(await(std::move(scanning)));
}

// The op writer being made again when a scan asks for it, and the controller gone with its container
// before the writer comes: the scan ends without reaching the controller.
TEST_F(ImportControllerLive, AScanWaitingForTheWriterWhenItsContainerGoesEndsWithoutReachingIt) {
  pauseUploads();
  watchedTree("late", "Late", 3, 3);
  device_.container().invalidate(opWriterProvider);
  auto scanning = controller().scanQuietly("late", std::nullopt, {});
  device_.restart();
  EXPECT_FALSE(await(std::move(scanning)));
}

// The "Watch <name> as" question, answered as the test says, with what it was asked.
struct ContentChooser {
  std::vector<std::string> asked;
  std::vector<std::optional<std::string>> readingWhenAsked;
  std::optional<FolderContent> answer;
  ImportController* controller = nullptr;

  static QCoro::Task<std::optional<FolderContent>> reply(ContentChooser* self, DroppedFolder folder) {
    self->asked.push_back(fs::path(folder.path).filename().string() + " " +
                          std::to_string(folder.mediaCount) + "+" + std::to_string(folder.files.size()));
    self->readingWhenAsked.push_back(self->controller->state().reading);
    co_return self->answer;
  }
  ChooseContent choose() {
    return [this](DroppedFolder folder) { return reply(this, std::move(folder)); };
  }
};

TEST_F(ImportControllerLive, APickedFolderBeingReadShowsHowManyFilesWereFoundSoFar) {
  pauseUploads();
  for (int i = 0; i < 600; ++i)
    writeText(tree_ / "Archive" / ("d" + std::to_string(i / 100)) / ("IMG_" + std::to_string(i) + ".jpg"),
              "x");
  std::vector<std::pair<std::string, std::optional<int64_t>>> seen;
  QObject listening;
  QObject::connect(&controller(), &ImportController::stateChanged, &listening, [&] {
    const auto& state = controller().state();
    if (!state.reading) return;
    std::pair<std::string, std::optional<int64_t>> now{*state.reading, state.readingFound};
    if (seen.empty() || seen.back() != now) seen.push_back(now);
  });

  ASSERT_TRUE(await(controller().watchChosenFolder((tree_ / "Archive").string(), {})));
  // The name alone first, then the walk's counts at every 256th file, at most one every 200 ms.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<std::string, std::optional<int64_t>>{"Archive", std::nullopt}));
  EXPECT_EQ(seen[1], (std::pair<std::string, std::optional<int64_t>>{"Archive", 256}));
  for (const auto& [name, found] : seen) {
    EXPECT_EQ(name, "Archive");
    if (found) {
      EXPECT_TRUE(*found == 256 || *found == 512) << *found;
    }
  }
  EXPECT_FALSE(controller().state().reading);
  EXPECT_FALSE(controller().state().readingFound);
}

TEST_F(ImportControllerLive, APickedFolderIsWatchedAsWhatItHoldsAndOnlyAFolderInDoubtIsAskedAbout) {
  pauseUploads();
  ContentChooser chooser;
  chooser.controller = &controller();
  std::vector<std::string> readings;
  QObject listening;
  QObject::connect(&controller(), &ImportController::stateChanged, &listening, [&] {
    if (auto reading = controller().state().reading;
        reading && (readings.empty() || readings.back() != *reading))
      readings.push_back(*reading);
  });
  writeText(tree_ / "Camera" / "IMG_1.jpg", "a");
  writeText(tree_ / "Camera" / "IMG_1.xmp", "sidecar");
  writeText(tree_ / "Letters" / "tax.pdf", "b");
  writeText(tree_ / "Mixed" / "c.jpg", "c");
  writeText(tree_ / "Mixed" / "notes.txt", "d");
  fs::create_directories(tree_ / "Fresh");

  auto camera = await(controller().watchChosenFolder((tree_ / "Camera").string(), chooser.choose()));
  auto letters = await(controller().watchChosenFolder((tree_ / "Letters").string(), chooser.choose()));
  ASSERT_TRUE(camera && letters);
  EXPECT_TRUE(chooser.asked.empty());
  EXPECT_EQ(controller().folders().byId(*camera)->content, FolderContent::photos);
  EXPECT_EQ(controller().folders().byId(*letters)->content, FolderContent::files);
  EXPECT_EQ(readings, (std::vector<std::string>{"Camera", "Letters"}));

  // Both kinds: asked, and watched as the answer says, which the list file keeps.
  chooser.answer = FolderContent::files;
  auto mixed = await(controller().watchChosenFolder((tree_ / "Mixed").string(), chooser.choose()));
  ASSERT_TRUE(mixed);
  EXPECT_EQ(chooser.asked, std::vector<std::string>{"Mixed 1+1"});
  EXPECT_EQ(chooser.readingWhenAsked, std::vector<std::optional<std::string>>{std::nullopt});
  auto stored = WatchedFoldersStore(device_.support() / kWatchedFoldersFile).load();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[2].content, FolderContent::files);
  for (const auto* name : {"c.jpg", "notes.txt"}) {
    EXPECT_EQ(waiting(tree_ / "Mixed" / name), 1) << name;
    EXPECT_EQ(db()->call([&](DbContext& context) {
      return sync::db::countOf(
          context, "SELECT COUNT(*) FROM upload_queue WHERE source_id = ? AND source_kind = 'folder_file'",
          {DbValue((tree_ / "Mixed" / name).string())});
    }),
              1)
        << name;
  }

  // Nothing in it: asked too; dismissing the question adds nothing.
  chooser.answer.reset();
  EXPECT_FALSE(await(controller().watchChosenFolder((tree_ / "Fresh").string(), chooser.choose())));
  EXPECT_EQ(chooser.asked.back(), "Fresh 0+0");
  EXPECT_EQ(controller().folders().list().size(), 3u);
  EXPECT_FALSE(controller().state().reading);

  // A part of a watched folder, or a folder that is not there: never read or asked about, nothing added.
  fs::create_directories(tree_ / "Camera" / "Sub");
  EXPECT_FALSE(await(controller().watchChosenFolder((tree_ / "Camera" / "Sub").string(), chooser.choose())));
  EXPECT_FALSE(await(controller().watchChosenFolder((tree_ / "Gone").string(), chooser.choose())));
  EXPECT_EQ(chooser.asked.size(), 2u);
  EXPECT_EQ(controller().folders().list().size(), 3u);
}

// One-time imports: a dropped folder is watched until its files are in the library, then forgotten.
class OneTimeImportLive : public ImportControllerLive {
 protected:
  using ImportControllerLive::ImportControllerLive;
  std::optional<WatchedFolder> oneTimeAt(const fs::path& path) {
    for (const auto& folder : controller().folders().list())
      if (folder.oneTime && folder.path == path.string()) return folder;
    return std::nullopt;
  }
  void resumeUploads() {
    sync::db::deleteKv(*db(), "uploadsPaused");
    controller().drainUploads();
  }
  std::vector<std::string> toasts_;
  ToastHostState host_{[this] {
    if (host_.current()) toasts_.push_back(host_.current()->message);
  }};
};

TEST_F(OneTimeImportLive, ADroppedFolderStaysUntilItsFilesAreUploadedThenLeavesWithItsIndex) {
  pauseUploads();
  auto root = tree_ / "Holiday";
  for (auto colour : {Qt::red, Qt::green, Qt::blue})
    writePhoto(root / ("IMG_" + std::to_string(int(colour)) + ".jpg"), colour);
  ASSERT_TRUE(await(controller().importFolderOnce(root.string(), 3)));
  auto folder = oneTimeAt(root);
  ASSERT_TRUE(folder);
  const std::string id = folder->id;
  db()->putKv("aviDateRepair:" + id, "1");
  // Its scan runs to its end while the uploads wait: the folder stays, its files still to go up.
  ASSERT_TRUE(testing::spinUntil([&] { return oneTimeAt(root) && oneTimeAt(root)->scanFinished; }, 30'000));
  await(controller().finishOneTimeImports());
  EXPECT_TRUE(oneTimeAt(root));
  EXPECT_EQ(queuedRows(), 3);
  // The upload operation is the drop's, named after the folder.
  EXPECT_EQ(db()->call([&](DbContext& context) {
    return sync::db::countOf(
        context,
        "SELECT COUNT(*) FROM upload_operations WHERE kind = 'drop' AND group_key = ? AND "
        "name = 'Holiday'",
        {DbValue("bookmark:" + id)});
  }),
            1);

  resumeUploads();
  ASSERT_TRUE(testing::spinUntil([&] { return !oneTimeAt(root); }, 60'000));
  for (auto colour : {Qt::red, Qt::green, Qt::blue})
    EXPECT_EQ(status(root / ("IMG_" + std::to_string(int(colour)) + ".jpg")), "done");
  EXPECT_FALSE(device_.container().read(scanIndexStoreProvider)->exists(id));
  EXPECT_FALSE(sync::db::getKv(*db(), "aviDateRepair:" + id));
  EXPECT_TRUE(fs::exists(root / ("IMG_" + std::to_string(int(Qt::red)) + ".jpg")));
  EXPECT_TRUE(controller().state().activity.empty());
}

TEST_F(OneTimeImportLive, AFolderDroppedAgainThatTheLibraryHoldsSaysSoAndLeavesAtOnce) {
  auto root = tree_ / "Again";
  writePhoto(root / "a.jpg", Qt::yellow);
  ASSERT_TRUE(await(controller().importFolderOnce(root.string(), 1)));
  ASSERT_TRUE(testing::spinUntil([&] { return !oneTimeAt(root); }, 60'000));
  toasts_.clear();
  ASSERT_TRUE(await(controller().importFolderOnce(root.string(), 1)));
  ASSERT_TRUE(testing::spinUntil([&] { return !oneTimeAt(root); }, 30'000));
  EXPECT_NE(std::find(toasts_.begin(), toasts_.end(), "Again is in the library already"), toasts_.end());
  EXPECT_EQ(queuedRows(), 1);
}

// With the queue sweep held after its first run, the test alone asks the one-time imports to end.
class OneTimeImportAsked : public OneTimeImportLive {
 protected:
  OneTimeImportAsked() : OneTimeImportLive(&still_) {}
  static StillClock still_;
};
StillClock OneTimeImportAsked::still_;

// The last upload ends while a check of the import reads the queue: the ask that the change brings is not
// lost behind that check, which looks again and lets the folder go.
TEST_F(OneTimeImportAsked, AnEndAskedForWhileItsCheckRunsIsCheckedAgain) {
  pauseUploads();
  auto root = tree_ / "Late";
  writePhoto(root / "a.jpg", Qt::red);
  ASSERT_TRUE(await(controller().importFolderOnce(root.string(), 1)));
  ASSERT_TRUE(testing::spinUntil(
      [&] {
        return oneTimeAt(root) && oneTimeAt(root)->scanFinished && controller().state().scanning.empty();
      },
      30'000));
  ASSERT_EQ(queuedRows(), 1);
  const std::string id = oneTimeAt(root)->id;

  // A check reads the row still waiting; its answer has not come back when the row is done and the end
  // is asked for again.
  auto checking = controller().finishOneTimeImports();
  ASSERT_TRUE(blockingPool().waitForDone(30'000));
  db()->call([](DbContext& context) { context.execute("UPDATE upload_queue SET status = 'done'", {}); });
  auto askedAgain = controller().finishOneTimeImports();
  // Nothing else asks: the sweep waits for ever.
  EXPECT_TRUE(testing::spinUntil([&] { return !oneTimeAt(root); }));
  await(std::move(checking));
  await(std::move(askedAgain));
  EXPECT_FALSE(device_.container().read(scanIndexStoreProvider)->exists(id));
}

// A lock while a one-time import scans: after the unlock it starts again and queues every file once.
// A one-time import whose upload the person cancelled is given up: its folder leaves the list, by the
// operation's bookmark or, without one, by where its first file lies; a zip's operation is not its to end.
TEST_F(OneTimeImportLive, ACancelledImportIsForgottenWithItsIndex) {
  pauseUploads();
  auto root = tree_ / "Cancelled";
  writePhoto(root / "a.jpg", Qt::red);
  ASSERT_TRUE(await(controller().importFolderOnce(root.string(), 1)));
  ASSERT_TRUE(testing::spinUntil([&] { return oneTimeAt(root) && oneTimeAt(root)->scanFinished; }, 30'000));
  const std::string id = oneTimeAt(root)->id;
  const int64_t operation = db()->call([&](DbContext& context) {
    return sync::db::convertInteger(
        context.select("SELECT id FROM upload_operations WHERE bookmark_id = ?", {DbValue(id)}).at(0).at(0),
        "id");
  });
  sync::db::setOperationCancelled(*db(), operation, 1, false);
  const auto cancelled = sync::db::cancelledOperations(*db()).at(0);

  await(controller().onOperationCancelled(cancelled.copyWith({.bookmarkId = std::string("zip:" + id)})));
  EXPECT_TRUE(oneTimeAt(root));
  await(controller().onOperationCancelled(cancelled.copyWith({.bookmarkId = std::optional<std::string>()})));
  EXPECT_FALSE(oneTimeAt(root));
  EXPECT_FALSE(device_.container().read(scanIndexStoreProvider)->exists(id));

  // Dropped again and cancelled by its bookmark.
  ASSERT_TRUE(await(controller().importFolderOnce(root.string(), 1)));
  ASSERT_TRUE(oneTimeAt(root));
  await(controller().onOperationCancelled(cancelled.copyWith({.bookmarkId = oneTimeAt(root)->id})));
  EXPECT_FALSE(oneTimeAt(root));
}

TEST_F(OneTimeImportLive, AnImportALockCutShortResumesAfterTheUnlock) {
  pauseUploads();
  auto root = tree_ / "Big";
  for (int i = 0; i < 1500; ++i)
    writeText(root / ("d" + std::to_string(i / 500)) / ("IMG_" + std::to_string(i) + ".jpg"), "x");
  ASSERT_TRUE(await(controller().importFolderOnce(root.string(), 1500)));
  await(device_.session().lock());
  await(device_.session().unlock(std::nullopt, testing::kPassphrase));
  EXPECT_TRUE(testing::spinUntil(
      [&] { return oneTimeAt(root) && oneTimeAt(root)->scanFinished && queuedRows() == 1500; }, 60'000));
  EXPECT_EQ(queuedRows(), 1500);
  EXPECT_FALSE(oneTimeAt(root)->lastScanError);
}

TEST_F(OneTimeImportLive, ARescanTakesTheDeepestWatchedFolderAndOnlyThePartDropped) {
  pauseUploads();
  auto outer = watchedTree("outer", "Pictures", 2, 1);
  auto inner = outer / "Trips";
  writeText(inner / "t0" / "a.jpg", "a");
  writeText(inner / "t1" / "b.jpg", "b");
  WatchedFolder trips;
  trips.id = "trips";
  trips.path = inner.string();
  trips.displayName = "Trips";
  controller().folders().put(trips);
  auto groups = [&] {
    return db()->call([&](DbContext& context) {
      std::vector<std::string> keys;
      for (const auto& row : context.select("SELECT group_key FROM upload_operations ORDER BY id"))
        keys.push_back(sync::db::convertText(row.at(0)));
      return keys;
    });
  };
  EXPECT_FALSE(await(controller().rescanPath((tree_ / "elsewhere").string())));
  auto part = await(controller().rescanPath((inner / "t0").string(), false));
  ASSERT_TRUE(part && part->result);
  EXPECT_EQ(groups(), std::vector<std::string>{"reimport:trips"});
  EXPECT_EQ(waiting(inner / "t0" / "a.jpg"), 1);
  auto outerPart = await(controller().rescanPath((outer / "d0").string(), false));
  ASSERT_TRUE(outerPart && outerPart->result);
  EXPECT_EQ(groups(), (std::vector<std::string>{"reimport:trips", "reimport:outer"}));
  EXPECT_EQ(waiting(outer / "d0" / "IMG_0.jpg"), 1);
  // Only photo folders when asked for them.
  EXPECT_FALSE(await(controller().rescanPath(inner.string(), false, true)));
}

// Files found elsewhere, staged into a tree of albums under one operation.
TEST_F(ImportControllerLive, ASourcedImportFilesItsAlbumTreeUnderOneOperationAndFindsItAgain) {
  pauseUploads();
  auto from = tree_ / "export";
  writePhoto(from / "a.jpg", Qt::red);
  writePhoto(from / "b.jpg", Qt::blue);
  SourcedRequest request;
  request.albums = {{"chat:7", "Family", std::nullopt, "source"},
                    {"chat:7/2024", "2024", std::string("chat:7"), "album"},
                    {"chat:7/empty", "Nothing", std::string("chat:7"), "album"}};
  request.filesByAlbum["chat:7/2024"] = {(from / "a.jpg").string(), (from / "gone.jpg").string(),
                                         (from / "b.jpg").string()};
  request.operationKind = "chat";
  request.operationName = "Family";
  std::vector<std::string> staged;
  std::vector<std::pair<int64_t, int64_t>> progress;
  request.onStaged = [&](const std::string& given, const std::string& copy) {
    staged.push_back(given);
    EXPECT_TRUE(fs::exists(copy)) << copy;
  };
  request.onProgress = [&](int64_t done, int64_t total) { progress.emplace_back(done, total); };

  const SourcedImport first = await(controller().importSourced(request));
  EXPECT_EQ(first.queued, 2);
  ASSERT_TRUE(first.operationId);
  EXPECT_EQ(first.collections.size(), 3u);
  EXPECT_EQ(staged, (std::vector<std::string>{(from / "a.jpg").string(), (from / "b.jpg").string()}));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), (std::pair<int64_t, int64_t>{0, 3}));
  EXPECT_EQ(progress.back(), (std::pair<int64_t, int64_t>{3, 3}));
  auto year = sync::db::collectionById(*db(), first.collections.at("chat:7/2024"));
  ASSERT_TRUE(year);
  EXPECT_EQ(year->parentId(), first.collections.at("chat:7"));
  EXPECT_EQ(db()->call([&](DbContext& context) {
    return sync::db::countOf(context,
                             "SELECT COUNT(*) FROM upload_queue WHERE source_kind = 'staged_file' AND "
                             "operation_id = ? AND collection_id = ?",
                             {DbValue(*first.operationId), DbValue(first.collections.at("chat:7/2024"))});
  }),
            2);
  // The originals stay where they were: they were copied, not moved.
  EXPECT_TRUE(fs::exists(from / "a.jpg"));

  // The same source again finds its albums; with nothing to stage it queues nothing and opens no operation.
  SourcedRequest again = request;
  again.filesByAlbum.clear();
  const SourcedImport second = await(controller().importSourced(again));
  EXPECT_EQ(second.collections, first.collections);
  EXPECT_EQ(second.queued, 0);
  EXPECT_FALSE(second.operationId);
}

TEST_F(ImportControllerLive, AContributionIsStagedWithItsNoteIntoItsAlbum) {
  pauseUploads();
  auto from = tree_ / "inbox";
  writePhoto(from / "c.jpg", Qt::green);
  writePhoto(from / "d.jpg", Qt::cyan);
  auto keys = device_.container().read(libraryKeysProvider);
  auto writer = await(device_.container().future(opWriterProvider));
  const std::string deviceId = await(device_.container().future(deviceIdProvider));
  ScanContext context{*db(), *writer, *keys, deviceId, SystemClock::instance(), nullptr};
  const std::string album =
      ensureSourceCollection(*db(), deviceId, *keys, "Party", "link:1", *writer, "album");
  std::map<std::string, StagedContrib> contribs;
  contribs[(from / "c.jpg").string()] = {"link-1", "inbox/link-1/obj", std::nullopt, "Ana", true};
  const DropInbox inbox(device_.support());
  const ContribImport result = stageContribution(
      context, inbox, {(from / "c.jpg").string(), (from / "d.jpg").string(), (from / "none.jpg").string()},
      album, contribs, "link", std::string("Party link"));
  EXPECT_EQ(result.staged, 2);
  ASSERT_TRUE(result.operationId);
  auto copies = db()->call([&](DbContext& context) {
    std::vector<std::string> paths;
    for (const auto& row : context.select(
             "SELECT source_id FROM upload_queue WHERE operation_id = ? AND collection_id = ? ORDER BY id",
             {DbValue(*result.operationId), DbValue(album)}))
      paths.push_back(sync::db::convertText(row.at(0)));
    return paths;
  });
  ASSERT_EQ(copies.size(), 2u);
  // The note is what the upload of the staged copy reads back.
  auto note = readStagedContrib(copies[0]);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->link, "link-1");
  EXPECT_EQ(note->object, "inbox/link-1/obj");
  EXPECT_EQ(note->from, "Ana");
  EXPECT_TRUE(note->isNew);
  EXPECT_FALSE(readStagedContrib(copies[1]));
  EXPECT_FALSE(fs::exists(fs::path(copies[1]).parent_path() / ".contrib"));
  // Nothing staged: no operation.
  EXPECT_EQ(
      stageContribution(context, inbox, {(from / "none.jpg").string()}, album, {}, "link", std::nullopt),
      ContribImport{});
}

// Through the controller: only media go, into an album that still exists.
TEST_F(ImportControllerLive, AContributionImportTakesMediaIntoALiveAlbumOnly) {
  pauseUploads();
  auto from = tree_ / "link_inbox";
  writePhoto(from / "e.jpg", Qt::red);
  fs::create_directories(from);
  std::ofstream(from / "notes.pdf") << "%PDF-1.4";
  auto keys = device_.container().read(libraryKeysProvider);
  auto writer = await(device_.container().future(opWriterProvider));
  const std::string deviceId = await(device_.container().future(deviceIdProvider));
  const std::string album =
      ensureSourceCollection(*db(), deviceId, *keys, "Trip", "link:2", *writer, "album");
  std::map<std::string, StagedContrib> contribs;
  contribs[(from / "e.jpg").string()] = {"link-2", "obj-2", std::nullopt, "Bo", true};
  auto result =
      await(controller().importContribution({(from / "e.jpg").string(), (from / "notes.pdf").string()}, album,
                                            contribs, "link", std::string("Added through \"Trip\"")));
  EXPECT_EQ(result.staged, 1);
  ASSERT_TRUE(result.operationId);
  EXPECT_EQ(await(controller().importContribution({(from / "notes.pdf").string()}, album)), ContribImport{});
  try {
    await(controller().importContribution({(from / "e.jpg").string()}, "no-such-album"));
    ADD_FAILURE() << "a missing album took the import";
  } catch (const ScanFailure& failure) {
    EXPECT_STREQ(failure.what(), "That album is gone. Pick another one.");
  }
}

// The app's own source of watched-folder files: a queued photo is previewed through its folder's shared
// opening, and a folder renamed since is followed, its renewed bookmark kept in the folder list.
TEST_F(ImportControllerLive, AQueuedFileOfARenamedFolderIsPreviewedWhereItIsAndTheFolderKeepsItsNewBookmark) {
  pauseUploads();
  auto root = tree_ / "Camera";
  writePhoto(root / "a.jpg", Qt::red);
  auto id = await(controller().addFolder(root.string(), FolderContent::photos));
  ASSERT_TRUE(id);
  const auto before = controller().folders().byId(*id)->bookmark;
  ASSERT_TRUE(before);
  auto row = sync::db::queueRowForSource(*db(), "macos_file", (root / "a.jpg").string());
  ASSERT_TRUE(row);

  auto sources = device_.container().read(uploadSourcesProvider);
  auto* preview = dynamic_cast<PreviewOpenSource*>(sources.at("macos_file").get());
  ASSERT_NE(preview, nullptr);
  fs::rename(root, tree_ / "Camera 2024");
  auto opened = preview->openForPreview(*row);
  EXPECT_EQ(opened.path, (tree_ / "Camera 2024" / "a.jpg").string());
  EXPECT_TRUE(opened.modifiedMs);
  auto access = device_.container().read(folderAccessProvider);
  EXPECT_EQ(access->held("preview:" + *id), 1);
  opened.close();
  EXPECT_TRUE(testing::spinUntil([&] { return controller().folders().byId(*id)->bookmark != before; }));
  // The folder stays open a while for the next preview.
  EXPECT_EQ(access->held("preview:" + *id), 1);
  EXPECT_EQ(controller().folders().byId(*id)->path, root.string());
}

TEST(ScanSummary, NamesWhatTheScanDidInItsOrder) {
  WatchedFolder folder;
  folder.displayName = "Trip";
  ScanResult result;
  EXPECT_EQ(scanSummary(folder, result, false), "Trip: nothing new");
  result.alreadyInLibrary = 5;
  EXPECT_EQ(scanSummary(folder, result, true), "Trip: nothing to re-import, 5 already in the library");
  result.queued = 3;
  result.stayedOut = 2;
  result.estimated = 1;
  result.unreadable = 2;
  EXPECT_EQ(scanSummary(folder, result, false),
            "Trip: 3 queued, 2 you removed from the library stayed out (Re-import brings them back), 1 date "
            "estimated from photos nearby, 2 folders could not be read");
  folder.content = FolderContent::files;
  result = ScanResult{};
  result.restored = 1;
  result.repaired = 2;
  EXPECT_EQ(scanSummary(folder, result, false),
            "Trip: 1 restored from the trash, 2 video dates read from the files");
}

// The photo menu's and the folder comparison's way to a file on disk, in the running app: a library file
// is found in its watched folder and shown in the file manager over the hand-off channel; a gone file or a
// refusal is said.
class LocalCopiesLive : public ImportControllerLive {
 protected:
  LocalCopiesLive() {
    device_.extraOverrides = folderImportRootOverrides();
    for (auto& each : localCopiesRootOverrides(&channels_))
      device_.extraOverrides.push_back(std::move(each));
    device_.restart();
    device_.start();
    host_.setCallHandler([this](const MethodCall& call, const ChannelResult& result) {
      if (call.method != "reveal") return result.notImplemented();
      shown_.push_back(ChannelArgs(call.arguments).text("path").value_or(""));
      result.success(showAnswer_);
    });
  }
  std::string fileIdOf(const fs::path& path) {
    return db()->call([&](DbContext& context) {
      auto rows = context.select(
          "SELECT file_id FROM source_items WHERE source_kind = 'macos_file' AND "
          "source_id = ? AND file_id IS NOT NULL",
          {DbValue(path.string())});
      return rows.empty() ? std::string() : sync::db::convertText(rows.front().at(0));
    });
  }
  bool toldOnce(const std::string& text) {
    return testing::spinUntil([&] { return std::count(toasts_.begin(), toasts_.end(), text) == 1; });
  }

  ChannelRegistry channels_;
  MethodChannel host_{channels_, channelName("handoff"), ChannelSide::Host};
  std::vector<std::string> shown_;
  bool showAnswer_ = true;
  std::vector<std::string> toasts_;
  ToastHostState toastHost_{[this] {
    if (toastHost_.current()) toasts_.push_back(toastHost_.current()->message);
  }};
};

TEST_F(LocalCopiesLive, ALibraryFileIsShownWhereItLiesAndAGoneOneIsSaid) {
  auto root = tree_ / "Holiday";
  writePhoto(root / "Rome" / "a.jpg", Qt::red);
  ASSERT_TRUE(await(controller().addFolder(root.string(), FolderContent::photos)));
  ASSERT_TRUE(testing::spinUntil([&] { return status(root / "Rome" / "a.jpg") == "done"; }, 60'000));
  const std::string fileId = fileIdOf(root / "Rome" / "a.jpg");
  ASSERT_FALSE(fileId.empty());
  auto copies = device_.container().read(localFileLocatorProvider);

  EXPECT_TRUE(QCoro::waitFor(copies->hasLocalFile(fileId)));
  EXPECT_FALSE(QCoro::waitFor(copies->hasLocalFile("no such file")));
  QCoro::waitFor(copies->revealLocalCopy(fileId));
  ASSERT_TRUE(testing::spinUntil([&] { return shown_.size() == 1; }));
  EXPECT_EQ(shown_[0], (root / "Rome" / "a.jpg").string());

  // The folder comparison's rows: a file of the folder, and a path that climbs out of it.
  writePhoto(tree_ / "secret.jpg", Qt::blue);
  QCoro::waitFor(copies->reveal((root / "Rome" / "a.jpg").string()));
  ASSERT_TRUE(testing::spinUntil([&] { return shown_.size() == 2; }));
  QCoro::waitFor(copies->reveal((root / ".." / "secret.jpg").string()));
  EXPECT_TRUE(toldOnce(kFileGone));

  // The file manager refuses.
  showAnswer_ = false;
  QCoro::waitFor(copies->revealLocalCopy(fileId));
  EXPECT_TRUE(toldOnce(kFileNotShown));

  fs::remove(root / "Rome" / "a.jpg");
  EXPECT_FALSE(QCoro::waitFor(copies->hasLocalFile(fileId)));
  QCoro::waitFor(copies->revealLocalCopy(fileId));
  ASSERT_TRUE(testing::spinUntil([&] { return std::count(toasts_.begin(), toasts_.end(), kFileGone) == 2; }));
  EXPECT_EQ(shown_.size(), 3u);
}

// Back ups: what the queue holds under the back up's operation, by source, and the operation itself.
class BackUpLive : public ImportControllerLive {
 protected:
  std::vector<std::string> queuedUnder(int64_t operation) {
    return db()->call([&](DbContext& context) {
      std::vector<std::string> sources;
      for (const auto& row :
           context.select("SELECT source_kind, display_name FROM upload_queue WHERE operation_id = ?",
                          {DbValue(operation)}))
        sources.push_back(sync::db::convertText(row.at(0)) + ":" + sync::db::convertText(row.at(1)));
      std::sort(sources.begin(), sources.end());
      return sources;
    });
  }
  std::vector<std::string> operationOf(int64_t id) {
    return db()->call([&](DbContext& context) {
      auto rows =
          context.select("SELECT kind, name, group_key FROM upload_operations WHERE id = ?", {DbValue(id)});
      if (rows.empty()) return std::vector<std::string>{};
      return std::vector<std::string>{sync::db::convertText(rows.front().at(0)),
                                      sync::db::convertText(rows.front().at(1)),
                                      sync::db::convertText(rows.front().at(2))};
    });
  }
  BackUpResult backUp(std::vector<BackUpFile> files) {
    std::string title = std::to_string(files.size()) + " files";
    return await(controller().backUpFiles(std::move(files), std::move(title)));
  }
};

TEST_F(BackUpLive, EachFileIsQueuedFromWhereItLiesUnderOneOperationAndNothingMoves) {
  pauseUploads();
  auto watched = watchedTree("photos", "Photos", 2, 2);
  auto drop = tree_ / "Drop";
  writeText(drop / "c.jpg", "c");
  writeText(drop / "left.jpg", "left");
  writeText(drop / "notes.txt", "notes");
  writeText(tree_ / "e.jpg", "e");
  writeText(tree_ / "f.txt", "f");
  auto gone = (tree_ / "Gone").string();
  const std::vector<BackUpFile> files{
      {(watched / "d0" / "IMG_0.jpg").string(), std::nullopt, false},
      {(drop / "c.jpg").string(), drop.string(), false},
      {(drop / "notes.txt").string(), drop.string(), true},
      {(tree_ / "e.jpg").string(), std::nullopt, false},
      {(tree_ / "f.txt").string(), std::nullopt, true},
      {gone + "/g.jpg", gone, false},
  };
  auto result = await(controller().backUpFiles(files, "6 files from Check files"));

  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.waited, 0);
  EXPECT_EQ(result.skippedRoots, (std::set<std::string>{gone}));
  ASSERT_TRUE(result.operationId);
  auto operation = operationOf(*result.operationId);
  ASSERT_EQ(operation.size(), 3u);
  EXPECT_EQ(operation[0], "not_imported");
  EXPECT_EQ(operation[1], "6 files from Check files");
  EXPECT_TRUE(operation[2].starts_with("backUp:")) << operation[2];
  // The watched folder's file is read where it lies; the rest of either folder is left alone.
  EXPECT_EQ(queuedUnder(*result.operationId),
            (std::vector<std::string>{"folder_file:notes.txt", "macos_file:IMG_0.jpg", "macos_file:c.jpg",
                                      "plain_file:f.txt", "staged_file:e.jpg"}));
  EXPECT_FALSE(status(watched / "d0" / "IMG_1.jpg"));
  EXPECT_FALSE(status(drop / "left.jpg"));
  // The dropped folder is read through one-time folders, one per kind, that end once their files are in.
  int oneTime = 0;
  for (const auto& folder : controller().folders().list())
    if (folder.oneTime) {
      ++oneTime;
      EXPECT_EQ(folder.path, drop.string());
      EXPECT_TRUE(folder.scanFinished);
    }
  EXPECT_EQ(oneTime, 2);
  EXPECT_TRUE(controller().state().problems.empty());
  for (const auto& file : files)
    if (!file.path.starts_with(gone)) EXPECT_TRUE(fs::exists(file.path)) << file.path;
}

TEST_F(BackUpLive, FilesOfAFolderBeingScannedWaitAndTheRestStillGo) {
  pauseUploads();
  auto busy = watchedTree("busy", "Busy", 1, 1);
  writeText(tree_ / "loose.jpg", "loose");
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool held = false;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  ScanRequest request;
  request.announce = false;
  request.onBatch = [gate] {
    std::unique_lock lock(gate->mutex);
    gate->held = true;
    gate->opened.wait(lock, [&] { return gate->open; });
  };
  auto scanning = controller().scanFolder("busy", request);
  ASSERT_TRUE(testing::spinUntil([&] {
    std::lock_guard lock(gate->mutex);
    return gate->held;
  }));

  auto result = backUp({{(busy / "d0" / "IMG_0.jpg").string(), std::nullopt, false},
                        {(tree_ / "loose.jpg").string(), std::nullopt, false}});
  {
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->opened.notify_all();
  EXPECT_TRUE(await(std::move(scanning)));
  EXPECT_EQ(result.waited, 1);
  ASSERT_TRUE(result.operationId);
  EXPECT_EQ(queuedUnder(*result.operationId), (std::vector<std::string>{"staged_file:loose.jpg"}));
}

TEST_F(BackUpLive, NothingStartsWithoutFilesOrWhileLocked) {
  auto none = backUp({});
  EXPECT_FALSE(none.operationId);
  EXPECT_FALSE(none.error);

  writeText(tree_ / "a.jpg", "a");
  await(device_.session().lock());
  auto locked = backUp({{(tree_ / "a.jpg").string(), std::nullopt, false}});
  EXPECT_FALSE(locked.operationId);
  EXPECT_EQ(locked.error, "Unlock the library before scanning.");
  EXPECT_TRUE(fs::exists(tree_ / "a.jpg"));
}

TEST_F(BackUpLive, AddedPlainFilesAreCopiedIntoFilesUnderOneOperationAndWhatFailedIsListed) {
  pauseUploads();
  writeText(tree_ / "report.pdf", "report");
  writeText(tree_ / "notes.txt", "notes");
  fs::create_directories(tree_ / "a folder");
  // The activity lists the copying while it runs, and drops it once done.
  std::set<std::string> lines;
  QObject::connect(&controller(), &ImportController::stateChanged, [&] {
    for (const auto& [key, line] : controller().state().activity)
      lines.insert(line);
  });
  auto result = await(controller().importPlainFiles(
      {(tree_ / "report.pdf").string(), (tree_ / "a folder").string(), (tree_ / "notes.txt").string()},
      std::nullopt));
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.text, "2 files queued, 1 could not be added");
  ASSERT_EQ(controller().state().problems.size(), 1u);
  auto operation = db()->call([&](DbContext& context) {
    return sync::db::countOf(context,
                             "SELECT MAX(id) FROM upload_operations WHERE kind = 'files' AND name = "
                             "'3 files'");
  });
  EXPECT_EQ(queuedUnder(operation),
            (std::vector<std::string>{"plain_file:notes.txt", "plain_file:report.pdf"}));
  // Into the Files root, made on demand; the chosen files stay where they were.
  const auto folders = sync::db::fileFolders(*db());
  ASSERT_EQ(folders.size(), 1u);
  auto into = db()->call([&](DbContext& context) {
    std::vector<std::string> ids;
    for (const auto& row : context.select(
             "SELECT DISTINCT collection_id FROM upload_queue WHERE operation_id = ?", {DbValue(operation)}))
      ids.push_back(sync::db::convertText(row.at(0)));
    return ids;
  });
  EXPECT_EQ(into, std::vector<std::string>{folders.front().id()});
  EXPECT_TRUE(fs::exists(tree_ / "report.pdf"));
  EXPECT_TRUE(fs::exists(tree_ / "notes.txt"));
  EXPECT_EQ(lines, std::set<std::string>{"Adding 3 files"});
  EXPECT_TRUE(controller().state().activity.empty());

  // A second import that goes through clears the problems of the first and names its operation after
  // its one file.
  auto again = await(controller().importPlainFiles({(tree_ / "notes.txt").string()}, std::nullopt));
  EXPECT_FALSE(again.failed);
  EXPECT_EQ(again.text, "1 file queued");
  EXPECT_TRUE(controller().state().problems.empty());
  EXPECT_EQ(db()->call([&](DbContext& context) {
    return sync::db::countOf(context,
                             "SELECT COUNT(*) FROM upload_operations WHERE kind = 'files' AND name = "
                             "'notes.txt'");
  }),
            1);
}

TEST_F(BackUpLive, AddingPlainFilesWhileLockedSaysSoAndQueuesNothing) {
  writeText(tree_ / "report.pdf", "report");
  await(device_.session().lock());
  auto result = await(controller().importPlainFiles({(tree_ / "report.pdf").string()}, std::nullopt));
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.text, "Unlock the library before scanning.");
}

}  // namespace
}  // namespace ombrel::folder_import
