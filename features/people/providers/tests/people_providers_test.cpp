/*
 * Drives the people providers end to end: SQL puts rows into a test index, a ProviderContainer
 * built on the rig's overrides publishes values, and listeners copy what arrives into locals.
 * Results come asynchronously, so the tests run spinUntil before they look at those locals. The
 * face crop provider tests replace the thumbnail loader and the keys, so that loads can be counted
 * and a lock imitated. The last tests call the crop cache and the cropping directly, without a
 * container.
 */
#include "features/people/providers/people_providers.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QThreadPool>

#include "core_sync/src/db/face_queries.h"
#include "core_sync/src/db/tables/faces_g.h"
#include "features/library/providers/thumb_providers.h"
#include "features/people/providers/people_queries.h"
#include "features/people/providers/tests/people_rig.h"

namespace ombrel::people_providers_test {

using people_test::PeopleRig;
using people_test::spinUntil;

// Encodes in memory through a QBuffer. JPEG is lossy, so checks on colour need bounds, such as
// above 200, instead of exact channel values.
Bytes jpegOf(int width, int height, QColor colour = Qt::red) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG");
  return Bytes(bytes.begin(), bytes.end());
}

QImage imageOf(const Bytes& png) {
  return QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
}

template <class T>
struct Latest {
  std::optional<T> value;
  int values = 0;
};

TEST(PeopleIndexProvider, BuildsFromTheIndexAndFollowsANewSealedName) {
  PeopleRig rig;
  rig.addFile("a");
  rig.addFace("a/1", "a", 7);
  rig.addFace("a/2", "a", 7);
  rig.index.exec("INSERT INTO persons (id, name_sealed) VALUES ('p', ?)",
                 {sync::db::DbValue(people::sealPersonName(*rig.crypto, "p", "Ada"))});
  rig.index.exec("INSERT INTO face_assignments (face_id, person_id) VALUES ('a/1', 'p'), ('a/2', 'p')");
  ProviderContainer container{rig.overrides()};
  PeopleIndexPtr latest;
  auto subscription = container.listen(peopleIndexProvider, [&](const AsyncValue<PeopleIndexPtr>& value) {
    if (value.hasData()) latest = *value.value();
  });
  ASSERT_TRUE(spinUntil([&] { return latest != nullptr; }));
  auto* ada = latest->byKey("p:p");
  ASSERT_TRUE(ada);
  EXPECT_EQ(ada->name, "Ada");
  EXPECT_EQ(ada->faces.size(), 2u);
  // Only the sealed text changes here, no face row. The update must still reach the index, because
  // the names in it come from persons.
  rig.index.exec("UPDATE persons SET name_sealed = ? WHERE id = 'p'",
                 {sync::db::DbValue(people::sealPersonName(*rig.crypto, "p", "Ada L"))});
  ASSERT_TRUE(spinUntil([&] { return latest->byKey("p:p") && latest->byKey("p:p")->name == "Ada L"; }));
}

TEST(PeopleIndexProvider, TheLastHolderLettingGoFreesTheIndexOnAPoolThread) {
  std::vector<people::PersonEntry> people(1);
  people[0].key = "p:ada";
  PeopleIndexPtr shared = sharePeopleIndex(people::PeopleIndex(std::move(people)));
  ASSERT_TRUE(shared->byKey("p:ada"));
  std::weak_ptr<const people::PeopleIndex> watched = shared;
  PeopleIndexPtr second = shared;
  shared.reset();
  EXPECT_FALSE(watched.expired());
  second.reset();
  // The holders are gone at once; the memory goes with the pool, which is drained before the test ends.
  EXPECT_TRUE(watched.expired());
  QThreadPool::globalInstance()->waitForDone();
}

