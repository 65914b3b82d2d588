/*
 * Drives DropImportController with real files in temporary folders and a real library database,
 * for drops onto the library, an album and Files. DropRig ties together the rig, the clock, the
 * services and the controller. A test writes files, passes their paths as text to readDropped, and
 * reads the outcome from the returned DropResult and from upload_queue, kv and upload_operations.
 * Questions the controller asks come back through callbacks that record what was asked and then
 * answer, and a Gate can hold one open so that a test can look at a drop half way. FilesDropRig
 * adds fakes that record what a drop hands over, and the last two tests upload the staged files to
 * an Apache server.
 */
#include "features/folder_import/drops/drop_import.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <coroutine>
#include <fstream>
#include <thread>

#include "core_storage/src/webdav/webdav_object_store.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/folder_import/drops/tests/drop_rig.h"
#include "features/upload/pipeline/queue_upload_worker.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"
#include "testing/src/webdav_servers.h"

namespace ombrel::folder_import {
namespace {

namespace fs = std::filesystem;
using sync::db::DbContext;
using sync::db::DbValue;

// Holds a question open until the test opens it.
struct Gate {
  // Awaiter for one waiting coroutine. The gate has room for a single handle, so a second
  // coroutine waiting at the same time would overwrite the first, which would then never resume.
  // An open gate does not suspend at all.
  struct Wait {
    Gate& gate;
    bool await_ready() const noexcept { return gate.open; }
    void await_suspend(std::coroutine_handle<> handle) { gate.waiting = handle; }
    void await_resume() noexcept {}
  };
  std::coroutine_handle<> waiting;
  // Stays true after release, so whoever asks later passes straight through.
  bool open = false;
  void release() {
    // Set before resuming: resume runs the coroutine on this very stack, and anything it awaits on
    // the gate has to find it open already.
    open = true;
    // The handle is taken out before it is resumed, so a second release finds null and cannot
    // resume a coroutine that has moved on or finished.
    if (auto handle = std::exchange(waiting, nullptr)) handle.resume();
  }
};

// A free coroutine rather than a coroutine lambda: its arguments are copied into its own frame, so
// it does not depend on the callback that called it staying alive. What `asked` and `gate` point
// to must still outlive the task.
QCoro::Task<bool> answerDrop(bool answer, std::vector<std::pair<int64_t, int64_t>>* asked, Gate* gate,
                             int64_t count, int64_t bytes) {
  // Recorded before the wait, so a test that sees `asked` filled knows that the drop now stands at
  // its question.
  asked->emplace_back(count, bytes);
  if (gate) co_await Gate::Wait{*gate};
  co_return answer;
}

void put(const fs::path& path, ByteView bytes) {
  fs::create_directories(path.parent_path());
  testing::writeFile(path, bytes);
}

struct QueuedDrop {
  std::string displayName;
  std::string collectionId;
  int64_t operationId;
};

// Members are built in this order and destroyed in reverse: the services need the rig, and the
// controller needs the services and the clock. Moving one up would hand out a reference to
// something not yet built.
struct DropRig {
  testing::PipelineRig rig;
  testing::TempDir tree;
  testing::FakeClock clock;
  TestDropServices services{rig};
  DropImportController controller{services, clock};
  std::vector<std::pair<int64_t, int64_t>> asked;

  explicit DropRig(storage::ObjectStore* store = nullptr) : rig(store) {}

