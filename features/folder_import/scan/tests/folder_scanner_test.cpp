/*
 * Checks the folder scanner from end to end: real files in a temporary folder are scanned, queued
 * into a test library's albums and remembered in an index on disk. A typical test scans once,
 * plays the part of the upload worker with finishUploads, changes something on disk or in the
 * database and scans again, since the second scan shows what was remembered. Between scans, state
 * lives in the index store and the database; each scan builds a new scanner. Hooks in the scan
 * options let tests act between batches or declare files unfinished. Further tests cover scoped
 * scans, re-imports, bookmarks and date estimates.
 */
#include "features/folder_import/scan/folder_scanner.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>

#include "core_base/src/base64.h"
#include "core_base/src/json.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/folder_import/scan/tests/scan_meta_writer.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"

namespace ombrel::folder_import {
namespace {

namespace fs = std::filesystem;
using sync::db::DbContext;
using sync::db::DbValue;

// Creates missing parent folders and replaces an existing file. Binary mode keeps the size equal
// to the length of the text, which the tests rely on.
void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The fixed id is what the tests later use to read the index ("w1") and to ask for the scan's hold
// ("scan:w1").
WatchedFolder makeFolder(const fs::path& path) {
  WatchedFolder folder;
  folder.id = "w1";
  folder.path = path.string();
  folder.displayName = "Camera";
  return folder;
}

struct QueuedRow {
  int64_t id;
  std::string sourceId;
  std::string collectionId;
  int64_t operationId;
};

// A library, a folder on disk and a scanner over both.
struct ScanRig {
  // Members are initialised in this order, and later ones use earlier ones: the store and the
  // context need the library, the context the clock, and the folder the tree. Moving one up would
  // make it read something not yet built.
  ombrel::testing::PipelineRig lib;
  testing::TempDir tree;
  testing::FakeClock clock;
  ScanIndexStore store{lib.dir / "support"};
  // Null by default: the scanner then goes by the recorded path and uses no bookmark.
  FolderAccess* access = nullptr;
  ScanContext context{*lib.db, *lib.writer, lib.keys, "dev-1", clock, nullptr};
  WatchedFolder folder = makeFolder(tree.path());

  // Without a stop function the scan runs to its end. The batch size of 500 is above the number of
  // files in any test here, so there is one batch unless a test asks for a smaller size.
  ScanResult scan(const ScanOptions& options = {}, std::function<bool()> stop = {}, size_t batch = 500) {
    return FolderScanner(store, access, batch)
        .scan(
            folder, context, stop ? stop : [] { return false; }, options);
  }

  // Sorted by path so that tests do not depend on the order in which the disk lists files. Only
  // rows of photo folders are returned.
  std::vector<QueuedRow> rows() {
    return lib.db->call([&](DbContext& c) {
      std::vector<QueuedRow> out;
      for (auto& row : c.select("SELECT id, source_id, collection_id, operation_id FROM upload_queue WHERE "
                                "source_kind = 'macos_file' ORDER BY source_id",
                                {}))
        out.push_back({std::get<int64_t>(row.at(0)), std::get<std::string>(row.at(1)),
                       std::get<std::string>(row.at(2)), std::get<int64_t>(row.at(3))});
      return out;
    });
  }

  std::string collectionOf(const std::string& relativeDir) {
    return sync::db::getKv(*lib.db, "sourceCollection:" + sourceKeyFor(folder.content, folder.oneTime,
                                                                       folder.id, folder.path, relativeDir))
        .value_or("");
  }

