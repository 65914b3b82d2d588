/*
 * Runs burst merges against a test library index, temporary folders and real JPEG files, and
 * checks the result text, the staged photo with its sidecar, the upload queue row and what remains
 * after a stop or failure. MergeRig fills the library and builds the BurstMergeParts, with
 * LocalFetcher in place of downloads and a fixed clock and tone. Its run() drives runMergeJob to
 * the end and then waits until the holds on originals are given back. A test bends one part, hook
 * or worker before it runs. The file name, patch and progress texts are also tested directly,
 * without a merge.
 */
#include "features/bursts/merge/burst_merge_job.h"
#include "features/bursts/rules/burst_mark.h"

#include <gtest/gtest.h>

#include <qcoro/qcorofuture.h>

#include <QCoreApplication>
#include <QPromise>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "core/async/worker.h"
#include "core/tests/core_test_support.h"
#include "core_media/src/edit/edit_rendering.h"
#include "core_media/src/edit/stored_photo_edits.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/originals/original_download.h"
#include "features/upload/pipeline/drop_inbox.h"
#include "features/upload/pipeline/upload_source.h"
#include "testing/src/spin_until.h"
#include "testing/src/temp_dir.h"

namespace ombrel::bursts::job_test {

namespace fs = std::filesystem;
using sync::db::DbValue;

// A smooth scene with seeded noise: frames of one scene line up, and averaging them changes pixels.
Bytes sceneFrame(int width, int height, int seed) {
  Bytes rgba(size_t(width) * size_t(height) * 4);
  // One seed gives the same noise each time, while the scene below ignores the seed: two frames
  // differ in their noise alone.
  std::mt19937 random{uint32_t(seed)};
  std::normal_distribution<double> noise(0, 5);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The scene stays within 68 to 188; the noise has no bound, so the value is clamped before
      // the cast to a byte.
      const double v = 128 + 60 * std::sin(x * 0.2) * std::cos(y * 0.15) + noise(random);
      // Four bytes per pixel, row by row: in a frame 96 wide, x = 1 and y = 2 start at (2 * 96 +
      // 1) * 4 = 772.
      uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
      p[0] = p[1] = p[2] = uint8_t(std::clamp(v, 0.0, 255.0));
      p[3] = 255;
    }
  return rgba;
}

// Large pictures are flat: only their size matters, and drawing noise into them would be slow.
Bytes jpegOf(int width, int height, int seed) {
  // A 96 x 64 frame has 6144 pixels and gets the noisy scene; 8064 x 6048 has about 48.8 million
  // and stays flat. The width is widened first so that the product cannot overflow int.
  if (int64_t(width) * height > 1'000'000)
    return media::renderEditedJpeg(
        media::RasterImage{width, height, 4, Bytes(size_t(width) * size_t(height) * 4, 128)});
  return media::renderEditedJpeg(media::RasterImage{width, height, 4, sceneFrame(width, height, seed)});
}