  // The callback keeps `this` and the gate's address, so both must live until the drop has ended.
  // Without a gate the question is answered at once.
  ConfirmLargeDrop confirm(bool answer, Gate* gate = nullptr) {
    return [this, answer, gate](int64_t count, int64_t bytes) {
      return answerDrop(answer, &asked, gate, count, bytes);
    };
  }
  // Blocks until the drop has ended, which is why it takes no gate: the test could not go on to
  // release it. Tests that hold a drop call readDropped themselves and wait later.
  DropResult drop(std::vector<fs::path> paths, bool answer = true) {
    std::vector<std::string> texts;
    for (const auto& path : paths)
      texts.push_back(path.string());
    return QCoro::waitFor(controller.readDropped(texts, confirm(answer)));
  }
  DropResult dropOn(std::vector<fs::path> paths, const DropAlbum& album, bool answer = true) {
    std::vector<std::string> texts;
    for (const auto& path : paths)
      texts.push_back(path.string());
    return QCoro::waitFor(controller.readDropped(texts, confirm(answer), album));
  }
  // A photo the library holds from a watched folder, as its upload left it: the file's id.
  std::string uploaded(const fs::path& photo) {
    // The pipeline gets a copy, in a folder of its own so that equal file names cannot collide.
    // The photo itself stays where it is and can be dropped afterwards.
    auto copy = rig.inbox / newUuid() / photo.filename();
    fs::create_directories(copy.parent_path());
    fs::copy_file(photo, copy);
    auto stored = rig.pipeline()->uploadRow(rig.queue(copy));
    EXPECT_EQ(stored.outcome, UploadOutcome::done);
    const std::string fileId = stored.fileId.value_or("");
    // Tied to the photo's own path and not to the copy's, since the path is what a later drop of
    // this photo brings along.
    rig.db->recordSourceItem("macos_file", photo.string(), std::nullopt, rig.nowMs, fileId);
    // Empties the whole queue, so that rows a test finds later come from its drop and not from
    // this preparation. Call it before anything that should stay queued.
    rig.db->call([](DbContext& c) { c.execute("DELETE FROM upload_queue"); });
    return fileId;
  }
  // The source key begins with "test:", so albumOf, which reads keys under "drop:", does not take
  // this album for the one of a dropped folder. A test that wants that link writes the key itself.
  DropAlbum album(const std::string& name) {
    return {ensureSourceCollection(*rig.db, "dev-1", rig.keys, name, "test:" + name, *rig.writer, "album"),
            name};
  }
  // A link marked as removed keeps its row but does not count as membership, hence the test on
  // `removed`.
  bool inAlbum(const std::string& fileId, const std::string& albumId) {
    return rig.db->call([&](DbContext& c) {
      return !c.select(
                   "SELECT 1 FROM file_collections WHERE file_id = ? AND collection_id = ? AND removed = 0",
                   {DbValue(fileId), DbValue(albumId)})
                  .empty();
    });
  }
  // Lists only staged copies, in the order they were queued. Rows of another source kind, such as
  // one queued as "macos_file", are left out, so the size counts what drops have staged.
  std::vector<QueuedDrop> queued() {
    return rig.db->call([](DbContext& c) {
      std::vector<QueuedDrop> rows;
      for (auto& row : c.select("SELECT display_name, collection_id, operation_id FROM upload_queue "
                                "WHERE source_kind = 'staged_file' ORDER BY id"))
        rows.push_back({sync::db::convertText(row.at(0)), sync::db::convertText(row.at(1)),
                        sync::db::convertInteger(row.at(2), "operation_id")});
      return rows;
    });
  }
  // A folder without an album gives "none" and not an empty string, so it cannot pass for an empty
  // collection id in a comparison.
  std::string albumOf(const fs::path& folder) {
    return sync::db::getKv(*rig.db, "sourceCollection:drop:" + folder.string()).value_or("none");
  }
  // Gives the kind and the name with a space between, such as "drop 3 files" for kind "drop" and
  // name "3 files". An unknown id makes at(0) throw, which fails the test.
  std::string operation(int64_t id) {
    return rig.db->call([id](DbContext& c) {
      auto row = c.select("SELECT kind, name FROM upload_operations WHERE id = ?", {DbValue(id)}).at(0);
      return sync::db::convertText(row.at(0)) + " " + sync::db::convertText(row.at(1));
    });
  }
  // Counts the keys that start with "dropUnderWay:". The semicolon is the character right after
  // the colon in ASCII, so the half-open range holds exactly that prefix, whatever follows it.
  int64_t markers() {
    return rig.db->call([](DbContext& c) {
      return int64_t(
          c.select("SELECT key FROM kv WHERE key >= 'dropUnderWay:' AND key < 'dropUnderWay;'").size());
    });
  }
};

// Of the five files three are photos, notes.txt is counted as the one other file, and .DS_Store is
// passed over without being counted. The subfolder gets an album of its own, yet all of it is one
// drop with one operation.
TEST(DropImport, AFolderDropQueuesItsPhotosInAnAlbumPerFolder) {
  DropRig d;
  auto trip = d.tree.path() / "Trip";
  put(trip / "a.jpg", testing::testJpeg(64, 48, 1));
  put(trip / "b.jpg", testing::testJpeg(64, 48, 2));
  put(trip / "Day 2" / "c.jpg", testing::testJpeg(64, 48, 3));
  put(trip / "notes.txt", toBytes("hello"));
  put(trip / ".DS_Store", toBytes("x"));

  auto result = d.drop({trip});

  EXPECT_EQ(result, (DropResult{false, "1 other file skipped, drop it on Files to keep it"}));
  auto rows = d.queued();
  ASSERT_EQ(rows.size(), 3u);
  // Keyed by name, so the test does not depend on the order in which the photos of the folder and
  // its subfolder were queued.
  std::map<std::string, std::string> albums;
  for (const auto& row : rows)
    albums[row.displayName] = row.collectionId;
  EXPECT_EQ(albums["a.jpg"], d.albumOf(trip));
  EXPECT_EQ(albums["b.jpg"], d.albumOf(trip));
  EXPECT_EQ(albums["c.jpg"], d.albumOf(trip / "Day 2"));
  EXPECT_NE(d.albumOf(trip), d.albumOf(trip / "Day 2"));
  EXPECT_EQ(sync::db::collectionById(*d.rig.db, d.albumOf(trip))->kind(), "album");
  // The name counts the photos of the whole drop, two from Trip and one from Day 2, and not those
  // of one album.
  EXPECT_EQ(d.operation(rows[0].operationId), "drop 3 files");
  EXPECT_EQ(d.services.started, 1);
  EXPECT_EQ(d.markers(), 0);
  EXPECT_TRUE(d.controller.activity().empty());
  // The sources stay where they were.
  EXPECT_TRUE(fs::exists(trip / "a.jpg"));
}

// A loose file goes to the album of the folder it lies in, and the second drop finds that same
// album instead of making another. The photo has not been uploaded in between, so dropping it
// again queues a second row.
TEST(DropImport, LooseFilesGoToTheAlbumOfTheirFolderAgainAndAgain) {
  DropRig d;
  auto photo = d.tree.path() / "Camera" / "IMG_1.jpg";
  put(photo, testing::testJpeg(32, 32, 4));
  put(d.tree.path() / "Camera" / "readme.txt", toBytes("x"));

  EXPECT_EQ(d.drop({photo, d.tree.path() / "Camera" / "readme.txt"}),
            (DropResult{false, "1 other file skipped, drop it on Files to keep it"}));
  EXPECT_EQ(d.drop({photo}), (DropResult{false, ""}));
  auto rows = d.queued();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].collectionId, d.albumOf(d.tree.path() / "Camera"));
  EXPECT_EQ(rows[1].collectionId, rows[0].collectionId);
  // An operation with a single photo bears the file's name instead of a count.
  EXPECT_EQ(d.operation(rows[0].operationId), "drop IMG_1.jpg");
}