  // What the upload worker leaves once every queued file landed in the library.
  void finishUploads() {
    // Three things make an upload complete: the file in the library, the queue row marked done,
    // and the source item that ties the path to the file. The file id comes from the row, so row 7
    // becomes "file-7".
    for (const auto& row : rows()) {
      std::string fileId = "file-" + std::to_string(row.id);
      lib.db->call([&](DbContext& c) {
        c.execute("INSERT INTO files (id, created_hlc, primary_collection_id) VALUES (?, 'h', ?)",
                  {DbValue(fileId), DbValue(row.collectionId)});
      });
      sync::db::markQueueDone(*lib.db, row.id, fileId, 10);
      lib.db->recordSourceItem("macos_file", row.sourceId, std::string("h"), 10, fileId);
    }
  }
};

// Counts files opened below the watched folders (folders themselves are not counted).
class OpenCounter {
 public:
  // The descriptor does not block, so reading it ends as soon as no event is waiting instead of
  // hanging the test.
  explicit OpenCounter(const fs::path& root) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, root.c_str(), IN_OPEN);
    // A watch covers one directory and not what lies below it, so each subfolder gets its own.
    // Folders created after this point are not seen.
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_directory()) ::inotify_add_watch(fd_, entry.path().c_str(), IN_OPEN);
  }
  ~OpenCounter() { ::close(fd_); }
  // Empties the event queue while counting, so a second call would count only what was opened
  // since the first.
  int fileOpens() {
    int count = 0;
    // The events are read in place through a cast pointer, which is valid only if the buffer is
    // aligned for them.
    alignas(inotify_event) char buffer[8192];
    ssize_t n;
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0)
      for (char* p = buffer; p < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        // Listing a folder opens it too, and a rescan has to do that; such events carry the
        // directory flag and are left out.
        if ((event->mask & IN_OPEN) && !(event->mask & IN_ISDIR)) ++count;
        // Events vary in length: a fixed header is followed by a name of len bytes, padding
        // included.
        p += sizeof(inotify_event) + event->len;
      }
    return count;
  }

 private:
  int fd_;
};

TEST(FolderScanner, QueuesNewFilesIntoTheAlbumOfTheirFolderAndRescansWithoutReadingAny) {
  ScanRig rig;
  auto root = rig.tree.path();
  for (const char* name : {"a.jpg", "b.mov", "Trip/c.jpg", "Trip/Rome/d.jpg", "notes.txt", ".hidden.jpg"})
    writeText(root / name, name);

  // Four of the six files count: the text file is no photo or video, and the name starting with a
  // dot is hidden.
  auto first = rig.scan();
  EXPECT_EQ(first.found, 4);
  EXPECT_EQ(first.queued, 4);
  EXPECT_EQ(first.path, root.string());
  auto rows = rig.rows();
  ASSERT_EQ(rows.size(), 4u);
  std::map<std::string, std::string> albumOf;
  for (const auto& row : rows)
    albumOf[fs::path(row.sourceId).lexically_relative(root).string()] = row.collectionId;
  EXPECT_EQ(albumOf["a.jpg"], rig.collectionOf("."));
  EXPECT_EQ(albumOf["b.mov"], rig.collectionOf("."));
  EXPECT_EQ(albumOf["Trip/c.jpg"], rig.collectionOf("Trip"));
  EXPECT_EQ(albumOf["Trip/Rome/d.jpg"], rig.collectionOf("Trip/Rome"));
  // Three different ids, so no two of the folders share an album, not even Trip and the Rome
  // inside it.
  EXPECT_EQ(
      std::set<std::string>({albumOf["a.jpg"], albumOf["Trip/c.jpg"], albumOf["Trip/Rome/d.jpg"]}).size(),
      3u);
  auto root_ = sync::db::collectionById(*rig.lib.db, rig.collectionOf("."));
  ASSERT_TRUE(root_);
  // The watched folder itself is a "source" collection, and its subfolders are albums.
  EXPECT_EQ(root_->kind(), "source");
  EXPECT_EQ(sync::db::collectionById(*rig.lib.db, rig.collectionOf("Trip"))->kind(), "album");
  // Every batch of the scan lands in the folder's one operation.
  EXPECT_EQ(rows.front().operationId, rows.back().operationId);
  EXPECT_EQ(rig.store.read("w1").size(), 4u);

  rig.finishUploads();
  // Set up after the files were written, as writing opens them as well and would be counted.
  OpenCounter opens(root);
  auto second = rig.scan();
  EXPECT_EQ(second.found, 4);
  EXPECT_EQ(second.queued, 0);
  EXPECT_EQ(opens.fileOpens(), 0);

  // A file that changed since is queued again, replacing what the library knew of it.
  writeText(root / "Trip/c.jpg", "longer content");
  auto third = rig.scan();
  // The new text has another length than the old one, so the file no longer matches its signature
  // in the index.
  EXPECT_EQ(third.queued, 1);
  // The link from the path to the old file is gone, which leaves the path free for the new upload
  // to be recorded.
  EXPECT_FALSE(sync::db::sourceItemOf(*rig.lib.db, "macos_file", (root / "Trip/c.jpg").string()));
}

