/*
 * Runs PlainFileImporter against a temporary library and checks the upload queue, the folders and
 * the result text it leaves behind. ImporterRig supplies the library, the inbox and source files
 * outside that inbox; the tests import through it and read the queue table back in id order. They
 * cover an empty import, a mixed one with a second import into a named folder, and the wording of
 * the summary.
 */
#include "features/files/importer/plain_file_importer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core_sync/src/db/storage_queries.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "features/files/tests/files_rig.h"
#include "testing/src/temp_dir.h"

namespace ombrel::files {
namespace {

using testing::FilesRig;

// Members are built in declaration order, and later ones use earlier ones: inbox needs dir, scan
// needs rig. Keep that order when adding fields.
struct ImporterRig {
  FilesRig rig;
  ombrel::testing::TempDir dir;
  DropInbox inbox{dir.path() / "support"};
  folder_import::ScanContext scan{*rig.index, rig.writer, rig.keys, "dev", rig.deviceClock};

  // The stream is a temporary, so it is closed and its bytes are written before the path is
  // returned.
  std::filesystem::path file(const std::string& name, const std::string& bytes = "hello") {
    auto path = dir.path() / "outside" / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << bytes;
    return path;
  }
  std::vector<sync::db::UploadQueueRow> rows() {
    return rig.index->call([&](sync::db::DbContext& context) {
      std::vector<sync::db::UploadQueueRow> out;
      for (auto& row : context.select("SELECT * FROM upload_queue ORDER BY id"))
        out.push_back(rig.index->uploadQueue().map(row));
      return out;
    });
  }
};

TEST(PlainFileImporter, NothingToImportMakesNoRoot) {
  ImporterRig r;
  PlainFileImporter importer(r.scan, r.inbox, std::nullopt);
  importer.importFiles({});
  EXPECT_EQ(importer.enqueueCandidates({}, std::nullopt), 0);
  EXPECT_EQ(importer.queued(), 0);
  EXPECT_TRUE(sync::db::fileFolders(*r.rig.index).empty());
}

TEST(PlainFileImporter, StagesCopiesIntoTheRootMadeOnDemandAndReportsWhatCannotBeStaged) {
  ImporterRig r;
  const int64_t operation = r.rig.operation();
  PlainFileImporter importer(r.scan, r.inbox, operation);
  auto first = r.file("report.pdf");
  auto second = r.file("notes.txt", "notes");
  // A directory among the chosen paths is the one entry that cannot be staged; the files on both
  // sides of it must still be queued.
  std::filesystem::create_directories(r.dir.path() / "outside" / "a folder");
  importer.importFiles({first, r.dir.path() / "outside" / "a folder", second});
  EXPECT_EQ(importer.queued(), 2);
  ASSERT_EQ(importer.problems().size(), 1u);
  auto rows = r.rows();
  ASSERT_EQ(rows.size(), 2u);
  const auto folders = sync::db::fileFolders(*r.rig.index);
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].kind(), kFileRootKind);
  for (const auto& row : rows) {
    EXPECT_EQ(row.collectionId(), folders[0].id());
    EXPECT_EQ(row.sourceKind(), "plain_file");
    EXPECT_EQ(row.operationId(), operation);
    // The queue holds the inbox copy, never the chosen file.
    EXPECT_EQ(std::string(row.sourceId()).rfind((r.dir.path() / "support").string(), 0), 0u)
        << row.sourceId();
  }
  EXPECT_EQ(rows[0].displayName(), "report.pdf");

  // Into a folder of its own; the root is not made again.
  const auto docs = r.rig.folder("Docs");
  importer.importFiles({r.file("more.pdf")}, docs);
  EXPECT_EQ(importer.queued(), 3);
  EXPECT_EQ(r.rows().back().collectionId(), docs);
  // The root plus Docs make two; a second root would make three.
  EXPECT_EQ(sync::db::fileFolders(*r.rig.index).size(), 2u);
}

TEST(PlainFileImporter, QueuedTextCountsFilesAndWhatCouldNotBeAdded) {
  struct Case {
    int64_t queued;
    size_t problems;
    const char* text;
  };
  // The noun follows the queued count alone, and the second part appears only when the problem
  // count is above zero.
  for (const auto& c : {Case{1, 0, "1 file queued"}, Case{0, 0, "0 files queued"},
                        Case{2, 0, "2 files queued"}, Case{0, 1, "0 files queued, 1 could not be added"},
                        Case{1, 3, "1 file queued, 3 could not be added"}})
    EXPECT_EQ(plainFilesQueuedText(c.queued, c.problems), c.text) << c.queued << " " << c.problems;
}

}  // namespace
}  // namespace ombrel::files