// Originals from local files; a hook runs as each download starts, and a cancelled one throws.
class LocalFetcher final : public MediaFetcher {
 public:
  QCoro::Task<std::optional<Bytes>> smallThumbnail(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::optional<Bytes>> largeThumbnail(std::string) override { co_return std::nullopt; }
  void releaseThumb(const std::string&, bool) override {}
  QCoro::Task<std::optional<std::string>> mimeOf(std::string) override { co_return std::nullopt; }
  QCoro::Task<std::shared_ptr<SeekableOriginal>> openSeekable(std::string) override {
    co_return std::shared_ptr<SeekableOriginal>();
  }
  QCoro::Task<std::filesystem::path> original(std::string id, Progress onProgress) override {
    // Counts started downloads, so those that go on to throw are included.
    ++downloads;
    // The hook comes before the cancelled check: when it gets this id cancelled, this very
    // download throws, as one cut off midway would.
    if (onDownload) onDownload(id, downloads);
    if (cancelled.count(id)) throw library::DownloadCancelled();
    if (failing.count(id)) throw std::runtime_error("the store did not answer");
    if (onProgress) onProgress(1, 1);
    // A copy: the task's promise moves from what it is given.
    fs::path path = files.at(id);
    co_return path;
  }
  void holdOriginal(const std::string&) override {
    // Holds can be given back on a pool thread while the test's own thread reads the counters, so
    // both go through the mutex.
    std::lock_guard lock(mutex);
    ++holds;
  }
  void releaseOriginal(const std::string&) override {
    std::lock_guard lock(mutex);
    ++releases;
  }
  QCoro::Task<> cancelOriginal(std::string id) override {
    // The id stays in the set for the fetcher's life, so a later download of it throws as well.
    cancelled.insert(id);
    co_return;
  }
  bool balanced() {
    // Both counters are read under one lock, so the comparison sees a single moment. It also holds
    // before the first hold, as 0 == 0.
    std::lock_guard lock(mutex);
    return holds == releases;
  }

  // Where each id's original lies. An id without an entry makes original() throw from at().
  std::map<std::string, fs::path> files;
  std::set<std::string> failing;
  std::set<std::string> cancelled;
  std::function<void(const std::string&, int)> onDownload;
  int downloads = 0;
  std::mutex mutex;
  int holds = 0;
  int releases = 0;
};

// A library, a drop inbox and one job for one test. The order of the members matters: inbox is
// built from support, and job from fetcher. A test that merges twice on one rig puts a new job in
// place before the second run.
struct MergeRig {
  sync::db::fixtures::TestIndex index;
  testing::TempDir originals;
  testing::TempDir support;
  std::shared_ptr<LocalFetcher> fetcher = std::make_shared<LocalFetcher>();
  std::shared_ptr<DropInbox> inbox = std::make_shared<DropInbox>(support.path());
  std::shared_ptr<BurstMergeJob> job = std::make_shared<BurstMergeJob>(fetcher);
  int sharedAsked = 0;
  int drains = 0;
  std::function<void()> onDrain;

  MergeRig() {
    // The album whose id sharedAlbum answers below, so a queue row that names it points at a real
    // collection.
    index.exec("INSERT INTO collections (id, created_hlc, kind) VALUES ('shared', 'c', 'album')");
  }
  // The inbox sweep a merge starts is not waited for; it must end before the index goes.
  ~MergeRig() { blockingPool().waitForDone(); }

  // A stored photo whose original is a JPEG of that size; `seed` varies the noise.
  void photo(const std::string& id, int64_t captureMs, int width = 96, int height = 64,
             const std::string& meta = "{}", const std::string& name = "") {
    const fs::path path = originals / (id + ".jpg");
    // The seed comes from the id and lies between 1 and 1000, so frames of different ids normally
    // carry different noise.
    const Bytes jpeg = jpegOf(width, height, int(std::hash<std::string>{}(id) % 1000) + 1);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    // The fetcher and the files row must know the same id: the row lets the merge find the photo,
    // this entry lets it be downloaded.
    fetcher->files[id] = path;
    // The fixed offset of 60 and the source 'exif' are what the staging test expects to find again
    // in the sidecar. Without a given name, id f11 is stored as IMG_f11.JPG.
    index.exec(
        "INSERT INTO files (id, created_hlc, meta_json, kind, mime, width, height, size_bytes, capture_ms, "
        "tz_offset_min, capture_source, file_name) VALUES (?, 'h1', ?, 'image', 'image/jpeg', ?, ?, ?, ?, "
        "60, "
        "'exif', ?)",
        {DbValue(id), DbValue(meta), DbValue(int64_t(width)), DbValue(int64_t(height)),
         DbValue(int64_t(jpeg.size())), DbValue(captureMs),
         DbValue(name.empty() ? "IMG_" + id + ".JPG" : name)});
  }
  void video(const std::string& id, int64_t captureMs) {
    // No original is registered with the fetcher, so a merge that tried to download the video
    // would fail there.
    index.exec(
        "INSERT INTO files (id, created_hlc, meta_json, kind, mime, width, height, capture_ms) VALUES (?, "
        "'h1', "
        "'{}', 'video', 'video/mp4', 64, 48, ?)",
        {DbValue(id), DbValue(captureMs)});
  }
  void album(const std::string& id, const std::vector<std::string>& files) {
    // Sets membership only; a test that needs a primary album updates primary_collection_id
    // itself.
    index.exec("INSERT INTO collections (id, created_hlc, kind) VALUES (?, 'c', 'album')", {DbValue(id)});
    for (const auto& f : files)
      index.exec("INSERT INTO file_collections (file_id, collection_id) VALUES (?, ?)",
                 {DbValue(f), DbValue(id)});
  }