TEST(FolderScanner, FilesTheUserDeletedStayOut) {
  ScanRig rig;
  // Also in a subfolder; the state of a neighbour whose name starts like the folder's is not the folder's.
  for (const char* name : {"a.jpg", "b.jpg", "Trip/c.jpg", "Trip/d.jpg"})
    writeText(rig.tree.path() / "Camera" / name, name);
  rig.folder.path = (rig.tree.path() / "Camera").string();
  // A source item whose file no longer exists is how the library remembers a deletion. The entry
  // for "Camera 2/b.jpg" must not keep out "Camera/b.jpg": of four files, two stay out and two are
  // queued.
  for (const char* gone : {"Camera/a.jpg", "Camera/Trip/c.jpg", "Camera 2/b.jpg"})
    rig.lib.db->recordSourceItem("macos_file", (rig.tree.path() / gone).string(), std::string("h"), 5,
                                 std::string("no-such-file"));
  auto result = rig.scan();
  EXPECT_EQ(result.found, 4);
  EXPECT_EQ(result.queued, 2);
  EXPECT_EQ(result.stayedOut, 2);
}

TEST(FolderScanner, QueuesInBatchesOfTheGivenSize) {
  ScanRig rig;
  for (int i = 0; i < 5; ++i)
    writeText(rig.tree.path() / ("p" + std::to_string(i) + ".jpg"), "x");
  int batches = 0;
  ScanOptions options;
  options.onBatch = [&] { ++batches; };
  EXPECT_EQ(rig.scan(options, {}, 2).queued, 5);
  // Five files in twos make batches of 2, 2 and 1; the last, partly filled one is reported too.
  EXPECT_EQ(batches, 3);
}

TEST(FolderScanner, AStoppedScanKeepsWhatItQueuedAndTheOldIndex) {
  ScanRig rig;
  for (int i = 0; i < 5; ++i)
    writeText(rig.tree.path() / ("p" + std::to_string(i) + ".jpg"), "x");
  // The first three questions are answered with no and the fourth with yes. By then one batch of
  // two is in the queue and a second is not.
  int asked = 0;
  EXPECT_THROW(rig.scan(
                   {}, [&] { return ++asked > 3; }, 2),
               ScanCancelled);
  EXPECT_EQ(rig.rows().size(), 2u);
  // The index is written only at the end of a complete scan. A partial one would make the files
  // not reached look as if they had disappeared or been handled.
  EXPECT_TRUE(rig.store.read("w1").empty());
  // The two rows from the stopped scan are still queued, so only the remaining three are added.
  EXPECT_EQ(rig.scan().queued, 3);
}

TEST(FolderScanner, AnUnreachableFolderChangesNothing) {
  ScanRig rig;
  rig.folder.path = (rig.tree.path() / "gone").string();
  try {
    rig.scan();
    FAIL();
  } catch (const ScanFailure& failure) {
    EXPECT_STREQ(failure.what(), kNotReachable);
  }
  writeText(rig.tree.path() / "file.jpg", "x");
  // A path that exists but is a file fails in the same way as one that is gone.
  rig.folder.path = (rig.tree.path() / "file.jpg").string();
  EXPECT_THROW(rig.scan(), ScanFailure);
}

