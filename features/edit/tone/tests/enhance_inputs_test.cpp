// Enhance's faces from a real keyed index and detail crops from a real originals cache.
#include "features/edit/tone/enhance_inputs.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QBuffer>
#include <QImage>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "core_sync/src/db/face_queries.h"
#include "core_sync/src/db/tables/faces_g.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/edit/pictures/preview_decode.h"
#include "features/edit/tone/enhance.h"
#include "features/library/originals/original_cache.h"
#include "features/library/providers/thumb_providers.h"
#include "testing/src/temp_dir.h"

namespace ombrel::edit::inputs_test {

using sync::db::FaceRow;

// Each face belongs to file "f", whatever its own id. The eight bytes hold two floats, 1 and 0,
// which makes a vector of length one.
FaceRow faceAt(const std::string& id, double x, double y, double w, double h) {
  // A unit embedding: the index keeps only faces whose vectors it can compare.
  Bytes vec(8, 0);
  const float one = 1.0f;
  std::memcpy(vec.data(), &one, 4);
  return FaceRow(FaceRow::Fields{id, "f", 1, x, y, w, h, 0.9, std::move(vec), std::nullopt});
}

TEST(EnhanceInputs, FaceBoxesKeepWellFormedRowsInOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each malformed row breaks one rule: "flat" has no height, "left" starts before the picture,
  // and "out" ends at 0.9 + 0.2 = 1.1, past the right edge. Only "a" and "b" are left, in row
  // order.
  const std::vector<FaceRow> rows = {
      faceAt("a", 0.5, 0.1, 0.2, 0.3),     faceAt("nan", nan, 0.1, 0.2, 0.2),
      faceAt("inf", 0.1, 0.1, inf, 0.2),   faceAt("flat", 0.1, 0.1, 0.2, 0),
      faceAt("left", -0.1, 0.1, 0.2, 0.2), faceAt("out", 0.9, 0.1, 0.2, 0.2),
      faceAt("b", 0.1, 0.6, 0.1, 0.1),
  };
  EXPECT_EQ(faceBoxesOfRows(rows), (std::vector<media::FaceBox>{{0.5, 0.1, 0.2, 0.3}, {0.1, 0.6, 0.1, 0.1}}));

  // Too many: the largest stay, in the rows' order.
  std::vector<FaceRow> crowd;
  // x grows with i, so it doubles as the row's position. The height is constant, so the width
  // alone decides the size: it runs from 0.01 to 0.05 twice, and rows 4 and 9 are the largest.
  for (int i = 0; i < 10; ++i)
    crowd.push_back(faceAt(std::to_string(i), 0.01 * i, 0, 0.01 * (i % 5 + 1), 0.05));
  const auto kept = faceBoxesOfRows(crowd);
  ASSERT_LT(kept.size(), crowd.size());
  // Strictly rising x shows that the limit did not leave the boxes sorted by size.
  for (size_t i = 1; i < kept.size(); ++i)
    EXPECT_LT(kept[i - 1].x, kept[i].x);
}

TEST(EnhanceInputs, FaceBoxesFromTheIndex) {
  sync::db::fixtures::TestIndex index;
  ASSERT_TRUE(sync::db::recordFaceScan(
      *index, 2, {faceAt("f/1", 0.2, 0.2, 0.3, 0.3), faceAt("f/2", 0.6, 0.1, 0.2, 0.2)}, "f", false));
  // The fixture owns the database, so this pointer's deleter does nothing; a normal one would
  // delete it a second time. The index must therefore outlive db.
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](sync::db::LibraryDb*) {}};
  const auto boxes = QCoro::waitFor(enhanceFaceBoxes(db, "f"));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(QCoro::waitFor(enhanceFaceBoxes(db, "none")).empty());
  // No index (the library is locked): no faces, no failure.
  EXPECT_TRUE(QCoro::waitFor(enhanceFaceBoxes(nullptr, "f")).empty());
  // A closed index fails its read; Enhance goes on without faces.
  index.db->close();
  EXPECT_TRUE(QCoro::waitFor(enhanceFaceBoxes(db, "f")).empty());
}

// The folder is declared before the cache because the cache is built from its path, and members
// are destroyed in reverse, so the cache goes first.
struct CacheRig {
  ombrel::testing::TempDir dir;
  std::shared_ptr<library::OriginalCache> cache = std::make_shared<library::OriginalCache>(dir.path());

  // One odd pixel marks the centre of a plain picture. PNG is lossless, so a test can compare its
  // exact colour after decoding. The folder must exist before the save, and the file is written
  // before the cache is told of it. A failed save ends only this helper, not the calling test.
  void put(const std::string& id, int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor(10, 20, 30));
    image.setPixelColor(width / 2, height / 2, QColor(200, 100, 50));
    cache->ensureFolder();
    const auto path = cache->pathFor(id, "png");
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    cache->add(id, path);
  }
};

