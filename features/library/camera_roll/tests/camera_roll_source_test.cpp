/*
 * Pins how the camera-roll source turns gallery assets into queue facts, thumbnails and favourite
 * marks. The first tests call the source directly over a fake gallery in memory, with a fresh
 * gallery for each case of a table. The last two register the same source with a real pipeline,
 * where an asset's id is also the path of a JPEG on disk, and check how many favourite ops the
 * rig's replicator counted.
 */
#include "features/library/camera_roll/camera_roll_source.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "features/upload/pipeline/tests/pipeline_rig.h"
#include "features/upload/pipeline/upload_pipeline.h"

namespace ombrel {
namespace {

using testing::PipelineRig;

// The op that marks a library file a favourite.
constexpr const char* kFavouriteMark = "filePrivateUpdated";

// A type of its own, so a test that expects it proves that the gallery's or the step's error came
// through the source unwrapped.
class GalleryBusy : public std::runtime_error {
 public:
  GalleryBusy() : std::runtime_error("GalleryBusy") {}
};

// Assets by id; an asset's file, when it has one, is the path of the same name.
class FakeGallery final : public DeviceGallery {
 public:
  std::optional<GalleryAsset> findAsset(const std::string& assetId) override {
    ++lookups;
    auto it = assets.find(assetId);
    if (it == assets.end()) return std::nullopt;
    return it->second;
  }
  std::optional<Bytes> thumbnail(const GalleryAsset& asset, int edge, int quality) override {
    // Noted before the failure switch, so a call that throws is on the list too.
    asked.push_back({asset.id, edge, quality});
    if (failThumbnails) throw GalleryBusy();
    // The bytes carry the arguments back to the test. Both edges used below leave 64 (320 - 256
    // and 1600 - 6 * 256), so it is the asked list that tells them apart.
    return Bytes{static_cast<uint8_t>(edge % 256), static_cast<uint8_t>(quality)};
  }
  OpenedSource open(const UploadQueueRow& row) override {
    // An id that is not in the map counts as gone. Otherwise the id itself is given as the file
    // path, so an upload needs a real file there.
    if (!assets.count(row.sourceId())) throw SourceGone();
    return OpenedSource{row.sourceId(), row.displayName(), std::nullopt, std::nullopt, std::nullopt, nullptr};
  }