TEST(FolderScanner, AFolderThatGoesAwayAfterABatchSaysWhatWasQueued) {
  ScanRig rig;
  for (int i = 0; i < 3; ++i)
    writeText(rig.tree.path() / "in" / ("p" + std::to_string(i) + ".jpg"), "x");
  rig.folder.path = (rig.tree.path() / "in").string();
  ScanOptions options;
  options.onBatch = [&] {
    // Checked first, because the hook runs after each batch and a second rename of the moved
    // folder would throw.
    if (fs::exists(rig.tree.path() / "in")) fs::rename(rig.tree.path() / "in", rig.tree.path() / "away");
  };
  try {
    rig.scan(options, {}, 1);
    FAIL();
  } catch (const ScanFailure& failure) {
    EXPECT_NE(std::string(failure.what()), kNotReachable);
    // The sentence differs from the plain one for an unreachable folder, as one file was queued
    // before the folder went and the user should know.
    EXPECT_NE(std::string(failure.what()).find("1 files were queued"), std::string::npos) << failure.what();
  }
  EXPECT_EQ(rig.rows().size(), 1u);
  EXPECT_TRUE(rig.store.read("w1").empty());
}

TEST(FolderScanner, ASubfolderMovedAwayDuringTheScanQueuesNoneOfItsFilesLeft) {
  ScanRig rig;
  writeText(rig.tree.path() / "Sub" / "p0.jpg", "x");
  writeText(rig.tree.path() / "Sub" / "p1.jpg", "x");
  testing::TempDir elsewhere;
  ScanOptions options;
  // After the first file of the listed subfolder is queued, the subfolder leaves the watched folder.
  options.onBatch = [&] {
    if (fs::exists(rig.tree.path() / "Sub")) fs::rename(rig.tree.path() / "Sub", elsewhere.path() / "Sub");
  };
  auto result = rig.scan(options, {}, 1);
  // The second file was listed but is gone when its turn comes, so it is not counted. The watched
  // folder itself is still there, which is why the scan succeeds here and does not fail as in the
  // test above.
  EXPECT_EQ(result.found, 1);
  EXPECT_EQ(result.queued, 1);
  ASSERT_EQ(rig.rows().size(), 1u);
  fs::rename(elsewhere.path() / "Sub", rig.tree.path() / "Sub");
  // The first file is still in the queue from before, so the returned folder adds only the other
  // one.
  EXPECT_EQ(rig.scan().queued, 1);
  EXPECT_EQ(rig.rows().size(), 2u);
}

TEST(FolderScanner, FilesStillBeingWrittenAreHeldForTheNextScan) {
  ScanRig rig;
  writeText(rig.tree.path() / "Day/a.jpg", "x");
  writeText(rig.tree.path() / "b.jpg", "x");
  ScanOptions options;
  // Treats each file as still being written, whatever its size or time.
  options.settled = [&](const struct stat&) { return false; };
  auto result = rig.scan(options);
  EXPECT_EQ(result.found, 2);
  EXPECT_EQ(result.queued, 0);
  // The folders of the held files are reported, so a caller knows where to look again. The top
  // folder is named because of b.jpg.
  EXPECT_EQ(result.heldDirs,
            (std::set<std::string>{rig.tree.path().string(), (rig.tree.path() / "Day").string()}));
  // Held files get no index entry, or the next scan could take them for files already dealt with.
  EXPECT_TRUE(rig.store.read("w1").empty());
  EXPECT_EQ(rig.scan().queued, 2);
}

TEST(FolderScanner, FilesFoldersQueueEveryFileUnderTheirOwnKind) {
  ScanRig rig;
  rig.folder.content = FolderContent::files;
  for (const char* name : {"notes.txt", "a.jpg", ".DS_Store", "node_modules/x.js"})
    writeText(rig.tree.path() / name, "x");
  // Leaves out folders of generated files such as node_modules. With .DS_Store skipped as well,
  // notes.txt and a.jpg remain.
  rig.folder.skipGenerated = true;
  auto result = rig.scan();
  EXPECT_EQ(result.found, 2);
  EXPECT_EQ(result.queued, 2);
  EXPECT_EQ(sync::db::collectionById(*rig.lib.db, rig.collectionOf("."))->kind(), "file_folder");
}