  BurstMergeParts parts() {
    BurstMergeParts p;
    // The deleter does nothing because the index keeps ownership of the database. The rig
    // therefore has to outlive these parts and their copies.
    p.db = std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](sync::db::LibraryDb*) {});
    p.edits = std::make_shared<media::StoredPhotoEdits>();
    p.fetcher = fetcher;
    p.inbox = inbox;
    p.sharedAlbum = [this] {
      ++sharedAsked;
      return std::string("shared");
    };
    p.drainUploads = [this] {
      ++drains;
      if (onDrain) onDrain();
    };
    // Fixed settings, clock and tone keep the staged result from depending on the machine or the
    // day.
    p.toneSettings = [] { return MergeToneSettings{1.0, false}; };
    p.nowMs = [] { return int64_t(1'800'000'000'000); };
    p.autoTone = [](Bytes) -> QCoro::Task<media::PhotoTone> {
      media::PhotoTone tone;
      // This exposure is the trace that the staging test looks for in the patch.
      tone.exposure = 0.25;
      tone.autoTone = true;
      co_return tone;
    };
    return p;
  }

  std::optional<MergeResult> run(std::vector<std::string> ids,
                                 std::optional<std::string> reference = std::nullopt,
                                 std::optional<BurstMergeParts> given = std::nullopt) {
    // A stopped job comes back as no result. A failure is thrown to the caller from here, before
    // the wait for the holds, so a test that expects one has to wait for them itself.
    auto result =
        testing::await(runMergeJob(given ? *given : parts(), job, std::move(ids), std::move(reference)));
    // Each hold is given back on the blocking pool.
    EXPECT_TRUE(testing::spinUntil([this] { return fetcher->balanced(); }));
    return result;
  }

  std::vector<fs::path> slots() const {
    std::vector<fs::path> out;
    // With an error code the iterator does not throw: a drop folder that does not exist gives an
    // empty list.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(inbox->dropDir(), ignored))
      out.push_back(entry.path());
    return out;
  }
  std::optional<sync::db::UploadQueueRow> queued() {
    std::optional<std::string> source;
    index.db->call([&](sync::db::DbContext& context) {
      // With several staged rows the last one visited wins, so tests that read the queue again for
      // another name use a fresh rig.
      context.eachRow("SELECT source_id FROM upload_queue WHERE source_kind = 'staged_file'", {},
                      [&](const sync::db::RowView& row) { source = std::string(row.text(0)); });
    });
    if (!source) return std::nullopt;
    return sync::db::queueRowForSource(*index, "staged_file", *source);
  }
};

std::vector<std::string> frameIds(int count) {
  std::vector<std::string> ids;
  // Numbering from 10 keeps the ids at two digits, so their text order matches their capture
  // order: 12 frames run from f10 to f21.
  for (int i = 0; i < count; ++i)
    ids.push_back("f" + std::to_string(10 + i));
  return ids;
}