  struct Ask {
    std::string id;
    int edge;
    int quality;
    bool operator==(const Ask&) const = default;
  };
  std::map<std::string, GalleryAsset> assets;
  std::vector<Ask> asked;
  bool failThumbnails = false;
  int lookups = 0;
};

GalleryAsset asset(const std::string& id, GalleryAssetType type) {
  GalleryAsset out;
  out.id = id;
  out.type = type;
  // The fraction is there to be cut off: the facts must show 1700000000123, not a value rounded up
  // to 124.
  out.createdMs = 1'700'000'000'123.9;
  out.width = 4000;
  out.height = 3000;
  // Set for images too, which lets the cases show that their facts leave the duration out.
  out.durationSeconds = 7;
  out.title = id + ".jpg";
  return out;
}

UploadQueueRow rowOf(PipelineRig& rig, const std::string& assetId) {
  return rig.queue(assetId, source_kind::androidAsset);
}

TEST(AndroidAssetSource, IsTheCameraRollKindAndAnswersThePipelinesQuestions) {
  AndroidAssetSource source(std::make_shared<FakeGallery>());
  EXPECT_EQ(source.kind(), "android_asset");
  // The casts start from the base pointer, so they ask at run time which further interfaces the
  // source has; PlainFileSource must not be among them.
  UploadSource* asUpload = &source;
  EXPECT_NE(dynamic_cast<AssetPreviewSource*>(asUpload), nullptr);
  EXPECT_NE(dynamic_cast<FollowUpSource*>(asUpload), nullptr);
  EXPECT_EQ(dynamic_cast<PlainFileSource*>(asUpload), nullptr);
}

TEST(AndroidAssetSource, FactsAndPreviewsFollowTheAsset) {
  struct Case {
    const char* name;
    std::optional<GalleryAsset> asset;  // none: deleted from the gallery meanwhile
    bool preview;
    std::optional<sync::db::ItemFacts> facts;
  };
  auto portrait = asset("portrait", GalleryAssetType::image);
  portrait.orientation = 90;
  auto turnedBack = asset("turned", GalleryAssetType::image);
  turnedBack.orientation = 270;
  auto upsideDown = asset("upside", GalleryAssetType::image);
  upsideDown.orientation = 180;
  auto withMime = asset("heic", GalleryAssetType::image);
  withMime.mime = "image/heic";

  auto facts = [](int64_t width, int64_t height, const char* kind, std::optional<int64_t> durationMs,
                  std::optional<std::string> mime = std::nullopt) {
    sync::db::ItemFacts out;
    out.captureMs = 1'700'000'000'123;
    out.width = width;
    out.height = height;
    out.kind = kind;
    out.durationMs = durationMs;
    out.mime = std::move(mime);
    return out;
  };

  std::vector<Case> cases = {
      {"deleted", std::nullopt, false, std::nullopt},
      {"photo", asset("photo", GalleryAssetType::image), true, facts(4000, 3000, "image", std::nullopt)},
      {"video", asset("video", GalleryAssetType::video), true, facts(4000, 3000, "video", 7000)},
      {"audio", asset("audio", GalleryAssetType::audio), false, facts(4000, 3000, "image", std::nullopt)},
      {"other", asset("other", GalleryAssetType::other), false, facts(4000, 3000, "image", std::nullopt)},
      {"portrait 90", portrait, true, facts(3000, 4000, "image", std::nullopt)},
      {"portrait 270", turnedBack, true, facts(3000, 4000, "image", std::nullopt)},
      {"upside down", upsideDown, true, facts(4000, 3000, "image", std::nullopt)},
      {"mime", withMime, true, facts(4000, 3000, "image", std::nullopt, "image/heic")},
  };

  PipelineRig rig;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto gallery = std::make_shared<FakeGallery>();
    std::string id = std::string("content://") + c.name;
    if (c.asset) {
      // The stored copy takes the row's id, because both the lookup and the recorded asks go by
      // it.
      auto stored = *c.asset;
      stored.id = id;
      gallery->assets[id] = stored;
    }
    AndroidAssetSource source(gallery);
    auto row = rowOf(rig, id);

    auto answered = source.previewFacts(row);
    // An assert and not an expect, since the lines below read through the optional. A mismatch
    // ends the whole test, later cases included.
    ASSERT_EQ(answered.has_value(), c.facts.has_value());
    if (c.facts) {
      EXPECT_EQ(answered->captureMs, c.facts->captureMs);
      EXPECT_EQ(answered->tzOffsetMin, std::nullopt);
      EXPECT_EQ(answered->width, c.facts->width);
      EXPECT_EQ(answered->height, c.facts->height);
      EXPECT_EQ(answered->kind, c.facts->kind);
      EXPECT_EQ(answered->durationMs, c.facts->durationMs);
      EXPECT_EQ(answered->mime, c.facts->mime);
      EXPECT_FALSE(answered->previewHidden);
    }

    for (int edge : {320, 1600}) {
      auto preview = source.previewThumbnail(row, edge);
      EXPECT_EQ(preview.has_value(), c.preview) << edge;
      if (preview) {
        EXPECT_EQ(*preview, (Bytes{static_cast<uint8_t>(edge % 256), 80}));
      }
    }
    // An empty list shows that a deleted or unsuitable asset is turned away before the gallery is
    // asked for a thumbnail.
    auto expected = c.preview ? std::vector<FakeGallery::Ask>{{id, 320, 80}, {id, 1600, 80}}
                              : std::vector<FakeGallery::Ask>{};
    EXPECT_EQ(gallery->asked, expected);
  }
}

TEST(AndroidAssetSource, AThumbnailErrorOfTheGalleryIsPassedOn) {
  PipelineRig rig;
  auto gallery = std::make_shared<FakeGallery>();
  gallery->assets["content://1"] = asset("content://1", GalleryAssetType::image);
  gallery->failThumbnails = true;
  AndroidAssetSource source(gallery);
  // The asset exists and is an image, so the call gets past both early returns and reaches the
  // gallery's failing thumbnail call.
  EXPECT_THROW(source.previewThumbnail(rowOf(rig, "content://1"), 320), GalleryBusy);
}

TEST(AndroidAssetSource, FollowUpMarksOnlyGalleryFavouritesAndPassesTheStepsErrorOn) {
  struct Case {
    const char* name;
    std::optional<bool> favorite;  // none: gone from the gallery
    bool failing;
    int marks;
    bool throws;
  };
  std::vector<Case> cases = {
      {"favourite", true, false, 1, false},
      {"not a favourite", false, false, 0, false},
      {"gone", std::nullopt, false, 0, false},
      {"favourite, step fails", true, true, 1, true},
  };
  PipelineRig rig;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto gallery = std::make_shared<FakeGallery>();
    std::string id = std::string("content://") + c.name;
    if (c.favorite) {
      gallery->assets[id] = asset(id, GalleryAssetType::image);
      gallery->assets[id].favorite = *c.favorite;
    }
    AndroidAssetSource source(gallery);
    int marks = 0;
    FinishedUpload finished;
    finished.fileId = "F";
    finished.markFavorite = [&] {
      // Counted before the throw, so the failing case gives one mark and an error.
      ++marks;
      if (c.failing) throw GalleryBusy();
    };
    auto row = rowOf(rig, id);
    if (c.throws) {
      EXPECT_THROW(source.followUp(row, finished), GalleryBusy);
    } else {
      EXPECT_NO_THROW(source.followUp(row, finished));
    }
    EXPECT_EQ(marks, c.marks);
  }
}