// Takes the newest row for the path, since a file can be queued more than once and the tests ask
// about the latest time. The path must have been queued at least once.
std::string operationKindOf(ScanRig& rig, const std::string& sourceId) {
  return rig.lib.db->call([&](DbContext& c) {
    return std::get<std::string>(c.select("SELECT o.kind FROM upload_queue q JOIN upload_operations o ON "
                                          "o.id = q.operation_id WHERE q.source_id = ? ORDER BY q.id DESC",
                                          {DbValue(sourceId)})
                                     .front()
                                     .at(0));
  });
}

TEST(FolderScanner, AScopedScanRebuildsOnlyTheIndexInsideItsScope) {
  ScanRig rig;
  auto root = rig.tree.path();
  for (const char* name : {"A/a1.jpg", "A/a2.jpg", "A/Deep/a4.jpg", "B/b1.jpg"})
    writeText(root / name, "x");
  rig.scan();
  fs::remove(root / "A/a2.jpg");
  writeText(root / "A/a3.jpg", "x");
  writeText(root / "B/b2.jpg", "x");

  ScanOptions options;
  options.scope = ScanScope{};
  // A folder listed under dirs is scanned without its subfolders, so this covers the files
  // directly in A and not those in A/Deep.
  options.scope->dirs = {(root / "A").string()};
  auto result = rig.scan(options);
  // a1 and a3 are found; a3 alone is new.
  EXPECT_EQ(result.found, 2);
  EXPECT_EQ(result.queued, 1);
  auto index = rig.store.read("w1");
  EXPECT_EQ(index.count("A/a1.jpg"), 1u);
  EXPECT_EQ(index.count("A/a3.jpg"), 1u);
  // Not visited by this scan, yet its entry stays: only entries within the scope are rebuilt.
  EXPECT_EQ(index.count("A/Deep/a4.jpg"), 1u);
  EXPECT_EQ(index.count("B/b1.jpg"), 1u);
  // Inside the scope and no longer on disk, so forgotten. b2 is the opposite case: on disk but
  // outside the scope, so still unknown.
  EXPECT_EQ(index.count("A/a2.jpg"), 0u);
  EXPECT_EQ(index.count("B/b2.jpg"), 0u);
  // What a scoped scan finds goes into an operation of another kind than that of the full scan,
  // which still holds a1.
  EXPECT_EQ(operationKindOf(rig, (root / "A/a3.jpg").string()), "not_imported");
  EXPECT_EQ(operationKindOf(rig, (root / "A/a1.jpg").string()), "watched");

  // Nested trees walk once; files outside the folder or hidden are never taken.
  options.scope = ScanScope{};
  options.scope->trees = {root.string(), (root / "A").string(), "/etc"};
  options.scope->files = {(root / "B/b2.jpg").string(), "/etc/passwd", (root / ".x.jpg").string()};
  EXPECT_EQ(rig.scan(options).found, 6);
}

// Each part of the folder's index with the time it was last written.
std::map<std::string, fs::file_time_type> partTimes(const ScanIndexStore& store) {
  std::map<std::string, fs::file_time_type> times;
  for (const auto& entry : fs::directory_iterator(store.dirOf("w1")))
    times.emplace(entry.path().filename().string(), entry.last_write_time());
  return times;
}

// Sets all parts back by an hour. A part written again right after the first scan could otherwise
// get the same time as before, and the rewrite would go unseen.
void agePartTimes(const ScanIndexStore& store) {
  for (const auto& entry : fs::directory_iterator(store.dirOf("w1")))
    fs::last_write_time(entry.path(), entry.last_write_time() - std::chrono::hours(1));
}