TEST(DropImport, ResultLinesFollowTheTallies) {
  struct Case {
    LibraryDropTally tally;
    size_t problems;
    std::string text;
  };
  // The rules these rows fix: queued photos add no words; photos already in the library are
  // mentioned only if nothing was restored or imported once; an empty tally gets a sentence of its
  // own, since an empty result would look like success. Counts here have no thousands separator,
  // as in 1234.
  const std::vector<Case> cases{
      {{}, 0, "Nothing to import in that drop."},
      {{.queued = 3}, 0, ""},
      {{.already = 4}, 0, "4 already in the library"},
      {{.already = 4, .importedOnce = true}, 0, ""},
      {{.restored = 2, .already = 4}, 0, "2 restored from the trash"},
      {{.others = 2}, 1, "2 other files skipped, drop them on Files to keep them, 1 could not be imported"},
      {{.queued = 1, .others = 1234}, 0, "1234 other files skipped, drop them on Files to keep them"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(libraryDropText(c.tally, c.problems), c.text);
}

TEST(DropImport, BadItemsBecomeProblemsAndTheRestIsImported) {
  DropRig d;
  put(d.tree.path() / "ok.jpg", testing::testJpeg(16, 16, 5));
  put(d.tree.path() / "support" / "cache.bin", toBytes("x"));
  put(d.tree.path() / ".DS_Store", toBytes("x"));
  fs::create_directories(d.rig.dir / "support");
  // A lone 0xE9 byte is not valid UTF-8. The file must still be found under its raw bytes, while
  // the name shown for it gets the replacement character U+FFFD, the bytes EF BF BD, where the bad
  // byte was.
  const std::string odd = (d.tree.path() / "caf\xe9.jpg").string();
  put(odd, testing::testJpeg(16, 16, 6));

  auto result =
      d.drop({d.tree.path() / "ok.jpg", d.tree.path() / "missing.jpg", d.rig.dir / "support", "/", odd});
  // Five paths were dropped: the missing file, the app's own support folder and the root become
  // problems, and the two photos are queued. Problems and rows both keep the order of the drop,
  // which the indexes below rely on.
  EXPECT_EQ(result, (DropResult{true, "3 could not be imported"}));
  ASSERT_EQ(d.controller.problems().size(), 3u);
  EXPECT_EQ(d.controller.problems()[0].name, "missing.jpg");
  EXPECT_EQ(d.controller.problems()[1].text, kOwnDataText);
  EXPECT_EQ(d.controller.problems()[2].name, "/");
  auto rows = d.queued();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].displayName, "caf\xef\xbf\xbd.jpg");

  // A drop of nothing but .DS_Store counts as empty, not as a skipped file. It also shows that a
  // new drop clears the problems of the one before.
  EXPECT_EQ(d.drop({d.tree.path() / ".DS_Store"}), (DropResult{false, kNothingToImport}));
  EXPECT_TRUE(d.controller.problems().empty());
}

// The question comes at 201 files and not at 200. The files are tiny, so it is their number that
// triggers it here.
TEST(DropImport, ALargeDropAsksFirstAndADeclineChangesNothing) {
  DropRig d;
  auto folder = d.tree.path() / "Big";
  for (int i = 0; i < 201; ++i)
    put(folder / ("p" + std::to_string(i) + ".jpg"), toBytes("jpeg"));
  EXPECT_EQ(d.drop({folder}, false), (DropResult{false, ""}));
  // 201 files of the four bytes "jpeg" make 804 bytes. Declining is not an error: the result has
  // no text, and neither a row nor a marker stays behind.
  EXPECT_EQ(d.asked, (std::vector<std::pair<int64_t, int64_t>>{{201, 804}}));
  EXPECT_TRUE(d.queued().empty());
  EXPECT_EQ(d.markers(), 0);

  // One file fewer brings the folder to 200, which is imported without a question.
  fs::remove(folder / "p0.jpg");
  d.asked.clear();
  d.drop({folder});
  EXPECT_TRUE(d.asked.empty());
  EXPECT_EQ(d.queued().size(), 200u);
}

TEST(AlbumDrop, ResultLinesFollowTheTallies) {
  struct Case {
    AlbumDropTally tally;
    size_t problems;
    std::string text;
  };
  // Unlike for a library drop, photos already there are still mentioned next to restored ones.
  // They go unmentioned once something was queued or a sub-album was made. The parts keep a fixed
  // order: added, restored, already there, other files, problems.
  const std::vector<Case> cases{
      {{}, 0, "Nothing to import in that drop."},
      {{.queued = 2}, 0, ""},
      {{.subAlbums = 1}, 0, ""},
      {{.added = 1}, 0, "1 added to Trip"},
      {{.added = 1, .restored = 1}, 0, "1 added to Trip, 1 restored from the trash"},
      {{.restored = 1, .already = 1}, 0, "1 restored from the trash, 1 already in Trip"},
      {{.already = 3}, 0, "3 already in Trip"},
      {{.already = 3, .queued = 1}, 0, ""},
      {{.already = 3, .subAlbums = 1}, 0, ""},
      {{.others = 1}, 0, "1 other file skipped, drop it on Files to keep it"},
      {{.added = 2, .others = 2},
       1,
       "2 added to Trip, 2 other files skipped, drop them on Files to keep them, 1 could not be imported"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(albumDropText(c.tally, c.problems, "Trip"), c.text);
}

// The photo with a recorded source path is only linked to the album, while the unknown one is
// staged with the album as its collection, so it arrives there when it is uploaded. Only the
// linked one is named in the result.
TEST(AlbumDrop, KnownPhotosAreAddedWithoutUploadAndNewOnesAreStagedIntoTheAlbum) {
  DropRig d;
  auto known = d.tree.path() / "Watched" / "known.jpg";
  put(known, testing::testJpeg(48, 32, 11));
  const std::string fileId = d.uploaded(known);
  auto fresh = d.tree.path() / "Elsewhere" / "new.jpg";
  put(fresh, testing::testJpeg(48, 32, 12));
  put(d.tree.path() / "Elsewhere" / "notes.txt", toBytes("x"));
  auto trip = d.album("Trip");

  EXPECT_EQ(d.dropOn({known, fresh, d.tree.path() / "Elsewhere" / "notes.txt"}, trip),
            (DropResult{false, "1 added to Trip, 1 other file skipped, drop it on Files to keep it"}));
  EXPECT_TRUE(d.inAlbum(fileId, trip.id));
  auto rows = d.queued();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].displayName, "new.jpg");
  EXPECT_EQ(rows[0].collectionId, trip.id);
  EXPECT_EQ(d.operation(rows[0].operationId), "drop Trip");
  EXPECT_EQ(d.services.started, 1);
  EXPECT_EQ(d.markers(), 0);

  // The link from the first drop is found again, so nothing is added a second time.
  EXPECT_EQ(d.dropOn({known}, trip), (DropResult{false, "1 already in Trip"}));

  // Trashed, and not in the album it is dropped on: back from the trash and added.
  d.rig.db->call(
      [&](DbContext& c) { c.execute("UPDATE files SET trashed_ms = 1 WHERE id = ?", {DbValue(fileId)}); });
  auto later = d.album("Later");
  EXPECT_EQ(d.dropOn({known}, later), (DropResult{false, "1 added to Later, 1 restored from the trash"}));
  EXPECT_TRUE(d.inAlbum(fileId, later.id));
  EXPECT_EQ(d.rig.replicator.count("fileRestored"), 1);
  // Still just new.jpg from the first drop: neither the repeated drop nor the restore staged a
  // copy.
  EXPECT_EQ(d.queued().size(), 1u);
}

