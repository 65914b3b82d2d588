/*
 * Exercises the upload queue's batch work on real folders, a real index and an in-memory object
 * store. The first tests cover deleting staged folders and leftover files, and sharing rows among
 * preparing workers. The later ones build queue rows through CancelledImport, pass them to
 * removeBatch, and then check the store, the disk, the queue table and the kv keys. RefusingStore
 * makes the remote side fail on demand, and CapturedLog shows what was logged meanwhile.
 */
#include "core_sync/src/db/queue_batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>

#include "core_base/src/log.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/tests/query_fixtures.h"
#include "testing/src/forwarding_store.h"
#include "testing/src/temp_dir.h"

namespace ombrel::sync::db {
namespace {

namespace fs = std::filesystem;
using fixtures::addFile;
using fixtures::TestIndex;

// Returns the path of the file, not the folder, because deleteStagedFolder takes the staged file
// and removes the folder around it. The stream is a temporary, so the file is closed before the
// path is returned.
fs::path slotWithFile(const fs::path& folder) {
  fs::create_directories(folder);
  std::ofstream(folder / "photo.jpg") << "x";
  return folder / "photo.jpg";
}

TEST(QueueBatch, StagedFoldersAreDeletedOnlyDirectlyInsideAnInbox) {
  testing::TempDir dir;
  fs::path drop = dir / "drop_inbox";
  fs::path share = dir / "share_inbox";
  fs::create_directories(drop);
  fs::create_directories(share);
  std::vector<fs::path> inboxes{drop, share};

  auto good = slotWithFile(share / "slot1");
  EXPECT_TRUE(deleteStagedFolder(good, inboxes));
  EXPECT_FALSE(fs::exists(share / "slot1"));

  // The slot b lies in drop/a, which is no inbox itself, so being somewhere below an inbox is not
  // enough.
  auto nested = slotWithFile(drop / "a" / "b");
  EXPECT_FALSE(deleteStagedFolder(nested, inboxes));
  EXPECT_TRUE(fs::exists(drop / "a" / "b"));

  auto outside = slotWithFile(dir / "elsewhere");
  EXPECT_FALSE(deleteStagedFolder(outside, inboxes));
  // The folder around this path is drop itself; accepting it would delete the whole inbox.
  EXPECT_FALSE(deleteStagedFolder(drop / "photo.jpg", inboxes));  // the inbox itself
  EXPECT_TRUE(fs::exists(drop));
  // As text this path starts with the inbox, but the ".." leads out of it.
  EXPECT_FALSE(deleteStagedFolder(drop / ".." / "elsewhere" / "photo.jpg", inboxes));
  EXPECT_TRUE(fs::exists(outside));

  // A slot that is a link to a folder outside is refused, and what it points to stays.
  fs::create_directory_symlink(dir / "elsewhere", drop / "linked");
  EXPECT_FALSE(deleteStagedFolder(drop / "linked" / "photo.jpg", inboxes));
  EXPECT_TRUE(fs::exists(outside));
  // So is an inbox path reached through a link to another folder.
  fs::create_directory_symlink(dir.path(), drop / "up");
  // The link "up" points to the temporary root, so the folder really is dir/elsewhere, whose
  // parent is not an inbox.
  EXPECT_FALSE(deleteStagedFolder(drop / "up" / "elsewhere" / "photo.jpg", inboxes));
  EXPECT_TRUE(fs::exists(outside));
}

TEST(QueueBatch, LeftoversIgnoreFailures) {
  testing::TempDir dir;
  fs::path drop = dir / "drop_inbox";
  auto staged = slotWithFile(drop / "slot");
  std::ofstream(dir / "f1.bin") << "x";
  // Each list pairs a real entry with a missing one. The missing ones must not throw, and the real
  // ones must still be deleted.
  deleteLeftovers({staged.string(), (dir / "missing" / "x").string()}, {dir / "f1.bin", dir / "nope.bin"},
                  {drop});
  EXPECT_FALSE(fs::exists(drop / "slot"));
  EXPECT_FALSE(fs::exists(dir / "f1.bin"));
}

// Prepares every row whose id is even; one id may be made to fail.
class TestPreparer : public QueueRowPreparer {
 public:
  int workerCount() const override { return 3; }
  bool isStopped() const override { return stopped.load(); }
  // Runs on several worker threads at once, which is why the counter is atomic. Counting comes
  // first, so rows that fail or give nothing are included; failOn is set before the batch starts
  // and only read here.
  std::optional<PreparedUpload> prepareOne(const UploadQueueRow& row) override {
    ++calls;
    if (row.id() == failOn) throw std::runtime_error("unreadable");
    if (row.id() % 2 != 0) return std::nullopt;
    PreparedUpload prepared;
    prepared.rowId = row.id();
    prepared.fileId = "f" + std::to_string(row.id());
    return prepared;
  }
  std::atomic<bool> stopped{false};
  std::atomic<int> calls{0};
  // Row ids start at 1, so -1 makes no row fail.
  int64_t failOn = -1;
};

// Gives ids 1 to count and leaves the other fields at their defaults, since TestPreparer looks at
// the id alone.
std::vector<UploadQueueRow> rowsWithIds(int64_t count) {
  std::vector<UploadQueueRow> rows;
  for (int64_t id = 1; id <= count; ++id) {
    UploadQueueRow::Fields fields;
    fields.id = id;
    rows.emplace_back(fields);
  }
  return rows;
}

TEST(QueueBatch, PreparingABatchSharesTheRowsAmongTheWorkers) {
  // The count is kept between 2 and 4: 1 is raised to 2, 3 stays, and 64 is cut to 4.
  EXPECT_EQ(preparerWorkerCount(1), 2);
  EXPECT_EQ(preparerWorkerCount(3), 3);
  EXPECT_EQ(preparerWorkerCount(64), 4);

  TestPreparer preparer;
  EXPECT_TRUE(prepareBatch(preparer, {}).empty());
  auto prepared = prepareBatch(preparer, rowsWithIds(40));
  EXPECT_EQ(preparer.calls.load(), 40);
  std::set<int64_t> ids;
  for (const auto& item : prepared)
    ids.insert(item.rowId);
  // Of 40 rows the 20 even ones give a result. The equal size of the set shows that no row was
  // prepared twice, and using a set keeps the test independent of the order in which workers
  // finish.
  EXPECT_EQ(prepared.size(), 20u);
  EXPECT_EQ(ids.size(), 20u);
  EXPECT_EQ(*ids.begin(), 2);

  preparer.stopped = true;
  preparer.calls = 0;
  // With the stop flag set beforehand, no row may reach prepareOne at all.
  EXPECT_TRUE(prepareBatch(preparer, rowsWithIds(10)).empty());
  EXPECT_EQ(preparer.calls.load(), 0);

  TestPreparer failing;
  failing.failOn = 5;
  // The failure happens on a worker and has to be carried over to the caller; an exception that
  // escapes a thread's own function would end the process.
  EXPECT_THROW(prepareBatch(failing, rowsWithIds(10)), std::runtime_error);
}

// A memory store whose deletions and aborts can be refused.
class RefusingStore : public testing::ForwardingStore {
 public:
  // The base is constructed before inner, so its constructor may bind the reference but must not
  // use the store yet.
  RefusingStore() : ForwardingStore(inner) {}
  void deleteMany(const std::vector<std::string>& keys) override {
    // Throws before forwarding, so a refused deletion leaves the objects in place.
    if (refuse) throw storage::StoreUnavailable("refused", 503);
    ForwardingStore::deleteMany(keys);
  }
  void abortMultipartUpload(const std::string& k, const std::string& u) override {
    if (refuse) throw storage::StoreUnavailable("refused", 503);
    ForwardingStore::abortMultipartUpload(k, u);
  }