TEST(FolderScanner, OnlyThePartsOfTheIndexOfChangedSubfoldersAreWrittenAgain) {
  ScanRig rig;
  auto root = rig.tree.path();
  for (const char* name : {"a.jpg", "A/a1.jpg", "A/a2.jpg", "B/b1.jpg", "C/c1.jpg"})
    writeText(root / name, "x");
  rig.scan();
  agePartTimes(rig.store);
  const auto aged = partTimes(rig.store);
  ASSERT_EQ(aged.size(), 5u);  // four subfolders and the list of parts

  // Nothing changed: nothing written.
  rig.scan();
  EXPECT_EQ(partTimes(rig.store), aged);

  // A scoped scan of A, with B changed outside it: only A's part is written.
  writeText(root / "A/a3.jpg", "x");
  writeText(root / "B/b2.jpg", "x");
  ScanOptions options;
  options.scope = ScanScope{};
  options.scope->dirs = {(root / "A").string()};
  EXPECT_EQ(rig.scan(options).queued, 1);
  auto now = partTimes(rig.store);
  int written = 0;
  // Counts the parts whose time changed. A part that was not there before makes at() throw, so a
  // new part fails the test as well.
  for (const auto& [name, time] : now)
    written += time != aged.at(name);
  // The list of parts is not written either, as A already had its part.
  EXPECT_EQ(written, 1);

  // A full scan: B changed, C is gone, and the list of parts changes with it.
  fs::remove_all(root / "C");
  // Only b2 is queued: a3 was queued by the scoped scan, and the removal of C queues nothing.
  EXPECT_EQ(rig.scan().queued, 1);
  std::set<std::string> paths;
  for (const auto& [path, signature] : rig.store.read("w1"))
    paths.insert(path);
  EXPECT_EQ(paths,
            (std::set<std::string>{"a.jpg", "A/a1.jpg", "A/a2.jpg", "A/a3.jpg", "B/b1.jpg", "B/b2.jpg"}));
  // One part each for the top folder, A and B, and the list. C's part is deleted from disk and not
  // just dropped from the list.
  EXPECT_EQ(partTimes(rig.store).size(), 4u);
}

TEST(FolderScanner, AFullScanKeepsTheOldEntryOfAFileStillBeingWrittenAndForgetsFilesGone) {
  ScanRig rig;
  auto root = rig.tree.path();
  for (const char* name : {"A/a1.jpg", "A/a2.jpg", "A/a3.jpg", "B/b1.jpg"})
    writeText(root / name, "x");
  rig.scan();
  rig.finishUploads();
  const auto before = rig.store.read("w1");
  writeText(root / "A/a1.jpg", "still being written");
  fs::remove(root / "A/a2.jpg");
  writeText(root / "A/new.jpg", "also being written");
  ScanOptions options;
  // The files that count as finished are one byte long, so the two with longer texts are held back
  // as unfinished.
  options.settled = [](const struct stat& info) { return info.st_size == 1; };
  EXPECT_EQ(rig.scan(options).queued, 0);
  // a1 keeps its old signature, so the next scan still sees that it changed. a2 is gone and loses
  // its entry, and the unfinished new.jpg gets none yet.
  EXPECT_EQ(rig.store.read("w1"), (ScanIndex{{"A/a1.jpg", before.at("A/a1.jpg")},
                                             {"A/a3.jpg", before.at("A/a3.jpg")},
                                             {"B/b1.jpg", before.at("B/b1.jpg")}}));
  // Settled, both are queued.
  EXPECT_EQ(rig.scan().queued, 2);
  EXPECT_EQ(rig.store.read("w1").size(), 4u);
}