// Two cases in which a recorded path or a queued row is not enough to link a file: one whose
// content changed after its upload, and one that is still waiting and has no file in the library
// yet. Both are staged into the album.
TEST(AlbumDrop, ChangedOrWaitingPhotosAreCopiedAndQueuedAgain) {
  DropRig d;
  auto changed = d.tree.path() / "Watched" / "changed.jpg";
  put(changed, testing::testJpeg(48, 32, 13));
  d.uploaded(changed);
  // Other pixels and another size under the same path, so what was recorded at the upload no
  // longer describes the file.
  put(changed, testing::testJpeg(64, 48, 14));
  auto waiting = d.tree.path() / "Watched" / "waiting.jpg";
  put(waiting, testing::testJpeg(48, 32, 15));
  // Queued as a watched folder would do it. queued() does not list this kind, so the two rows
  // expected below are both the drop's own.
  d.rig.queue(waiting, "macos_file");
  auto trip = d.album("Trip");

  EXPECT_EQ(d.dropOn({changed, waiting}, trip), (DropResult{false, ""}));
  auto rows = d.queued();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].displayName, "changed.jpg");
  EXPECT_EQ(rows[1].displayName, "waiting.jpg");
  EXPECT_EQ(rows[0].collectionId, trip.id);
  EXPECT_EQ(rows[1].collectionId, trip.id);
}

TEST(AlbumDrop, AnAlbumThatIsGoneStopsTheDropBeforeAnythingIsRead) {
  DropRig d;
  put(d.tree.path() / "a.jpg", testing::testJpeg(16, 16, 16));
  auto gone = d.album("Gone");
  d.rig.db->call([&](DbContext& c) {
    c.execute("UPDATE collections SET deleted_hlc = 'h' WHERE id = ?", {DbValue(gone.id)});
  });
  // An album marked as deleted and an id that was never in the database have to end the same way,
  // without leaving a marker.
  for (const auto& album : {gone, DropAlbum{"no-such-album", "Nowhere"}}) {
    EXPECT_EQ(d.dropOn({d.tree.path() / "a.jpg"}, album), (DropResult{true, kAlbumNotAvailable}));
    EXPECT_EQ(d.markers(), 0);
  }
  EXPECT_TRUE(d.queued().empty());
}