  // Open to the tests, which fill and inspect it directly even while refuse is set.
  storage::MemoryObjectStore inner;
  bool refuse = false;
};

// Installs itself as the log sink for as long as it lives and keeps only the message texts. The
// destructor sets the sink to null and does not restore an earlier one, so two captures must not
// overlap. The mutex allows lines to arrive from other threads.
class CapturedLog : public LogSink {
 public:
  CapturedLog() { setLogSink(this); }
  ~CapturedLog() override { setLogSink(nullptr); }
  void write(LogLevel, std::string_view, std::string_view message, std::string_view) override {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(message);
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

struct CancelledImport {
  // Declared first because temp and drop are built from its folder, and members are initialised in
  // declaration order.
  TestIndex index;
  fs::path temp = index.dir / "tmp";
  fs::path drop = index.dir / "drop_inbox";
  RefusingStore store;

  CancelledImport() {
    fs::create_directories(temp);
    fs::create_directories(drop);
  }
  // A queue row with its resume state (when a file id is given) and its three keys.
  UploadQueueRow row(const std::string& sourceKind, const std::string& sourceId,
                     const std::optional<std::string>& stateFileId, const std::string& assignments = "") {
    int64_t id = index->call([&](DbContext& context) {
      return context.insert(index->uploadQueue(),
                            UploadQueueCompanion::insert(sourceKind, sourceId, "c1", 1, 1));
    });
    if (!assignments.empty())
      index.exec("UPDATE upload_queue SET " + assignments + " WHERE id = ?", {DbValue(id)});
    std::string suffix = std::to_string(id);
    // For file id p1 this stores {"f":"p1"} under the row's own key, such as uploadState:1.
    if (stateFileId) index->putKv("uploadState:" + suffix, R"({"f":")" + *stateFileId + R"("})");
    index->putKv("uploadExplicit:" + suffix, "1");
    index->putKv("uploadReview:" + suffix, "1");
    // Read back after the update, so the returned row carries what the assignments set.
    return *queueRowById(*index, id);
  }
  void storeObjectsOf(const std::string& fileId) {
    for (const char* part : {"/original", "/thumb_s", "/thumb_l", "/meta"})
      store.inner.put("files/" + fileId + part, toBytes("x"));
  }
  bool hasObjectsOf(const std::string& fileId) {
    // Judges by the meta object alone, which storeObjectsOf writes last of the four.
    return store.inner.head("files/" + fileId + "/meta").has_value();
  }
  std::vector<UploadQueueRow> remaining() {
    return index->call([&](DbContext& context) { return context.selectRows(index->uploadQueue()); });
  }
};

TEST(QueueBatch, RemovingACancelledBatchTakesBackWhatDidNotReachTheLibrary) {
  CancelledImport import;
  CapturedLog log;
  addFile(import.index, "inlib");
  import.index.exec("INSERT INTO files (id, created_hlc) VALUES ('placeholder', '')");
  for (const char* id : {"inlib", "placeholder", "partial"})
    import.storeObjectsOf(id);
  // Leaves an upload open, which the removal must abort as well as delete the stored objects.
  std::string uploadId = import.store.inner.createMultipartUpload("files/partial/original");
  std::ofstream(import.temp / "placeholder.bin") << "x";
  std::ofstream(import.temp / "partial.bin") << "x";
  std::ofstream(import.temp / "kept.tmp") << "x";
  // This copy lies outside temp, so it can be found only through the row's temp_path.
  std::ofstream(import.index.dir / "copy.tmp") << "x";
  auto staged = slotWithFile(import.drop / "slot");
  auto outside = slotWithFile(import.index.dir / "outside");

  std::vector<UploadQueueRow> rows{
      import.row("drop", "a", "inlib", "temp_path = '" + (import.index.dir / "copy.tmp").string() + "'"),
      import.row("drop", "b", "placeholder"),
      import.row("drop", "c", "partial", "multipart_upload_id = '" + uploadId + "'"),
      import.row("staged_file", staged.string(), std::nullopt),
      import.row("plain_file", outside.string(), std::nullopt),
  };
  import.index->putKv("uploadState:999", "{}");
  CancellerPlaces places{*import.index, import.store, import.temp, {import.drop}};
  // Returns the ids that had already reached the library. The row of "inlib" still goes, and so
  // does its temporary copy, but its objects stay; "placeholder" has an empty created_hlc and is
  // therefore treated as not in the library.
  EXPECT_EQ(removeBatch(places, rows), (std::vector<std::string>{"inlib"}));

  EXPECT_TRUE(import.hasObjectsOf("inlib"));
  EXPECT_FALSE(import.hasObjectsOf("placeholder"));
  EXPECT_FALSE(import.hasObjectsOf("partial"));
  EXPECT_TRUE(import.store.inner.listMultipartUploads("files/").empty());
  EXPECT_FALSE(fs::exists(import.index.dir / "copy.tmp"));
  EXPECT_FALSE(fs::exists(import.temp / "placeholder.bin"));
  EXPECT_FALSE(fs::exists(import.temp / "partial.bin"));
  // No row's file id leads to this name, so sweeping the whole temp folder would be wrong.
  EXPECT_TRUE(fs::exists(import.temp / "kept.tmp"));
  EXPECT_FALSE(fs::exists(import.drop / "slot"));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(import.remaining().empty());
  auto keys = import.index->call([](DbContext& context) { return context.select("SELECT key FROM kv"); });
  // The keys of the removed rows are gone, while the state of row 999, which is not in the batch,
  // is spared.
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(convertText(keys[0]["key"]), "uploadState:999");
  EXPECT_TRUE(log.messages().empty());
  EXPECT_FALSE(getKv(*import.index, "pendingPurges"));
}

TEST(QueueBatch, AFileIdThatIsNoPlainNameNamesNoTemporaryFile) {
  CancelledImport import;
  std::ofstream(import.index.dir / "escape.bin") << "x";
  // Joined to temp, this id would name escape.bin in the folder above it, which is exactly the
  // file created here.
  std::vector<UploadQueueRow> rows{import.row("drop", "d", "../escape")};
  CancellerPlaces places{*import.index, import.store, import.temp, {import.drop}};
  removeBatch(places, rows);
  EXPECT_TRUE(fs::exists(import.index.dir / "escape.bin"));
  EXPECT_TRUE(import.remaining().empty());
}

TEST(QueueBatch, RefusedDeletionsBecomePendingPurgesAndTheRowsGoAllTheSame) {
  CancelledImport import;
  CapturedLog log;
  import.store.refuse = true;
  import.storeObjectsOf("p1");
  std::vector<UploadQueueRow> rows{import.row("drop", "a", "p1", "multipart_upload_id = 'u1'"),
                                   import.row("drop", "b", "p2")};
  CancellerPlaces places{*import.index, import.store, import.temp, {import.drop}};
  EXPECT_TRUE(removeBatch(places, rows).empty());
  // Both files are noted in row order, including p2, for which nothing was ever stored, because
  // the refused call could not settle either.
  EXPECT_EQ(getKv(*import.index, "pendingPurges"), R"(["p1","p2"])");
  EXPECT_TRUE(import.hasObjectsOf("p1"));
  EXPECT_TRUE(import.remaining().empty());
  // The failed abort of p1 does not stop the deletion from being tried. Only p1 has an upload id,
  // so there is one abort message, and the deletion is reported once for both files.
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"aborting a multipart upload failed: StoreUnavailable",
                                                      "removing what a cancelled import uploaded failed"}));
}

}  // namespace
}  // namespace ombrel::sync::db