TEST(BurstMergeJob, ResultTexts) {
  // The expected fileId stays empty in the table because a new id is not known beforehand; the
  // loop checks only whether there is one.
  struct Case {
    const char* name;
    std::function<std::vector<std::string>(MergeRig&)> setUp;
    MergeResult expected;
  };
  const Case cases[] = {
      {"three photos and a video",
       [](MergeRig& rig) {
         for (int i = 0; i < 3; ++i)
           rig.photo(frameIds(3)[size_t(i)], 1000 + i * 100);
         // The video lies between the photos both in the list and in time, so it has to be dropped
         // without ending the burst or counting as a frame.
         rig.video("v", 1050);
         return std::vector<std::string>{"f10", "v", "f11", "f12"};
       },
       {false, std::nullopt,
        "Merged 3 frames: less noise, the moving parts from one frame. 1 video or raw file left out."}},
      {"one photo and a video",
       [](MergeRig& rig) {
         rig.photo("f10", 1000);
         rig.video("v", 1050);
         return std::vector<std::string>{"f10", "v"};
       },
       {false, std::nullopt, "Merge needs at least two photos. Videos and raw files are not merged."}},
      {"twelve frames of one size",
       [](MergeRig& rig) {
         // Twelve frames against the limit of 8 leave 12 - 8 = 4 to be reported.
         for (int i = 0; i < 12; ++i)
           rig.photo(frameIds(12)[size_t(i)], 1000 + i * 100);
         return frameIds(12);
       },
       {false, std::nullopt,
        "Merged 8 frames: less noise, the moving parts from one frame. 4 more left out, a merge takes up to "
        "8."}},
      {"a frame of another size",
       [](MergeRig& rig) {
         rig.photo("f10", 1000);
         rig.photo("f11", 1100);
         // Turned by a quarter: 64 x 96 has the same 6144 pixels as 96 x 64, so the sides have to
         // be compared, not the area.
         rig.photo("f12", 1200, 64, 96);
         return std::vector<std::string>{"f10", "f11", "f12"};
       },
       {false, std::nullopt,
        "Merged 2 frames: less noise, the moving parts from one frame. 1 of another size left out."}},
      {"only different sizes",
       [](MergeRig& rig) {
         rig.photo("f10", 1000);
         // With the only other photo of another size, one frame remains. That is an answer in
         // words, not an error.
         rig.photo("f11", 1100, 64, 96);
         return std::vector<std::string>{"f10", "f11"};
       },
       {false, std::nullopt, "Nothing to merge: the photos have different sizes."}},
      {"a frame that does not download",
       [](MergeRig& rig) {
         for (int i = 0; i < 3; ++i)
           rig.photo(frameIds(3)[size_t(i)], 1000 + i * 100);
         // f12 is not the reference here, so losing it costs one frame and the merge goes on with
         // two.
         rig.fetcher->failing.insert("f12");
         return frameIds(3);
       },
       {false, std::nullopt,
        "Merged 2 frames: less noise, the moving parts from one frame. 1 could not be read."}},
      {"the reference does not download",
       [](MergeRig& rig) {
         for (int i = 0; i < 3; ++i)
           rig.photo(frameIds(3)[size_t(i)], 1000 + i * 100);
         // No reference is asked for, and the expected failure shows that f11 is the one chosen.
         // Its download succeeds but names a file that is not there, so the trouble shows only
         // when the file is opened.
         rig.fetcher->files["f11"] = rig.originals / "gone.jpg";
         return frameIds(3);
       },
       {true, std::nullopt, "Could not merge the photos. This photo could not be read."}},
  };
  for (const Case& c : cases) {
    // A fresh rig for each case: the long explanation in the expected texts is given once per
    // library and would be missing from the second case on.
    MergeRig rig;
    auto ids = c.setUp(rig);
    auto result = rig.run(ids);
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result->error, c.expected.error) << c.name;
    EXPECT_EQ(result->text, c.expected.text) << c.name;
    // rfind with position 0 tests for a prefix: a photo id must come with the "Merged" texts and
    // with no other.
    EXPECT_EQ(result->fileId.has_value(), result->text.rfind("Merged", 0) == 0) << c.name;
    if (result->text.rfind("Merged", 0) != 0) EXPECT_TRUE(rig.slots().empty()) << c.name;
  }
}