TEST(EnhanceInputs, DetailCropOfACachedOriginal) {
  CacheRig rig;
  rig.put("big", 1600, 1200);
  rig.put("small", 800, 600);
  const auto big = QCoro::waitFor(detailCropOf(rig.cache, "big"));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->width, 1024);
  EXPECT_EQ(big->height, 1024);
  // The original's centre pixel sits at the crop's centre.
  const size_t centre = (size_t(512) * 1024 + 512) * 4;
  // Cropping 1600x1200 to 1024x1024 cuts 288 columns on the left and 88 rows on top, so the marked
  // pixel (800, 600) lands at (512, 512). Its first byte is red, 200.
  EXPECT_EQ(big->rgba[centre], 200);
  const auto small = QCoro::waitFor(detailCropOf(rig.cache, "small"));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 800);
  EXPECT_EQ(small->height, 600);
  // Not cached here: nothing is fetched.
  EXPECT_FALSE(QCoro::waitFor(detailCropOf(rig.cache, "elsewhere")));
  EXPECT_FALSE(QCoro::waitFor(detailCropOf(nullptr, "big")));
  // Every read lets go of the file again.
  EXPECT_FALSE(rig.cache->held("big"));
  // A file that is not cached is held and released too, because the lookup happens inside the
  // hold.
  EXPECT_FALSE(rig.cache->held("elsewhere"));
}

TEST(EnhanceInputs, DetailCropsAskedTogetherAllArriveAndLetGo) {
  CacheRig rig;
  rig.put("a", 1200, 900);
  rig.put("b", 300, 200);
  std::vector<std::string> arrived;
  // The coroutine reads its captures through the lambda object, so the lambda is a named local
  // that outlives every task it starts.
  auto one = [&](std::string id) -> QCoro::Task<> {
    auto crop = co_await detailCropOf(rig.cache, id);
    arrived.push_back(id + (crop ? "" : " none"));
  };
  auto both = [&]() -> QCoro::Task<> {
    // A QCoro task starts running when it is called, so all three requests are queued before the
    // first await. Awaiting each call directly would never let them overlap.
    auto first = one("a");
    auto second = one("b");
    auto third = one("gone");
    co_await first;
    co_await second;
    co_await third;
  };
  // "gone" has no file, yet it takes its turn in the same queue and so arrives last.
  QCoro::waitFor(both());
  // One decode at a time, in the order asked.
  EXPECT_EQ(arrived, (std::vector<std::string>{"a", "b", "gone none"}));
  EXPECT_FALSE(rig.cache->held("a"));
  EXPECT_FALSE(rig.cache->held("b"));
}

// Red follows the column and green the row, so the picture has a spread of values to measure
// instead of one flat colour.
Bytes pngBytes(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixelColor(x, y, QColor(40 + x % 90, 60 + y % 70, 120));
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(data.begin(), data.end());
}

TEST(EnhanceInputs, TheMenusToneTakesTheSmallThumbnailWhenTheLargeHasNone) {
  const Bytes small = pngBytes(160, 120);
  // The large provider gives undecodable bytes for "broken" and nothing for other ids; the small
  // one has a picture only for "small". That id can get its tone only through the fallback. The
  // override captures the bytes by reference, so they are declared before the container.
  ProviderContainer container{
      {largeThumbProvider.overrideWith([](Ref&, std::string id) -> QCoro::Task<library::ThumbBytes> {
         if (id == "broken") co_return std::make_shared<const Bytes>(Bytes{1, 2, 3});
         co_return library::ThumbBytes{};
       }),
       smallThumbProvider.overrideWith([&small](Ref&, std::string id) -> QCoro::Task<library::ThumbBytes> {
         if (id != "small") co_return library::ThumbBytes{};
         co_return std::make_shared<const Bytes>(small);
       })}};
  auto tone = QCoro::waitFor(thumbnailToneOf(container, "small", 3200));
  ASSERT_TRUE(tone);
  // The settings are not loaded: no denoise, whatever the picture's noise.
  media::PhotoTone expected = QCoro::waitFor(autoToneOf(*decodeForEnhance(small), std::nullopt, {}, 3200));
  // Only denoise is cleared; every other value must match the tone computed directly from the
  // small picture with the same ISO and no detail or faces.
  expected.denoise = 0;
  EXPECT_EQ(*tone, expected);
  EXPECT_FALSE(QCoro::waitFor(thumbnailToneOf(container, "nothing", std::nullopt)));
  EXPECT_FALSE(QCoro::waitFor(thumbnailToneOf(container, "broken", std::nullopt)))
      << "bytes that do not decode give no tone";
}

}  // namespace ombrel::edit::inputs_test