// The timer is replaced by one that only stores the callback, so the five minutes end when the
// test calls it. A wait is asked for after each time the provider loses its listener, and the
// provider stays in the container until the second one is run.
TEST(PeopleIndexProvider, ComingBackWithinFiveMinutesShowsTheLastIndexAtOnce) {
  PeopleRig rig;
  rig.addFile("a");
  rig.addFace("a/1", "a", 7);
  ProviderContainer container{rig.overrides()};
  std::vector<std::function<void()>> waits;
  container.setLingerTimer([&](std::chrono::milliseconds wait, std::function<void()> end) {
    EXPECT_EQ(wait, std::chrono::milliseconds(300'000));
    waits.push_back(std::move(end));
  });
  PeopleIndexPtr seen;
  auto listener = [&](const AsyncValue<PeopleIndexPtr>& value) {
    if (value.hasData()) seen = *value.value();
  };
  {
    auto first = container.listen(peopleIndexProvider, listener);
    ASSERT_TRUE(spinUntil([&] { return seen != nullptr; }));
  }
  container.collect();
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_TRUE(container.exists(peopleIndexProvider));
  const PeopleIndexPtr last = seen;
  // Cleared so that only a delivery to the second listener can set it again; the equality below
  // then shows that the very same index came back.
  seen.reset();
  {
    auto again = container.listen(peopleIndexProvider, listener, true);
    EXPECT_EQ(seen, last);  // at once, not built again
  }
  container.collect();
  ASSERT_EQ(waits.size(), 2u);
  waits[1]();
  EXPECT_FALSE(container.exists(peopleIndexProvider));
}

// An empty list is an answer too: faces has a value before any row exists, and the row added later
// has to arrive over the same subscription.
TEST(FacesOfFileProvider, APhotoOpenedBeforeItsScanGetsItsFacesWhenTheyLand) {
  PeopleRig rig;
  rig.addFile("a");
  ProviderContainer container{rig.overrides()};
  std::optional<std::vector<sync::db::FaceRow>> faces;
  auto subscription = container.listen(facesOfFileProvider("a"),
                                       [&](const AsyncValue<std::vector<sync::db::FaceRow>>& value) {
                                         if (value.hasData()) faces = *value.value();
                                       });
  ASSERT_TRUE(spinUntil([&] { return faces.has_value(); }));
  EXPECT_TRUE(faces->empty());
  rig.addFace("a/1", "a");
  ASSERT_TRUE(spinUntil([&] { return faces->size() == 1; }));
  EXPECT_EQ(faces->front().id(), "a/1");
  subscription.close();
  // Unlike the index provider, this one has no waiting time: closing the subscription and
  // collecting removes it.
  container.collect();
  EXPECT_FALSE(container.exists(facesOfFileProvider("a")));
}

TEST(FaceScanProviders, CountsAndTheSwitchFollowTheIndex) {
  PeopleRig rig;
  rig.addFile("a");
  rig.addFile("archived", "archived = 1, hidden = 1");
  rig.addFile("nokind", "kind = NULL");
  rig.index.exec("INSERT INTO face_scans (file_id, version, face_count) VALUES ('a', 1, 0)");
  ProviderContainer container{rig.overrides()};
  std::optional<sync::db::FaceScanCounts> counts;
  std::optional<bool> on;
  auto countsHeld =
      container.listen(faceScanCountsProvider, [&](const AsyncValue<sync::db::FaceScanCounts>& v) {
        if (v.hasData()) counts = *v.value();
      });
  auto switchHeld = container.listen(faceScanEnabledProvider, [&](const AsyncValue<bool>& v) {
    if (v.hasData()) on = *v.value();
  });
  ASSERT_TRUE(spinUntil([&] { return counts && on; }));
  EXPECT_EQ(*counts, (sync::db::FaceScanCounts{1, 2, 0}));
  EXPECT_TRUE(*on);
  // The switch goes by the presence of the key: a text with no meaning of its own turns scanning
  // off, and deleting the row turns it on again.
  rig.index.exec("INSERT INTO kv (key, value) VALUES ('faceScan.off', 'anything')");
  ASSERT_TRUE(spinUntil([&] { return on == false; }));
  rig.index.exec("DELETE FROM kv WHERE key = 'faceScan.off'");
  ASSERT_TRUE(spinUntil([&] { return on == true; }));
}

// Stands in for a lock. Each flip() adds 1, so the state differs from the one before and whoever
// watches the provider is rebuilt.
class LockFlag : public Notifier<int> {
 public:
  int build(Ref&) override { return 0; }
  void flip() { setState(state() + 1); }
};
const NotifierProvider<LockFlag> lockFlagProvider("lockFlagProvider", Lifetime::keep);

// Counts thumbnail loads and picks the answer by file id. The container's overrides capture this
// and use the members declared above it; as the container comes last, it is destroyed first, while
// those members still exist.
struct CropRig : PeopleRig {
  int thumbLoads = 0;
  Bytes thumb = jpegOf(400, 300);
  ProviderContainer container{overrides(
      {largeThumbProvider.overrideWith([this](Ref&, std::string fileId) -> QCoro::Task<library::ThumbBytes> {
         ++thumbLoads;
         // No thumbnail is a null pointer, while broken hands over three bytes that can't be
         // decoded. Both must end in no crop.
         if (fileId == "none") co_return library::ThumbBytes{};
         if (fileId == "broken") co_return std::make_shared<const Bytes>(Bytes{1, 2, 3});
         co_return std::make_shared<const Bytes>(thumb);
       }),
       libraryKeysProvider.overrideWith([this](Ref& ref) {
         (void)ref.watch(lockFlagProvider);
         return keys;
       })})};

  // As an avatar asks: watched until the crop came, then let go.
  people::CropBytes crop(const std::string& faceId) {
    // There are two levels of nothing here: an empty optional means no answer yet, a null crop
    // inside it means the answer is that there is no crop.
    std::optional<people::CropBytes> got;
    auto held = container.listen(
        faceCropProvider(faceId),
        [&](const AsyncValue<people::CropBytes>& value) {
          if (value.hasData()) got = *value.value();
        },
        true);
    EXPECT_TRUE(spinUntil([&] { return got.has_value(); })) << faceId;
    return got.value_or(nullptr);
  }
};

// The loads add up to 4: one for a/1, none for its cached repeat, one each for none and broken,
// none for missing, which has no face row, and one for a/1 after the lock.
TEST(FaceCropProvider, CropsOnceAndDropsEverythingOnALock) {
  CropRig rig;
  rig.addFile("a");
  rig.addFile("none");
  rig.addFile("broken");
  rig.addFace("a/1", "a");
  rig.addFace("none/1", "none");
  rig.addFace("broken/1", "broken");
  auto first = rig.crop("a/1");
  ASSERT_TRUE(first);
  EXPECT_EQ(imageOf(*first).size(), QSize(192, 192));
  QCoreApplication::processEvents();  // the unwatched member goes
  EXPECT_EQ(rig.crop("a/1"), first);  // from the cache, not cut again
  EXPECT_EQ(rig.thumbLoads, 1);
  EXPECT_FALSE(rig.crop("none/1"));
  EXPECT_FALSE(rig.crop("broken/1"));
  EXPECT_FALSE(rig.crop("missing"));
  auto cache = rig.container.read(faceCropCacheProvider);
  // Only a/1 is kept: faces that gave no crop leave no entry.
  EXPECT_EQ(cache->size(), 1u);
  rig.container.notifier(lockFlagProvider).flip();
  // The same cache object is emptied in place before flip() returns; nothing is spun in between.
  EXPECT_EQ(cache->size(), 0u);
  ASSERT_TRUE(rig.crop("a/1"));
  EXPECT_EQ(rig.thumbLoads, 4);
}

// Runs 50 rounds over the same 200 faces. The subscriptions end with their round, so crops cut
// anew each time would come to 10,000 loads, where 200 are allowed.
TEST(FaceCropProvider, WatchedAvatarsAcrossRebuildsKeepMembersAndCacheBounded) {
  CropRig rig;
  // A file each, so that every thumbnail load is one crop cut.
  for (int i = 0; i < 200; ++i) {
    rig.addFile("f" + std::to_string(i));
    rig.addFace("a/" + std::to_string(i), "f" + std::to_string(i));
  }
  const size_t before = rig.container.size();
  for (int rebuild = 0; rebuild < 50; ++rebuild) {
    // Each rebuild of the index hands the screen new records of the same faces.
    std::vector<Subscription> watched;
    for (int i = 0; i < 200; ++i)
      watched.push_back(rig.container.listen(faceCropProvider("a/" + std::to_string(i)),
                                             [](const AsyncValue<people::CropBytes>&) {}));
    if (rebuild == 0)
      ASSERT_TRUE(spinUntil([&] { return rig.container.read(faceCropCacheProvider)->size() == 200; }));
    // One member per face may come on top of what was there, with room for 8 more; members left
    // over from earlier rounds would soon exceed that.
    EXPECT_LE(rig.container.size(), before + 200 + 8) << rebuild;
  }
  rig.container.collect();
  EXPECT_LE(rig.container.read(faceCropCacheProvider)->size(), people::kFaceCropCacheEntries);
  EXPECT_EQ(rig.thumbLoads, 200);
}

// take() hands out the entry and leaves it in place, but marks it as used. With 0 touched, 1 is
// the oldest, so adding new pushes out 1 and the size stays at the limit.
TEST(FaceCropCache, The401stCropEvictsTheLeastRecentlyUsed) {
  people::FaceCropCache cache;
  for (size_t i = 0; i < people::kFaceCropCacheEntries; ++i)
    cache.put(std::to_string(i), std::make_shared<const Bytes>(Bytes{1}));
  ASSERT_TRUE(cache.take("0"));  // now the most recent
  cache.put("new", std::make_shared<const Bytes>(Bytes{2}));
  EXPECT_EQ(cache.size(), people::kFaceCropCacheEntries);
  EXPECT_TRUE(cache.take("0"));
  EXPECT_FALSE(cache.take("1"));
  EXPECT_TRUE(cache.take("new"));
}

TEST(CropFace, ABoxAtTheEdgeLeavesATransparentBandAndBadBytesGiveNothing) {
  // The last four numbers of a row are x, y, width and height as fractions of the picture. The
  // middle box starts at pixel 160 and is 80 wide; the edge box is centred on x = 40, so a crop
  // wider than 80 pixels reaches past the left border.
  const Bytes picture = jpegOf(400, 400, Qt::blue);
  // A face in the middle fills the crop; one at the left edge leaves the crop's left side clear.
  auto middle = people::cropFace(picture, people::FaceListRow{"m", "f", std::nullopt, 1, 0.4, 0.4, 0.2, 0.2});
  ASSERT_TRUE(middle);
  QImage inside = imageOf(*middle);
  EXPECT_EQ(inside.size(), QSize(192, 192));
  EXPECT_EQ(qAlpha(inside.pixel(2, 96)), 255);
  auto edge = people::cropFace(picture, people::FaceListRow{"e", "f", std::nullopt, 1, 0.0, 0.4, 0.2, 0.2});
  ASSERT_TRUE(edge);
  QImage band = imageOf(*edge);
  EXPECT_EQ(qAlpha(band.pixel(2, 96)), 0);
  EXPECT_EQ(qAlpha(band.pixel(150, 96)), 255);
  EXPECT_GT(qBlue(band.pixel(150, 96)), 200);
  EXPECT_FALSE(people::cropFace(Bytes{1, 2, 3}, people::FaceListRow{"x", "f", std::nullopt, 1, 0, 0, 1, 1}));
  // A large thumbnail is decoded smaller and only around the face: the crop still shows the square's
  // halves where they are, and the band past the picture's bottom stays clear.
  QImage halves(1600, 1200, QImage::Format_RGB32);
  halves.fill(Qt::red);
  QPainter(&halves).fillRect(800, 0, 800, 1200, Qt::blue);
  QByteArray large;
  QBuffer into(&large);
  into.open(QIODevice::WriteOnly);
  halves.save(&into, "JPEG", 95);
  // The box runs from 640 to 960 across, centred on 800, just where red meets blue, so column 40
  // of the crop must be red and column 150 blue. Its centre lies at row 1020 of 1200, 180 above
  // the bottom, so the lowest rows of the crop have no picture behind them.
  auto low = people::cropFace(Bytes(large.begin(), large.end()),
                              people::FaceListRow{"l", "f", std::nullopt, 1, 0.4, 0.75, 0.2, 0.2});
  ASSERT_TRUE(low);
  QImage split = imageOf(*low);
  ASSERT_EQ(split.size(), QSize(192, 192));
  EXPECT_GT(qRed(split.pixel(40, 60)), 200);
  EXPECT_LT(qBlue(split.pixel(40, 60)), 60);
  EXPECT_GT(qBlue(split.pixel(150, 60)), 200);
  EXPECT_LT(qRed(split.pixel(150, 60)), 60);
  EXPECT_EQ(qAlpha(split.pixel(96, 100)), 255);
  EXPECT_EQ(qAlpha(split.pixel(96, 185)), 0);
  // A box without width or height gives nothing, even from a good picture.
  EXPECT_FALSE(people::cropFace(picture, people::FaceListRow{"z", "f", std::nullopt, 1, 0, 0, 0, 0}));
}

}  // namespace ombrel::people_providers_test