// Real pipeline runs: a photo of the gallery uploaded, then the same asset queued and uploaded again.
class CameraRollUploads : public ::testing::Test {
 protected:
  // The source has to be registered before a row is uploaded. It shares the gallery with the
  // fixture, so photos added later are seen by it.
  void SetUp() override {
    gallery = std::make_shared<FakeGallery>();
    rig.sources->registerSource(std::make_shared<AndroidAssetSource>(gallery));
  }

  // Writes the file and lists it under its path, so that findAsset and open both succeed for a row
  // whose source id is that path.
  std::string addPhoto(const std::string& name, bool favorite, uint32_t seed) {
    auto path = (rig.dir / name).string();
    testing::writeFile(path, testing::testJpeg(320, 240, seed));
    auto photo = asset(path, GalleryAssetType::image);
    photo.favorite = favorite;
    gallery->assets[path] = photo;
    return path;
  }

  std::string upload(const std::string& path) {
    auto result = rig.pipeline()->uploadRow(rowOf(rig, path));
    // An expect, since an assert needs a function returning void; after a failed upload the test
    // goes on with an empty id.
    EXPECT_TRUE(result.fileId.has_value()) << uploadOutcomeName(result.outcome);
    return result.fileId.value_or("");
  }

  PipelineRig rig;
  std::shared_ptr<FakeGallery> gallery;
};

TEST_F(CameraRollUploads, AGalleryFavouriteIsMarkedOnceAndAnUnmarkInTheLibraryStays) {
  auto path = addPhoto("IMG_0001.jpg", true, 1);
  auto fileId = upload(path);
  EXPECT_EQ(rig.replicator.count(kFavouriteMark), 1);

  // The library's own unmark, then the same asset queued and uploaded again twice.
  rig.db->call([&](sync::db::DbContext& context) {
    // Written straight to the table, past the source, while the gallery still calls the photo a
    // favourite. A repeated mark would raise the op count above 1.
    context.execute("UPDATE files SET favorite = 0 WHERE id = ?", {sync::db::DbValue(fileId)});
  });
  // The same id coming back means the upload ended at the existing library file and not at a new
  // one.
  EXPECT_EQ(upload(path), fileId);
  EXPECT_EQ(upload(path), fileId);
  EXPECT_EQ(rig.replicator.count(kFavouriteMark), 1);
  EXPECT_FALSE(sync::db::fileById(*rig.db, fileId)->favorite());
}

TEST_F(CameraRollUploads, AGalleryPhotoThatIsNoFavouriteLeavesTheFlag) {
  upload(addPhoto("IMG_0002.jpg", false, 2));
  EXPECT_EQ(rig.replicator.count(kFavouriteMark), 0);
}

}  // namespace
}  // namespace ombrel