// The folder import's one-time imports as a drop onto an album asks for them.
struct RecordedFolderImports : DropFolderImports {
  struct Once {
    std::string path;
    int64_t expected;
    std::optional<std::string> parent;
    // Lets the tests compare whole vectors of calls, so an extra or missing call fails as well as
    // a wrong argument.
    bool operator==(const Once&) const = default;
  };
  QCoro::Task<bool> importFolderOnce(std::string path, int64_t expected,
                                     std::optional<std::string> intoAlbum) override {
    // The call is recorded whatever is answered. A false `keepAccess` then plays the folder whose
    // access could not be kept, which the controller lists as a problem.
    once.push_back({path, expected, intoAlbum});
    co_return keepAccess;
  }
  QCoro::Task<std::optional<ScanResult>> rescanPath(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::optional<ScanResult>> scanFolder(std::string, std::set<std::string>) override {
    co_return std::nullopt;
  }
  QCoro::Task<bool> importFilesFolderOnce(std::string path, int64_t expected, std::optional<std::string> into,
                                          bool skipGenerated) override {
    // One string per call: path, expected count, target folder or "-", and " skip" if generated
    // folders are to be left out. A folder with three files for folder-7 reads "<path> 3
    // folder-7".
    filesOnce.push_back(path + " " + std::to_string(expected) + " " + into.value_or("-") +
                        (skipGenerated ? " skip" : ""));
    co_return keepAccess;
  }
  QCoro::Task<std::optional<ScanResult>> rescanFilesPath(std::string path) override {
    rescanned.push_back(path);
    co_return rescanResult;
  }
  std::vector<Once> once;
  std::vector<std::string> filesOnce;
  std::vector<std::string> rescanned;
  // Empty until a test sets it, so a rescan yields no result by default.
  std::optional<ScanResult> rescanResult;
  bool keepAccess = true;
};

// What the Files side was handed to queue.
struct FilesQueueRecord : PlainFileQueue {
  // Accepts everything: the returned number says that each candidate was queued, though no row is
  // written. Names and sources add up over several drops, while `operation` keeps only the last
  // one.
  int64_t importCandidates(const std::vector<SourceCandidate>& candidates,
                           const std::optional<std::string>& into, int64_t operationId) override {
    for (const auto& each : candidates)
      names.push_back(each.displayName + " " + into.value_or("-"));
    sources.insert(sources.end(), candidates.begin(), candidates.end());
    operation = operationId;
    return int64_t(candidates.size());
  }
  std::vector<std::string> names;
  std::vector<SourceCandidate> sources;
  int64_t operation = 0;
};

// A drop onto Files with its fakes, answering the large-files question as told and keeping what it asked.
struct FilesDropRig : DropRig {
  RecordedFolderImports imports;
  FilesQueueRecord files;
  std::vector<LargeFilesDrop> askedFiles;
  std::optional<LargeFilesAnswer> answer;
  FilesDropRig() {
    controller.setFolderImports(&imports);
    controller.setPlainFiles(&files);
  }
  // Starts the drop without waiting for it, so a test can step in while it runs; dropOnFiles is
  // the same with the wait.
  QCoro::Task<DropResult> start(std::vector<fs::path> paths) {
    std::vector<std::string> texts;
    for (const auto& path : paths)
      texts.push_back(path.string());
    FilesDrop drop{std::string("folder-7"),
                   [this](LargeFilesDrop asked) -> QCoro::Task<std::optional<LargeFilesAnswer>> {
                     askedFiles.push_back(asked);
                     // Read when the question comes, so a test can change the answer between two
                     // drops. No value means that the files are left out.
                     co_return answer;
                   }};
    return controller.readDropped(texts, confirm(true), std::nullopt, drop);
  }
  DropResult dropOnFiles(std::vector<fs::path> paths) { return QCoro::waitFor(start(std::move(paths))); }
  fs::path manyFiles(const std::string& name, int count) {
    auto folder = tree.path() / name;
    for (int i = 0; i < count; ++i)
      put(folder / ("n" + std::to_string(i) + ".txt"), toBytes("note " + std::to_string(i)));
    return folder;
  }
};

TEST(FilesDrop, ResultLinesFollowTheTallies) {
  struct Case {
    FilesDropTally tally;
    size_t problems;
    std::string text;
  };
  // A folder handed over counts like queued files: it silences the line about files already in
  // Files, because more is still to come. A restore silences that line too.
  const std::vector<Case> cases{
      {{}, 0, "Nothing to import in that drop."},
      {{.handedOver = 1}, 0, ""},
      {{.queued = 2}, 0, ""},
      {{.already = 5}, 0, "5 already in Files"},
      {{.already = 5, .handedOver = 1}, 0, ""},
      {{.restored = 1, .already = 5}, 0, "1 restored from the trash"},
      {{.queued = 1}, 2, "2 could not be imported"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(filesDropText(c.tally, c.problems), c.text);
}

TEST(FilesDrop, ASmallDropHandsItsFolderOverAndQueuesLooseFilesIntoTheOpenFolder) {
  FilesDropRig d;
  auto docs = d.tree.path() / "Docs";
  put(docs / "report.pdf", toBytes("pdf"));
  put(docs / ".env", toBytes("KEY=1"));
  put(docs / "node_modules" / "x.js", toBytes("js"));
  put(docs / ".DS_Store", toBytes("x"));
  put(d.tree.path() / "a.pdf", toBytes("a"));
  put(d.tree.path() / "IMG_1.jpg", testing::testJpeg(16, 16, 30));
  put(d.tree.path() / ".DS_Store", toBytes("x"));

  auto result = d.dropOnFiles(
      {docs, d.tree.path() / "a.pdf", d.tree.path() / "IMG_1.jpg", d.tree.path() / ".DS_Store"});
  EXPECT_EQ(result, (DropResult{false, ""}));
  EXPECT_TRUE(d.askedFiles.empty());
  // The three files are report.pdf, .env and the one in node_modules. Files keeps hidden and
  // generated files that a photo import has no use for, and only .DS_Store is not counted.
  EXPECT_EQ(d.imports.filesOnce, std::vector<std::string>{docs.string() + " 3 folder-7"});
  // A photo dropped on Files is treated like any other loose file and goes into the open folder,
  // not into an album.
  EXPECT_EQ(d.files.names, (std::vector<std::string>{"a.pdf folder-7", "IMG_1.jpg folder-7"}));
  // Counts only the two loose files; those in the folder are left to the folder import.
  EXPECT_EQ(d.operation(d.files.operation), "files 2 files");
  EXPECT_EQ(d.services.started, 1);
  EXPECT_EQ(d.markers(), 0);
  EXPECT_TRUE(fs::exists(d.tree.path() / "a.pdf"));
}

// 2000 notes and one file of three bytes in node_modules give the 2001 files, of which 1 is
// generated. The question counts them all, since leaving the generated ones out is part of the
// answer.
TEST(FilesDrop, ALargeFolderIsOfferedAsOneZipWithoutItsGeneratedFolders) {
  FilesDropRig d;
  auto big = d.manyFiles("Big", 2000);
  put(big / "node_modules" / "dep.js", toBytes("dep"));
  d.answer = LargeFilesAnswer{true, true};

  EXPECT_EQ(d.dropOnFiles({big}), (DropResult{false, ""}));
  ASSERT_EQ(d.askedFiles.size(), 1u);
  const auto& asked = d.askedFiles[0];
  EXPECT_EQ(asked.files, 2001);
  EXPECT_EQ(asked.generatedFiles, 1);
  EXPECT_EQ(asked.generatedBytes, 3);
  EXPECT_EQ(asked.looseFiles, 0);
  ASSERT_TRUE(asked.zip);
  EXPECT_EQ(asked.zip->name, "Big.zip");
  EXPECT_TRUE(asked.zip->freeBytes);
  EXPECT_TRUE(d.imports.filesOnce.empty());
  ASSERT_EQ(d.files.names, std::vector<std::string>{"Big.zip folder-7"});
  const std::string archive = d.files.sources[0].sourceId;
  // unzip -t reads every entry and checks its checksum, so status 0 means that the archive is
  // complete.
  EXPECT_EQ(std::system(("unzip -tq '" + archive + "' >/dev/null").c_str()), 0);
  // The status of the pipe is that of grep, which is not 0 if no line matches. The check before
  // has shown that the archive can be read, so this can only mean that node_modules is not in it.
  EXPECT_NE(std::system(("unzip -l '" + archive + "' | grep -q node_modules").c_str()), 0);
  EXPECT_TRUE(d.controller.activity().empty());

  // Left out: nothing is read further, and the line says how many stayed behind.
  d.answer.reset();
  EXPECT_EQ(d.dropOnFiles({big}), (DropResult{false, "2,001 files left out"}));
  EXPECT_EQ(d.files.names.size(), 1u);
}

TEST(FilesDrop, NoZipIsOfferedForTwoFoldersOrAFolderThatFilesAlreadyWatches) {
  FilesDropRig d;
  auto big = d.manyFiles("Big", 2000);
  auto small = d.manyFiles("Small", 1);
  d.answer = LargeFilesAnswer{true, false};
  EXPECT_EQ(d.dropOnFiles({big, small}), (DropResult{false, ""}));
  ASSERT_EQ(d.askedFiles.size(), 1u);
  EXPECT_FALSE(d.askedFiles[0].zip);
  // Without a zip each folder is handed over by itself, in the order dropped. The false in the
  // answer keeps the generated folders, so no " skip" follows.
  EXPECT_EQ(d.imports.filesOnce,
            (std::vector<std::string>{big.string() + " 2000 folder-7", small.string() + " 1 folder-7"}));

  WatchedFolder watched;
  watched.id = "w1";
  // The watched folder is the parent of Big, so a dropped folder counts as watched when it lies
  // anywhere below one. The rescan is then asked for Big alone and not for the whole watched
  // folder.
  watched.path = d.tree.path().string();
  watched.content = FolderContent::files;
  d.services.filesFolders = {watched};
  d.imports.rescanResult = ScanResult{};
  d.imports.rescanResult->alreadyInLibrary = 2000;
  EXPECT_EQ(d.dropOnFiles({big}), (DropResult{false, "2000 already in Files"}));
  EXPECT_FALSE(d.askedFiles.back().zip);
  EXPECT_EQ(d.imports.rescanned, std::vector<std::string>{big.string()});
  EXPECT_TRUE(d.files.names.empty());
}

// A writer that holds its archive open until it is told to stop.
ZipResult zipUntilToldToStop(const std::string&, const std::function<void(int64_t, int64_t)>& progress,
                             const std::vector<ZipSource>&, const std::string& tempPath,
                             const std::function<bool()>& stop) {
  // Leaves a partial archive on disk, so that the test can check that a stopped zip takes its
  // folder in the inbox with it.
  std::ofstream(tempPath) << "partial";
  progress(1, 1);
  // Blocks until stopped, so the controller has to run it off the main thread; otherwise the test
  // could not get as far as stopping it.
  while (!stop())
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return ZipResult{0, {}, std::string("The zip was stopped."), std::nullopt};
}

TEST(FilesDrop, AZipStopsWhenTheLibraryLocksOrItsUploadIsCancelled) {
  for (bool lock : {true, false}) {
    FilesDropRig d;
    auto big = d.manyFiles("Big", 2000);
    d.answer = LargeFilesAnswer{true, false};
    d.controller.zipWork = zipUntilToldToStop;
    auto dropping = d.start({big});
    std::string zipKey;
    // The zip shows up in the activity only once the controller has got that far, and its key is
    // needed below both to cancel it and to find its folder.
    ASSERT_TRUE(testing::spinUntil([&] {
      for (const auto& [key, line] : d.controller.activity())
        if (key.starts_with("zip:")) zipKey = key;
      return !zipKey.empty();
    }));
    if (lock) {
      // Locked first and stopped after, so that the drop finds the lock when the writer returns
      // and ends with that message. A cancelled upload is the user's own doing and ends without
      // text or error.
      d.services.locked = true;
      d.controller.cancelZips();
    } else {
      d.controller.onOperationFinished("zip:elsewhere");
      d.controller.onOperationFinished(zipKey);
    }
    auto result = QCoro::waitFor(std::move(dropping));
    EXPECT_EQ(result, (lock ? DropResult{true, kLockedDuringDrop} : DropResult{false, ""})) << lock;
    EXPECT_TRUE(d.files.names.empty());
    // The key is "zip:" followed by the name of the slot in the inbox, so cutting four characters
    // leaves the folder: "zip:abc" gives "abc".
    EXPECT_FALSE(fs::exists(d.rig.dir / "support" / "drop_inbox" / zipKey.substr(4))) << lock;
    EXPECT_TRUE(d.controller.activity().empty());
  }
}

TEST(AlbumDrop, ADroppedFolderBecomesASubAlbumUnlessItsAlbumIsTheTargetOrLivesElsewhere) {
  DropRig d;
  RecordedFolderImports imports;
  d.controller.setFolderImports(&imports);
  auto trip = d.album("Trip");
  auto beach = d.tree.path() / "Beach";
  put(beach / "a.jpg", testing::testJpeg(16, 16, 17));
  put(beach / "b.jpg", testing::testJpeg(16, 16, 18));

  EXPECT_EQ(d.dropOn({beach}, trip), (DropResult{false, ""}));
  EXPECT_EQ(imports.once, (std::vector<RecordedFolderImports::Once>{{beach.string(), 2, trip.id}}));

  // An earlier drop made this folder's album the target itself: the folder imports straight into it.
  imports.once.clear();
  // With the target as the folder's own album, passing it as parent as well would put the album
  // inside itself. So the import is expected without a parent.
  d.rig.db->putKv("sourceCollection:drop:" + beach.string(), trip.id);
  EXPECT_EQ(d.dropOn({beach}, trip), (DropResult{false, ""}));
  EXPECT_EQ(imports.once, (std::vector<RecordedFolderImports::Once>{{beach.string(), 2, std::nullopt}}));

  // Its album lives at the top: its photos are added one by one to the target instead.
  imports.once.clear();
  d.rig.db->putKv("sourceCollection:drop:" + beach.string(), d.album("Beach").id);
  EXPECT_EQ(d.dropOn({beach}, trip), (DropResult{false, ""}));
  EXPECT_TRUE(imports.once.empty());
  // These are the first staged rows of this test: the two folder imports before went to the fake,
  // which queues nothing.
  EXPECT_EQ(d.queued().size(), 2u);
  EXPECT_EQ(d.queued()[0].collectionId, trip.id);

  // Access that could not be kept is a problem of the drop.
  imports.keepAccess = false;
  auto dunes = d.tree.path() / "Dunes";
  put(dunes / "c.jpg", testing::testJpeg(16, 16, 19));
  // The folder counts as one problem, however many photos it holds.
  EXPECT_EQ(d.dropOn({dunes}, trip), (DropResult{true, "1 could not be imported"}));
  ASSERT_EQ(d.controller.problems().size(), 1u);
  EXPECT_EQ(d.controller.problems()[0], (ImportProblem{"Dunes", kFolderAccessLost, dunes.string()}));
}

TEST(AlbumDrop, ALargeDropOntoAnAlbumAsksAboutTheNewFilesOnly) {
  DropRig d;
  auto trip = d.album("Trip");
  std::vector<fs::path> paths;
  for (int i = 0; i < 201; ++i) {
    paths.push_back(d.tree.path() / "Big" / ("p" + std::to_string(i) + ".jpg"));
    put(paths.back(), toBytes("jpeg"));
  }
  EXPECT_EQ(d.dropOn(paths, trip, false), (DropResult{false, ""}));
  // None of the 201 files is known to the library, so all of them count as new: 201 times four
  // bytes is 804.
  EXPECT_EQ(d.asked, (std::vector<std::pair<int64_t, int64_t>>{{201, 804}}));
  EXPECT_TRUE(d.queued().empty());
}

TEST(DropImport, ALockedLibraryEndsTheDropWithItsSentence) {
  DropRig d;
  put(d.tree.path() / "a.jpg", toBytes("jpeg"));
  d.services.locked = true;
  EXPECT_EQ(d.drop({d.tree.path() / "a.jpg"}), (DropResult{true, "Unlock the library before scanning."}));
  EXPECT_TRUE(d.queued().empty());
}

// The first drop has 201 photos, so it stops at its question and can be held there by the gate.
// The second has to wait behind it, although it would ask nothing.
TEST(DropImport, DropsWaitTheirTurnAndRunningMarkersAreNotReported) {
  DropRig d;
  auto big = d.tree.path() / "Big";
  for (int i = 0; i < 201; ++i)
    put(big / ("p" + std::to_string(i) + ".jpg"), toBytes("jpeg"));
  put(d.tree.path() / "b.jpg", toBytes("jpeg"));
  // An earlier run that stopped half way.
  d.rig.db->putKv("dropUnderWay:old", "Trip");

  // Declared before the tasks, so it is destroyed after them; the held coroutine keeps its
  // address.
  Gate gate;
  auto first = d.controller.readDropped({big.string()}, d.confirm(true, &gate));
  auto second = d.controller.readDropped({(d.tree.path() / "b.jpg").string()}, d.confirm(true));
  QCoreApplication::processEvents();
  ASSERT_TRUE(testing::spinUntil([&] { return !d.asked.empty(); }));
  std::vector<std::string> lines;
  for (const auto& [key, line] : d.controller.activity())
    lines.push_back(line);
  // Only the waiting drop has a line; the one at its question shows none.
  EXPECT_EQ(lines, std::vector<std::string>{"Waiting to read b.jpg"});
  // The old marker and that of the first drop. The second drop gets its marker only when its turn
  // comes.
  EXPECT_EQ(d.markers(), 2);

  std::vector<std::string> toasts;
  QCoro::waitFor(d.controller.noticeStoppedDrops([&](const std::string& text) { toasts.push_back(text); }));
  EXPECT_EQ(toasts,
            std::vector<std::string>{"The app stopped during a drop of Trip. Whatever got queued goes "
                                     "on. Drop it again for the rest."});
  // The old marker goes once it is reported, while that of the running drop must stay: it is what
  // would tell of this drop if the app stopped now.
  EXPECT_EQ(d.markers(), 1);

  gate.release();
  EXPECT_EQ(QCoro::waitFor(std::move(first)), (DropResult{false, ""}));
  EXPECT_EQ(QCoro::waitFor(std::move(second)), (DropResult{false, ""}));
  // 201 photos from the held drop and one from the drop that waited.
  EXPECT_EQ(d.queued().size(), 202u);
  EXPECT_EQ(d.markers(), 0);
  toasts.clear();
  QCoro::waitFor(d.controller.noticeStoppedDrops([&](const std::string& text) { toasts.push_back(text); }));
  EXPECT_TRUE(toasts.empty());
}

// Replays a race in a fixed order: markers are read while a drop runs, and the drop ends before
// they are judged. Knowing the running drops is not enough then; a marker made by this run has to
// be recognised even after its drop has ended.
TEST(DropImport, ADropOfThisRunThatEndsWhileMarkersAreReadIsNotReported) {
  DropRig d;
  // Enough photos that the drop asks first, so it can be held while it runs.
  for (int i = 0; i < 201; ++i)
    put(d.tree.path() / "Big" / ("p" + std::to_string(i) + ".jpg"), toBytes("jpeg"));
  Gate gate;
  auto dropping = d.controller.readDropped({(d.tree.path() / "Big").string()}, d.confirm(true, &gate));
  QCoreApplication::processEvents();
  ASSERT_TRUE(testing::spinUntil([&] { return !d.asked.empty(); }));
  // The markers as a read of them finds them while the drop still runs.
  const auto markers = d.rig.db->call([](DbContext& c) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& row :
         c.select("SELECT key, value FROM kv WHERE key >= 'dropUnderWay:' AND key < 'dropUnderWay;'"))
      rows.emplace_back(sync::db::convertText(row["key"]), sync::db::convertText(row["value"]));
    return rows;
  });
  ASSERT_EQ(markers.size(), 1u);
  gate.release();
  EXPECT_EQ(QCoro::waitFor(std::move(dropping)), (DropResult{false, ""}));
  EXPECT_EQ(d.markers(), 0);
  // The drop has ended; the read that began before it still holds its marker.
  d.rig.db->putKv(markers[0].first, markers[0].second);
  std::vector<std::string> toasts;
  QCoro::waitFor(d.controller.noticeStoppedDrops([&](const std::string& text) { toasts.push_back(text); }));
  EXPECT_TRUE(toasts.empty());
}

TEST(DropImport, ADroppedFolderUploadsToApacheWebDav) {
  if (!testing::ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  // Server, store and rig are declared in this order so that they go in reverse: the rig uses the
  // store, and the store talks to the server.
  testing::ApacheWebDav apache;
  storage::WebDavObjectStore store(
      storage::WebDavConfig(apache.rootUrl() + "lib/", apache.user(), apache.password()));
  DropRig d(&store);
  auto trip = d.tree.path() / "Trip";
  put(trip / "a.jpg", testing::testJpeg(96, 64, 7));
  put(trip / "sub" / "b.jpg", testing::testJpeg(96, 64, 8));
  ASSERT_EQ(d.drop({trip}), (DropResult{false, ""}));

  // The drop itself only stages and queues; this worker does the upload. It asks the factory for a
  // pipeline and passes in its own progress callback, which must be handed on in the options.
  QueueUploadWorker worker(*d.rig.db,
                           [&](UploadPipeline::OnProgress onProgress) {
                             UploadPipeline::Options o;
                             o.onProgress = std::move(onProgress);
                             return std::shared_ptr<UploadPipeline>(d.rig.pipeline(std::move(o)));
                           },
                           {});
  auto drain = worker.drain();
  // A limit on the wait makes a stuck upload fail here instead of blocking at get(), which also
  // rethrows whatever the drain threw.
  ASSERT_EQ(drain.wait_for(std::chrono::seconds(300)), std::future_status::ready);
  drain.get();
  EXPECT_EQ(sync::db::queueCountByStatus(*d.rig.db, "done"), 2);
  auto fileId = d.rig.db->call([](DbContext& c) {
    return sync::db::convertText(
        c.select("SELECT file_id FROM upload_queue WHERE display_name = 'b.jpg'").at(0).at(0));
  });
  // Compares the bytes read back from storage with the dropped file, so a damaged or mixed-up
  // upload fails even though its row says "done".
  EXPECT_EQ(d.rig.storedOriginal(fileId), testing::readFile(trip / "sub" / "b.jpg"));
  EXPECT_TRUE(fs::exists(trip / "sub" / "b.jpg"));
}

TEST(AlbumDrop, ADropOntoAnAlbumUploadsItsNewPhotosToApacheWebDavIntoThatAlbum) {
  if (!testing::ApacheWebDav::available()) GTEST_SKIP() << "Apache is not installed";
  testing::ApacheWebDav apache;
  storage::WebDavObjectStore store(
      storage::WebDavConfig(apache.rootUrl() + "lib/", apache.user(), apache.password()));
  DropRig d(&store);
  auto known = d.tree.path() / "Watched" / "known.jpg";
  put(known, testing::testJpeg(96, 64, 21));
  // Also empties the queue, so the worker below has only the new photo to upload.
  const std::string knownId = d.uploaded(known);
  auto fresh = d.tree.path() / "Card" / "new.jpg";
  put(fresh, testing::testJpeg(96, 64, 22));
  auto trip = d.album("Trip");
  ASSERT_EQ(d.dropOn({known, fresh}, trip), (DropResult{false, "1 added to Trip"}));

  QueueUploadWorker worker(*d.rig.db,
                           [&](UploadPipeline::OnProgress onProgress) {
                             UploadPipeline::Options o;
                             o.onProgress = std::move(onProgress);
                             return std::shared_ptr<UploadPipeline>(d.rig.pipeline(std::move(o)));
                           },
                           {});
  auto drain = worker.drain();
  ASSERT_EQ(drain.wait_for(std::chrono::seconds(300)), std::future_status::ready);
  drain.get();
  // Asks for the row with status "done", so at(0) throws if the upload ended in any other way.
  auto freshId = d.rig.db->call([](DbContext& c) {
    return sync::db::convertText(
        c.select("SELECT file_id FROM upload_queue WHERE display_name = 'new.jpg' AND status = 'done'")
            .at(0)
            .at(0));
  });
  EXPECT_EQ(d.rig.storedOriginal(freshId), testing::readFile(fresh));
  // The new photo had no file id when it was dropped, so its link to the album can only come from
  // the upload. The known one was linked by the drop itself.
  EXPECT_TRUE(d.inAlbum(freshId, trip.id));
  EXPECT_TRUE(d.inAlbum(knownId, trip.id));
  EXPECT_TRUE(fs::exists(fresh));
}

}  // namespace
}  // namespace ombrel::folder_import
