/*
 * Tests the repair that replaces guessed capture times of AVI videos with the date the file itself
 * records. The rig puts rows into a test library while writeAvi puts matching small files into a
 * temporary folder, so each case can make row and file agree or differ. The tests then check the
 * rows' metadata, the number of repairs and the key that marks a folder as done. The last test
 * calls readAviCapture directly, without a library.
 */
#include "features/folder_import/scan/avi_date_repair.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core_media/src/avi_reader.h"
#include "core_sync/src/db/queries.h"
#include "features/folder_import/scan/tests/scan_meta_writer.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "testing/src/fake_clock.h"
#include "testing/src/temp_dir.h"

namespace ombrel::folder_import {
namespace {

namespace fs = std::filesystem;
using sync::db::DbContext;
using sync::db::DbValue;

constexpr const char* kRecordedDate = "Sat Aug 13 10:20:30 2005";

// RIFF sizes are little-endian: 26 becomes the bytes 1A 00 00 00.
std::string le32(uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i)
    out[size_t(i)] = char((value >> (8 * i)) & 0xff);
  return out;
}

// A small AVI whose header list records when it was made.
std::string aviWithDate(const std::string& date) {
  // The terminating zero is part of the chunk's text, and the padding keeps the chunk length even,
  // as RIFF requires. The 24 characters of kRecordedDate become 25 and then 26, which makes the
  // whole file 46 bytes.
  std::string text = date + '\0';
  if (text.size() % 2) text += '\0';
  std::string idit = "IDIT" + le32(uint32_t(text.size())) + text;
  std::string body = "AVI " + idit;
  return "RIFF" + le32(uint32_t(body.size())) + body;
}

// Returns the size written, so a test can store a row whose size matches the file. The stream is a
// temporary, closed at the end of its statement, so the bytes are on disk before the return.
int64_t writeAvi(const fs::path& path) {
  fs::create_directories(path.parent_path());
  const std::string bytes = aviWithDate(kRecordedDate);
  std::ofstream(path, std::ios::binary) << bytes;
  return int64_t(bytes.size());
}

// Stands in for a library that cannot be written: every update throws before the change is even
// computed.
class ThrowingWriter final : public MetadataWriter {
 public:
  void update(const std::string&, const std::function<Json(const Json&)>&) override {
    throw std::runtime_error("the library is locked");
  }
};

class AviRepairRig {
 public:
  // A file of the library from a watched folder, imported at `source` with a capture time of that kind.
  void stored(const std::string& id, const std::string& source, const char* captureSource,
              std::optional<int64_t> size) {
    // Each row starts with the same import time and an offset of 60, so a repair shows both in the
    // new time and in the cleared offset.
    Json meta = {{"captureSource", captureSource}, {"captureMs", kImportMs}, {"tzOffsetMin", 60}};
    lib.db->call([&](DbContext& c) {
      c.execute(
          "INSERT INTO files (id, created_hlc, primary_collection_id, kind, capture_ms, meta_json, "
          "size_bytes, "
          "file_name, mime) VALUES (?, 'h', ?, 'video', ?, ?, ?, ?, 'video/avi')",
          {DbValue(id), DbValue(lib.collectionId), DbValue(kImportMs), DbValue(compactJson(meta)),
           size ? DbValue(*size) : DbValue{}, DbValue(fs::path(source).filename().string())});
    });
    // Links the source path to the file row. An unknown size is null in the files row but 0 here.
    lib.db->recordSourceItem("macos_file", source, std::string("h-" + id), size.value_or(0), id);
  }
  // The row must exist, since front() is taken unchecked; metadata that does not parse comes back
  // as a null Json.
  Json metaOf(const std::string& id) {
    return lib.db->call([&](DbContext& c) {
      auto rows = c.select("SELECT meta_json FROM files WHERE id = ?", {DbValue(id)});
      return parseJson(sync::db::convertText(rows.front().at(0))).value_or(Json());
    });
  }