TEST(BurstMergeJob, StagesTheMergedPhotoWithItsMarkAlbumsAndPatch) {
  MergeRig rig;
  rig.photo("f10", 1000);
  // Carries one value to be trimmed, one to be kept as it is and one to be left behind; the checks
  // on the patch below follow each of them.
  rig.photo("f11", 1100, 96, 64, R"({"caption":"  By the sea ","quarterTurns":5,"rating":4})");
  rig.photo("f12", 1200);
  rig.album("trip", {"f11"});
  rig.album("sea", {"f11"});
  // f11 is in two albums with "sea" as its primary one. The queue row takes the primary album and
  // the sidecar lists the other, so no album appears twice.
  rig.index.exec("UPDATE files SET primary_collection_id = 'sea' WHERE id = 'f11'");

  auto first = rig.run({"f10", "f11", "f12"}, "f11");
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->error);
  ASSERT_TRUE(first->fileId);
  EXPECT_EQ(rig.drains, 1);
  // The reference has an album of its own, so the shared one must not even be asked for.
  EXPECT_EQ(rig.sharedAsked, 0);

  auto row = rig.queued();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->fileId(), first->fileId);
  EXPECT_EQ(row->collectionId(), "sea");
  EXPECT_EQ(row->displayName(), "IMG_f11-merged.jpg");
  // One millisecond after the last frame at 1200, so the merged photo follows its burst. The
  // sidecar keeps the reference's own time, 1100.
  EXPECT_EQ(row->captureMs(), 1201);
  EXPECT_EQ(row->tzOffsetMin(), 60);
  EXPECT_EQ(row->mime(), "image/jpeg");
  // The queue row's id is part of the key, so the entry belongs to this upload alone.
  EXPECT_TRUE(sync::db::getKv(*rig.index, "uploadExplicit:" + std::to_string(row->id())));
  const fs::path staged = row->sourceId();
  ASSERT_TRUE(fs::exists(staged));
  // The photo lies in a folder of its own directly under the drop folder, which gives its ".merge"
  // file a place beside it.
  EXPECT_EQ(staged.parent_path().parent_path(), rig.inbox->dropDir());

  auto merge = readStagedMerge(staged.string());
  ASSERT_TRUE(merge);
  EXPECT_EQ(merge->mark, (BurstMergeMark{{"f10", "f11", "f12"}, "f11", 3, false}.toJson()));
  EXPECT_EQ(merge->ms, 1100);
  EXPECT_EQ(merge->tz, 60);
  EXPECT_EQ(merge->source, media::CaptureSource::exif);
  EXPECT_EQ(merge->albums, std::vector<std::string>{"trip"});
  EXPECT_EQ(merge->patch["caption"], "By the sea");
  // The stored 5 is passed on unreduced, not as 1.
  EXPECT_EQ(merge->patch["quarterTurns"], 5);
  EXPECT_FALSE(merge->patch.contains("rating"));
  ASSERT_TRUE(merge->patch.contains("edit"));
  EXPECT_EQ(media::PhotoEdit::fromJson(merge->patch["edit"])->tone().exposure, 0.25);

  // The explanation is given once.
  rig.job = std::make_shared<BurstMergeJob>(rig.fetcher);
  // Same library, new job: the text no longer explains the merge, so what was remembered outlives
  // the job.
  auto second = rig.run({"f10", "f11", "f12"}, "f11");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text, "Merged 3 frames into one photo.");
}

TEST(BurstMergeJob, AReferenceInNoAlbumGoesToShared) {
  MergeRig rig;
  rig.photo("f10", 1000);
  rig.photo("f11", 1100);
  // Neither photo is in an album, so the shared one is asked for exactly once and ends up in the
  // queue row.
  ASSERT_TRUE(rig.run({"f10", "f11"}));
  EXPECT_EQ(rig.sharedAsked, 1);
  auto row = rig.queued();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->collectionId(), "shared");
}

TEST(BurstMergeJob, AMergedPhotoGivenAsReferenceAlignsToItsOwnReference) {
  MergeRig rig;
  for (int i = 0; i < 3; ++i)
    rig.photo(frameIds(3)[size_t(i)], 1000 + i * 100);
  // A photo with the mark of an earlier merge, whose reference was f12. Its size of 64 x 48
  // differs from the frames, so aligning to the photo itself could not work.
  rig.photo("m", 1300, 64, 48,
            R"({"ext":{"burstMerge":{"v":1,"frames":["f10","f11","f12"],"ref":"f12","used":3}}})");
  auto result = rig.run({"f10", "f11", "f12", "m"}, "m");
  ASSERT_TRUE(result);
  // Four ids go in and three frames are merged: the earlier result supplies the reference but is
  // not merged again.
  EXPECT_EQ(result->text.rfind("Merged 3 frames", 0), 0u) << result->text;
  auto merge = readStagedMerge(rig.queued()->sourceId());
  ASSERT_TRUE(merge);
  EXPECT_EQ(merge->mark["ref"], "f12");
  EXPECT_EQ(merge->mark["frames"], Json::array({"f10", "f11", "f12"}));
}