TEST(FolderScanner, AnIndexKeptWholeByAnEarlierVersionStillSparesUnchangedFiles) {
  ScanRig rig;
  auto root = rig.tree.path();
  for (const char* name : {"a.jpg", "A/a1.jpg"})
    writeText(root / name, "x");
  rig.scan();
  rig.finishUploads();
  // The same index as one whole file, as an earlier version left it.
  auto index = rig.store.read("w1");
  // Removes the parts, so the scan below can know these files only from the single file written
  // next.
  rig.store.remove("w1");
  nlohmann::json whole = nlohmann::json::object();
  for (const auto& [path, signature] : index)
    whole[path] = signature;
  writeText(rig.store.fileOf("w1"), whole.dump());

  // A changed file is queued again, an unchanged one is not; the index is kept in parts from then on.
  writeText(root / "A/a1.jpg", "changed");
  EXPECT_EQ(rig.scan().queued, 1);
  // Once the parts are written the single file is deleted, or there would be two indexes that
  // could disagree.
  EXPECT_FALSE(fs::exists(rig.store.fileOf("w1")));
  EXPECT_EQ(rig.store.read("w1").size(), 2u);
  EXPECT_EQ(rig.scan().queued, 0);
}

TEST(FolderScanner, TheChangedSetAndReimportsBringBackKnownFiles) {
  ScanRig rig;
  auto root = rig.tree.path();
  writeText(root / "A/a.jpg", "x");
  writeText(root / "B/b.jpg", "x");
  rig.scan();
  rig.finishUploads();

  // The watcher saw a change the signature cannot show.
  ScanOptions changed;
  changed.scope = ScanScope{};
  changed.scope->files = {(root / "B/b.jpg").string()};
  // Named here, the file is queued although its signature still equals the one in the index; being
  // in scope alone would not be enough.
  changed.scope->changed = changed.scope->files;
  EXPECT_EQ(rig.scan(changed).queued, 1);

  // A file the user trashed stays out until a re-import of its folder restores it.
  rig.lib.db->call([&](DbContext& c) {
    c.execute(
        "UPDATE files SET trashed_ms = 1 WHERE id = (SELECT file_id FROM source_items WHERE source_id = ?)",
        {DbValue((root / "A/a.jpg").string())});
  });
  auto plain = rig.scan();
  EXPECT_EQ(plain.stayedOut, 1);
  // b.jpg is waiting in the queue from the scan before and is not queued a second time.
  EXPECT_EQ(plain.queued, 0);
  ScanOptions again;
  // Limits the re-import to folder A. The trashed file there is both restored and queued again, so
  // it counts once in each number.
  again.reimport = ReimportScope{std::set<std::string>{(root / "A").string()}};
  auto reimported = rig.scan(again);
  EXPECT_EQ(reimported.restored, 1);
  EXPECT_EQ(reimported.queued, 1);
  EXPECT_EQ(operationKindOf(rig, (root / "A/a.jpg").string()), "reimport");
}

TEST(FolderScanner, OpensTheFolderThroughItsBookmarkAndReleasesIt) {
  ScanRig rig;
  FolderAccess access;
  rig.access = &access;
  auto recorded = rig.tree.path() / "Old";
  writeText(recorded / "a.jpg", "x");
  rig.folder.path = recorded.string();
  rig.folder.bookmark = base64Encode(mintFolderBookmark(recorded.string()));
  auto first = rig.scan();
  EXPECT_EQ(first.queued, 1);
  EXPECT_FALSE(first.refreshedBookmark);
  EXPECT_EQ(access.held("scan:w1"), 0);

  // The folder's recorded path stays "Old" throughout; the second scan finds "New" through the
  // bookmark alone and hands back a renewed one for the caller to store.
  fs::rename(recorded, rig.tree.path() / "New");
  auto moved = rig.scan();
  EXPECT_EQ(moved.path, (rig.tree.path() / "New").string());
  ASSERT_TRUE(moved.refreshedBookmark);
  EXPECT_EQ(access.held("scan:w1"), 0);

  fs::remove_all(rig.tree.path() / "New");
  // First a text that cannot be decoded, then a proper bookmark whose folder is gone. Both end as
  // a ScanFailure, and neither leaves the folder held.
  rig.folder.bookmark = "not base64 !";
  EXPECT_THROW(rig.scan(), ScanFailure);
  rig.folder.bookmark = *moved.refreshedBookmark;
  EXPECT_THROW(rig.scan(), ScanFailure);
  EXPECT_EQ(access.held("scan:w1"), 0);
}