  static constexpr int64_t kImportMs = 1'750'000'000'000;
  ombrel::testing::PipelineRig lib;
  // Built from lib.db, so it has to be declared after lib.
  test_support::RowMetaWriter writer{*lib.db};
  ombrel::testing::FakeClock clock;
  ombrel::testing::TempDir dir;
};

TEST(AviDateRepair, GuessedTimesOfUnchangedVideosInTheFolderBecomeTheTimesTheFilesRecord) {
  AviRepairRig rig;
  const fs::path root = rig.dir.path() / "Camera";
  const int64_t size = writeAvi(root / "old.avi");
  writeAvi(root / "Trip" / "CLIP.AVI");
  writeAvi(root / "changed.avi");
  writeAvi(root / "hand.avi");
  writeAvi(rig.dir.path() / "Elsewhere" / "other.avi");
  fs::create_directories(root);
  // Opening a pipe for reading normally blocks until a writer appears, so a repair that simply
  // opened it would hang the test.
  ASSERT_EQ(::mkfifo((root / "pipe.avi").c_str(), 0600), 0);
  // Only "old" and "trip" qualify. The others each miss one condition: "changed" differs in size
  // by 10, "hand" has a time set by hand, "other" lies outside the root, "pipe" is no regular file
  // and "gone" has no file at all.
  rig.stored("old", (root / "old.avi").string(), "fileMtime", size);
  // Covers a subfolder, an upper-case extension, the "importTime" source and an unknown size,
  // which does not stop the repair.
  rig.stored("trip", (root / "Trip" / "CLIP.AVI").string(), "importTime", std::nullopt);
  rig.stored("changed", (root / "changed.avi").string(), "fileMtime", size + 10);
  rig.stored("hand", (root / "hand.avi").string(), "manual", size);
  rig.stored("other", (rig.dir.path() / "Elsewhere" / "other.avi").string(), "fileMtime", size);
  rig.stored("pipe", (root / "pipe.avi").string(), "fileMtime", std::nullopt);
  rig.stored("gone", (root / "gone.avi").string(), "fileMtime", size);

  AviDateRepair repair(*rig.lib.db, rig.writer, rig.clock);
  EXPECT_EQ(repair.run("cam", root.string(), root.string()), 2);
  const int64_t recorded = *media::AviReader::parseDate(kRecordedDate);
  for (const auto* id : {"old", "trip"}) {
    EXPECT_EQ(rig.metaOf(id)["captureMs"], recorded) << id;
    EXPECT_EQ(rig.metaOf(id)["captureSource"], "video") << id;
    // The recorded text names no time zone, so the offset of the guessed time must not survive.
    EXPECT_TRUE(rig.metaOf(id)["tzOffsetMin"].is_null()) << id;
  }
  for (const auto* id : {"changed", "hand", "other", "pipe", "gone"})
    EXPECT_EQ(rig.metaOf(id)["captureMs"], AviRepairRig::kImportMs) << id;
  EXPECT_EQ(sync::db::getKv(*rig.lib.db, "aviDateRepair:cam"), std::to_string(rig.clock.nowMs()));

  // Done once: a later guessed time in the folder is left for good.
  rig.stored("later", (root / "old.avi").string(), "fileMtime", size);
  // The new row points at a file that would qualify, with a matching size and a guessed time; the
  // stored key alone makes this run return 0.
  EXPECT_EQ(repair.run("cam", root.string(), root.string()), 0);
  EXPECT_EQ(rig.metaOf("later")["captureSource"], "fileMtime");
}

// The row keeps the path from before the move. The repair takes the old root for matching rows and
// the present root for finding files: "/media/old-card/DCIM/a.avi" is read as "a.avi" in "Moved".
TEST(AviDateRepair, AMovedFolderIsRepairedWhereItIsNowAndAnUnwritableLibraryLeavesTheWorkForLater) {
  AviRepairRig rig;
  const fs::path now = rig.dir.path() / "Moved";
  const int64_t size = writeAvi(now / "a.avi");
  rig.stored("a", "/media/old-card/DCIM/a.avi", "fileMtime", size);

  ThrowingWriter locked;
  // The writer's exception must not leave run; the failed update simply is not counted.
  EXPECT_EQ(AviDateRepair(*rig.lib.db, locked, rig.clock).run("card", "/media/old-card/DCIM", now.string()),
            0);
  // Without the key the folder does not count as done, which lets the next run, with a working
  // writer, repair the file.
  EXPECT_FALSE(sync::db::getKv(*rig.lib.db, "aviDateRepair:card"));

  EXPECT_EQ(
      AviDateRepair(*rig.lib.db, rig.writer, rig.clock).run("card", "/media/old-card/DCIM", now.string()), 1);
  EXPECT_EQ(rig.metaOf("a")["captureSource"], "video");
  EXPECT_TRUE(sync::db::getKv(*rig.lib.db, "aviDateRepair:card"));
}

TEST(AviDateRepair, OnlyARegularFileOfTheKnownSizeIsRead) {
  ombrel::testing::TempDir dir;
  const int64_t size = writeAvi(dir.path() / "a.avi");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.avi").c_str(), 0600), 0);
  EXPECT_TRUE(readAviCapture((dir.path() / "a.avi").string(), size));
  EXPECT_TRUE(readAviCapture((dir.path() / "a.avi").string(), std::nullopt));
  // One byte of difference is enough to refuse the file, while a missing size, as above, skips the
  // comparison.
  EXPECT_FALSE(readAviCapture((dir.path() / "a.avi").string(), size - 1));
  EXPECT_FALSE(readAviCapture((dir.path() / "pipe.avi").string(), std::nullopt));
  // A directory, like the pipe before it and the missing file after it, gives an empty result
  // rather than an exception.
  EXPECT_FALSE(readAviCapture(dir.path().string(), std::nullopt));
  EXPECT_FALSE(readAviCapture((dir.path() / "none.avi").string(), std::nullopt));
}

}  // namespace
}  // namespace ombrel::folder_import