TEST(BurstMergeJob, StoredNamesBecomeSafeNamesThatFit) {
  MergeRig rig;
  // 251 + 4 = 255 bytes, a stored name already at the limit. With the 11 bytes of "-merged.jpg"
  // the whole stem would need 262, so at least 7 bytes must go.
  rig.photo("f10", 1000, 96, 64, "{}", std::string(251, 'a') + ".jpg");
  rig.photo("f11", 1100, 96, 64, "{}", "../../x.jpg");
  auto longName = rig.run({"f10", "f11"}, "f10");
  ASSERT_TRUE(longName);
  EXPECT_FALSE(longName->error) << longName->text;
  auto row = rig.queued();
  ASSERT_TRUE(row);
  EXPECT_LE(fs::path(row->sourceId()).filename().string().size(), 255u);
  EXPECT_TRUE(fs::exists(row->sourceId()));

  // A second rig, so that queued() finds the row of this merge and not the one above.
  MergeRig escape;
  escape.photo("f10", 1000, 96, 64, "{}", "../../x.jpg");
  escape.photo("f11", 1100);
  ASSERT_TRUE(escape.run({"f10", "f11"}, "f10"));
  const fs::path staged = escape.queued()->sourceId();
  EXPECT_EQ(staged.filename(), "x-merged.jpg");
  // Had the "../" parts of the stored name been kept, the file would lie elsewhere than one folder
  // below the drop folder.
  EXPECT_EQ(staged.parent_path().parent_path(), escape.inbox->dropDir());
}

// Takes both pointers by value: the coroutine's own frame then keeps the promise and the flag
// alive after the job has dropped its parts.
QCoro::Task<media::PhotoTone> lateTone(std::shared_ptr<QPromise<media::PhotoTone>> late,
                                       std::shared_ptr<bool> answered) {
  media::PhotoTone tone = co_await late->future();
  *answered = true;
  co_return tone;
}

TEST(BurstMergeJob, AToneThatTakesTooLongIsLeftOut) {
  MergeRig rig;
  rig.photo("f10", 1000);
  rig.photo("f11", 1100);
  BurstMergeParts parts = rig.parts();
  // The tone answers only once the test lets it, long after the job stopped waiting.
  auto late = std::make_shared<QPromise<media::PhotoTone>>();
  late->start();
  auto answered = std::make_shared<bool>(false);
  // One millisecond is sure to run out, since the promise is answered only after the run has
  // returned.
  parts.toneLimit = std::chrono::milliseconds(1);
  // A plain function: the job lets go of its parts while the tone is still on its way.
  parts.autoTone = [late, answered](Bytes) { return lateTone(late, answered); };
  auto result = rig.run({"f10", "f11"}, std::nullopt, parts);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->error);
  auto merge = readStagedMerge(rig.queued()->sourceId());
  ASSERT_TRUE(merge);
  // The merge itself succeeds; only the edit that would have carried the tone is missing from the
  // patch.
  EXPECT_FALSE(merge->patch.contains("edit"));
  // The late answer still has to arrive without harm, and the waiting coroutine has to end before
  // the test does.
  late->addResult(media::PhotoTone{});
  late->finish();
  EXPECT_TRUE(testing::spinUntil([&] { return *answered; }));
}

TEST(MergedFileName, SafeStemWithinTheNameLimit) {
  EXPECT_EQ(mergedFileName("IMG_0001.JPG"), "IMG_0001-merged.jpg");
  // Backslashes separate folders here too, on a platform where they are ordinary characters in a
  // name.
  EXPECT_EQ(mergedFileName("..\\..\\x.jpg"), "x-merged.jpg");
  // Nothing usable is left of this name, so the stem falls back to "photo".
  EXPECT_EQ(mergedFileName(".."), "photo-merged.jpg");
  EXPECT_EQ(mergedFileName("noext"), "noext-merged.jpg");
  std::string accents;
  // 200 characters of two bytes make 400 bytes, while the suffix leaves room for 255 - 11 = 244,
  // so the stem has to be cut.
  for (int i = 0; i < 200; ++i)
    accents += "\xC3\xA9";
  const std::string cut = mergedFileName(accents + ".jpg");
  EXPECT_LE(cut.size(), 255u);
  EXPECT_EQ(cut.substr(cut.size() - 11), "-merged.jpg");
  // Whole characters only: the stem is an even number of bytes of two-byte characters.
  EXPECT_EQ((cut.size() - 11) % 2, 0u);
}