TEST(FolderScanner, NamesThatAreNotUtf8AreQueuedOnceAndLongPathsDoNotStopTheScan) {
  ScanRig rig;
  auto root = rig.tree.path();
  // The byte E9 is é in Latin-1 but not valid UTF-8 on its own. Linux allows it in a file name, so
  // the scanner must be able to store such a path.
  writeText(root / std::string("caf\xe9.jpg"), "x");
  writeText(root / "ok.jpg", "x");
  // A chain of folders deeper than a path may be long: what cannot be opened is counted, the rest scanned.
  fs::path deep = root;
  // 22 names of 200 characters, each with a slash, make 4422 characters, more than the 4096 that
  // Linux takes in one path. Each name alone is within the limit of 255.
  std::string segment(200, 'd');
  for (int i = 0; i < 22; ++i)
    deep /= segment;
  std::error_code ignored;
  // Creating the chain may fail part of the way down. The error goes into the variable instead of
  // being thrown, and the levels made so far stay for the scan to walk into.
  fs::create_directories(deep, ignored);
  auto first = rig.scan();
  EXPECT_EQ(first.found, 2);
  EXPECT_EQ(first.queued, 2);
  auto second = rig.scan();
  // The odd name is turned into the same source id on each scan. If it came out differently, the
  // file would look new and be queued again.
  EXPECT_EQ(second.found, 2);
  EXPECT_EQ(second.queued, 0);
  EXPECT_EQ(rig.rows().size(), 2u);
}

class FailingWriter final : public MetadataWriter {
 public:
  void update(const std::string&, const std::function<Json(const Json&)>&) override {
    throw std::runtime_error("store unavailable");
  }
};

TEST(FolderScanner, AFullScanEstimatesWeakDatesAndNeverFailsOverThem) {
  ScanRig rig;
  writeText(rig.tree.path() / "scan 1.jpg", "a");
  writeText(rig.tree.path() / "scan 2.jpg", "b");
  // No metadata writer is set yet, so this scan leaves the dates alone.
  rig.scan();
  rig.finishUploads();
  // The rows from finishUploads have no kind or capture time, so both are filled in here: "scan 1"
  // with a trusted source, "scan 2" with a weak one. The times lie over 1700 days apart, far
  // beyond the 30 days below which a date is left as it is.
  const int64_t exifMs = 1'600'000'000'000;
  rig.lib.db->call([&](DbContext& c) {
    c.execute(
        "UPDATE files SET kind = 'image', capture_ms = ?, meta_json = ? WHERE id = "
        "(SELECT file_id FROM source_items WHERE source_id LIKE '%scan 1.jpg')",
        {DbValue(exifMs), DbValue(std::string(R"({"captureSource":"exif"})"))});
    c.execute(
        "UPDATE files SET kind = 'image', capture_ms = ?, meta_json = ? WHERE id = "
        "(SELECT file_id FROM source_items WHERE source_id LIKE '%scan 2.jpg')",
        {DbValue(int64_t{1'750'000'000'000}), DbValue(std::string(R"({"captureSource":"importTime"})"))});
  });

  FailingWriter failing;
  rig.context.metadata = &failing;
  // The writer throws on each update, yet the scan returns normally and reports no estimate.
  EXPECT_EQ(rig.scan().estimated, 0);

  test_support::RowMetaWriter writer(*rig.lib.db);
  rig.context.metadata = &writer;
  // The failed attempt did not mark the file as done, so the next scan with a working writer
  // estimates it.
  EXPECT_EQ(rig.scan().estimated, 1);
  ASSERT_EQ(writer.writes.size(), 1u);
  // "scan 2" comes one place after the trusted "scan 1", hence one second later.
  EXPECT_EQ(writer.writes[0].second["captureMs"], exifMs + 1000);
  EXPECT_EQ(rig.scan().estimated, 0);
}

}  // namespace
}  // namespace ombrel::folder_import