TEST(BurstMergeJob, ALockDuringTheThirdDownloadStopsWithoutASlot) {
  MergeRig rig;
  for (int i = 0; i < 4; ++i)
    rig.photo(frameIds(4)[size_t(i)], 1000 + i * 100);
  // The lock arrives inside the third download, with two originals already fetched and one still
  // to come.
  rig.fetcher->onDownload = [&](const std::string&, int count) {
    if (count == 3) rig.job->stop(true);
  };
  EXPECT_EQ(rig.run(frameIds(4), "f10"), std::nullopt);
  EXPECT_TRUE(rig.job->stopped());
  EXPECT_TRUE(rig.job->locked());
  // Only the download under way is cancelled, and the count of 3 below shows that the fourth never
  // starts.
  EXPECT_EQ(rig.fetcher->cancelled.size(), 1u);
  EXPECT_EQ(rig.fetcher->downloads, 3);
  EXPECT_TRUE(rig.slots().empty());
  EXPECT_FALSE(rig.queued());
}

TEST(BurstMergeJob, AStopOnceStagedChangesNothing) {
  MergeRig rig;
  rig.photo("f10", 1000);
  rig.photo("f11", 1100);
  // The uploads are drained after the photo is staged, so this stop comes too late by design: the
  // job is committed, stopped() stays false and the result stands.
  rig.onDrain = [&] { rig.job->stop(); };
  auto result = rig.run({"f10", "f11"});
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->fileId);
  EXPECT_TRUE(rig.job->committed());
  EXPECT_FALSE(rig.job->stopped());
  EXPECT_TRUE(rig.queued());
}

TEST(BurstMergeJob, AStopDuringTheMergeRemovesTheSlot) {
  MergeRig rig;
  rig.photo("f10", 1000);
  rig.photo("f11", 1100);
  BurstMergeParts parts = rig.parts();
  parts.worker = [&rig](media::MergeTask task, std::function<void(double)> progress,
                        CancelToken stop) -> QCoro::Task<std::optional<MergeDone>> {
    // The stop falls between the finished task and the real worker: the frames are decoded by now,
    // and the worker starts with a job that is already stopped.
    rig.job->stop();
    co_return co_await runMergeWorker(std::move(task), std::move(progress), std::move(stop));
  };
  EXPECT_EQ(rig.run({"f10", "f11"}, std::nullopt, parts), std::nullopt);
  EXPECT_TRUE(rig.slots().empty());
  EXPECT_FALSE(rig.queued());
}

TEST(BurstMergeJob, AFullDiskFailsWithItsTextAndRemovesTheSlot) {
  MergeRig rig;
  rig.photo("f10", 1000);
  rig.photo("f11", 1100);
  BurstMergeParts parts = rig.parts();
  parts.worker = [](media::MergeTask task, std::function<void(double)> progress,
                    CancelToken stop) -> QCoro::Task<std::optional<MergeDone>> {
    // On Linux each write to this device fails with ENOSPC. The merge and the encoding run for
    // real, and only the final write meets the full disk.
    task.outputPath = "/dev/full";
    co_return co_await runMergeWorker(std::move(task), std::move(progress), std::move(stop));
  };
  try {
    rig.run({"f10", "f11"}, std::nullopt, parts);
    ADD_FAILURE() << "no failure";
  } catch (const MergeFailed& failure) {
    EXPECT_TRUE(failure.diskFull());
    // The text is made from the exception in flight, so this has to stay inside the catch block.
    EXPECT_EQ(mergeFailureText(std::current_exception()),
              "Could not merge the photos. There is not enough free disk space.");
  }
  EXPECT_TRUE(rig.slots().empty());
  // The exception left run() before its own wait for the holds, so the wait is done here.
  EXPECT_TRUE(testing::spinUntil([&] { return rig.fetcher->balanced(); }));
}

TEST(BurstMergeJob, BigFramesDecodeAtTheReducedSize) {
  MergeRig rig;
  // 48 MP: each side halves to 12 MP.
  rig.photo("f10", 1000, 8064, 6048);
  rig.photo("f11", 1100, 8064, 6048);
  BurstMergeParts parts = rig.parts();
  int64_t width = 0, height = 0;
  size_t frames = 0;
  // Stands in for the worker to record what it is given, without the cost of a real merge. The
  // captured locals outlive the run, which ends inside this test.
  parts.worker = [&](media::MergeTask task, std::function<void(double)>,
                     CancelToken) -> QCoro::Task<std::optional<MergeDone>> {
    width = task.width;
    height = task.height;
    frames = task.frames.size();
    for (const auto& f : task.frames)
      EXPECT_EQ(f.size(), size_t(task.width * task.height * 4));
    // A small real JPEG is enough for the steps after the worker; the sizes returned below are
    // still those of the task.
    const Bytes jpeg = jpegOf(32, 24, 1);
    writeFlushed(task.outputPath, jpeg);
    co_return MergeDone{task.width, task.height,          int64_t(task.frames.size()),
                        false,      int64_t(jpeg.size()), std::nullopt};
  };
  auto result = rig.run({"f10", "f11"}, "f10", parts);
  ASSERT_TRUE(result);
  EXPECT_EQ(frames, 2u);
  // Half of 8064 x 6048 is 4032 x 3024 = 12,192,768 pixels, exactly the limit. Decoding may come
  // out slightly smaller, so anything above 99 % of it, 12,070,840 pixels, passes.
  EXPECT_LE(width * height, kMergeMostPixels);
  EXPECT_GT(width * height, kMergeMostPixels * 99 / 100);
  EXPECT_EQ(result->text, "Merged 2 frames: less noise, the moving parts from one frame. Saved at 12 MP.");
}

TEST(MergedPhotoPatch, TakesTheEditTurnsAndCaptionThatApply) {
  media::PhotoTone autoTone;
  autoTone.exposure = 0.3;
  autoTone.autoTone = true;
  media::PhotoTone manual;
  manual.exposure = -0.5;
  // The same kind of edit without the automatic flag, which marks its tone as set by hand.
  const std::string manualEdit = media::PhotoEdit(media::EditCrop{}, 0, 0, manual).toJson().dump();

  // The keys that must appear in the patch, not their values. Eight quarter turns are two full
  // rounds and a blank caption trims to nothing, so neither leaves a key.
  struct Case {
    const char* name;
    std::optional<std::string> meta;
    std::optional<media::PhotoTone> tone;
    Json expectedKeys;
  };
  const Case cases[] = {
      {"no metadata, a tone", std::nullopt, autoTone, Json::array({"edit"})},
      {"unreadable metadata, no tone", "{oops", std::nullopt, Json::array()},
      {"turns a multiple of 4", R"({"quarterTurns":8,"caption":"   "})", std::nullopt, Json::array()},
      {"turns and caption", R"({"quarterTurns":3,"caption":" Hi ","rating":5})", std::nullopt,
       Json::array({"quarterTurns", "caption"})},
      {"a neutral tone over no edit", "{}", media::kNeutralTone, Json::array()},
  };
  for (const Case& c : cases) {
    const Json patch = mergedPhotoPatch(c.meta, c.tone);
    // Gathered into an array, the keys are compared in order as well: the turns come before the
    // caption.
    Json keys = Json::array();
    for (const auto& [key, value] : patch.items())
      keys.push_back(key);
    EXPECT_EQ(keys, c.expectedKeys) << c.name;
  }
  EXPECT_EQ(mergedPhotoPatch(R"({"caption":" Hi "})", std::nullopt)["caption"], "Hi");
  // A tone set by hand stays as it is.
  const Json kept = mergedPhotoPatch(R"({"edit":)" + manualEdit + "}", autoTone);
  // The automatic tone of 0.3 was offered as well and must not replace the -0.5 set by hand.
  EXPECT_EQ(media::PhotoEdit::fromJson(kept["edit"])->tone().exposure, -0.5);
}

TEST(BurstMergeJob, ProgressTexts) {
  // The texts depend on the step, the counts and the fraction alone, so the job needs no fetcher
  // here.
  BurstMergeJob job(nullptr);
  EXPECT_EQ(job.progressText(), "Reading the photos...");
  job.step = MergeStep::downloading;
  job.done = 2;
  job.total = 5;
  EXPECT_EQ(job.progressText(), "Downloading 2 of 5");
  // 0.426 shows as 42 %, and the percentage appears only once a fraction has been set.
  job.setFraction(0.426);
  EXPECT_EQ(job.progressText(), "Downloading 2 of 5, 42%");
  job.step = MergeStep::decoding;
  // The fraction is still set from the download, yet this step shows the counts alone; merging
  // shows the percentage alone, and saving neither.
  EXPECT_EQ(job.progressText(), "Reading 2 of 5");
  job.step = MergeStep::merging;
  job.setFraction(1.0);
  EXPECT_EQ(job.progressText(), "Merging, 100%");
  job.step = MergeStep::saving;
  EXPECT_EQ(job.progressText(), "Saving");
}

}  // namespace ombrel::bursts::job_test
