// Face crops held while the people index rebuilds: 500 avatars watched through 100 rebuilds of the
// screen's records (each rebuild listens again by face id before the last one's listeners go, as a
// repeater handing its delegates new records does), with faceCropProvider and its cache on a real
// SQLCipher index and 1,600-pixel large thumbnails. Prints the cache's entries against its 400, the crops cut
// in all (one a face: a rebuild cuts none again), the container's members, the PNG bytes held and the
// resident memory the 99 later rebuilds add against 400 crops' bytes, and the peak.
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/grain_jpeg.h"
#include "bench/process_memory.h"
#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core_crypto/src/library_keys.h"
#include "core_sync/tests/query_fixtures.h"
#include "features/library/providers/thumb_providers.h"
#include "features/people/providers/face_crop.h"
#include "features/people/providers/people_providers.h"

using namespace ombrel;

namespace {

constexpr int kAvatars = 500;
constexpr int kRebuilds = 100;

template <class F>
bool spinUntil(F done, int rounds = 1200) {
  for (int i = 0; i < rounds && !done(); ++i) {
    QEventLoop loop;
    QTimer::singleShot(25, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  auto keys =
      std::make_shared<crypto::LibraryKeys>("lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(),
                                            Bytes(32, 1), crypto::GuardedKey::random());
  sync::db::fixtures::TestIndex index;
  std::shared_ptr<sync::db::LibraryDb> db{index.db.get(), [](auto*) {}};
  index->call([&](sync::db::DbContext& context) {
    context.transaction([&] {
      for (int i = 0; i < kAvatars; ++i) {
        const std::string file = "f" + std::to_string(i);
        context.execute(
            "INSERT INTO files (id, created_hlc, meta_json, kind, capture_ms) VALUES (?, 'h', '{}', "
            "'image', ?)",
            {sync::db::DbValue(file), sync::db::DbValue(int64_t{1'700'000'000'000} + i)});
        const double w = 0.08 + static_cast<double>(i % 20) / 100;
        context.execute(
            "INSERT INTO faces (id, file_id, version, x, y, w, h, quality, vec, cluster_id) "
            "VALUES (?, ?, 1, ?, ?, ?, ?, 0.9, x'00000000', 7)",
            {sync::db::DbValue(file + "/0"), sync::db::DbValue(file),
             sync::db::DbValue(static_cast<double>(i % 70) / 100),
             sync::db::DbValue(static_cast<double>(i % 60) / 100), sync::db::DbValue(w),
             sync::db::DbValue(w * 1.2)});
      }
    });
  });
  std::vector<library::ThumbBytes> thumbnails;
  for (int i = 0; i < 20; ++i)
    thumbnails.push_back(std::make_shared<const Bytes>(bench::grainJpeg(1600, 1200, i)));

  int thumbLoads = 0;
  int failures = 0;
  ProviderContainer container{{
      libraryKeysProvider.overrideWithValue(keys),
      databaseProvider.overrideWithValue(db),
      largeThumbProvider.overrideWith([&](Ref&, std::string fileId) -> QCoro::Task<library::ThumbBytes> {
        ++thumbLoads;
        // A copy: QCoro's co_return of an lvalue moves from it.
        co_return library::ThumbBytes(thumbnails[std::stoul(fileId.substr(1)) % thumbnails.size()]);
      }),
  }};
  const size_t membersBefore = container.size();

  // What each avatar shows, by face id: the newest crop it was handed.
  std::map<std::string, people::CropBytes> shown;
  std::vector<Subscription> watched;
  double residentAfterFirst = 0;
  for (int rebuild = 0; rebuild < kRebuilds; ++rebuild) {
    std::vector<Subscription> next;
    next.reserve(kAvatars);
    for (int i = 0; i < kAvatars; ++i) {
      const std::string face = "f" + std::to_string(i) + "/0";
      next.push_back(container.listen(faceCropProvider(face),
                                      [&shown, &failures, face](const AsyncValue<people::CropBytes>& value) {
                                        if (value.hasError() || (value.hasData() && !*value.value()))
                                          ++failures;
                                        if (value.hasData() && *value.value()) shown[face] = *value.value();
                                      }));
    }
    watched = std::move(next);  // the last rebuild's listeners go
    if (rebuild == 0) {
      if (!spinUntil([&] { return shown.size() == static_cast<size_t>(kAvatars); })) {
        std::fprintf(stderr, "only %zu of %d crops came (%d thumbnails read, %d failures)\n", shown.size(),
                     kAvatars, thumbLoads, failures);
        return 1;
      }
      residentAfterFirst = bench::residentMb();
    } else {
      QCoreApplication::processEvents();
    }
  }
  spinUntil([] { return false; }, 20);  // half a second for the rebuilds' last work to settle
  const double residentAfterAll = bench::residentMb();
  const size_t members = container.size() - membersBefore;
  const size_t cacheEntries = container.read(faceCropCacheProvider)->size();

  std::set<const Bytes*> held;
  size_t heldBytes = 0;
  for (const auto& [face, crop] : shown) {
    if (held.insert(crop.get()).second) heldBytes += crop->size();
  }
  const double pngMb = static_cast<double>(heldBytes) / static_cast<double>(held.size()) / 1048576.0;
  const double grownMb = residentAfterAll - residentAfterFirst;
  const double limitMb = pngMb * static_cast<double>(people::kFaceCropCacheEntries);

  std::printf("== face crops: %d avatars watched through %d rebuilds of the people index's records\n",
              kAvatars, kRebuilds);
  std::printf("   crops cut: %d (one a face: %s)\n", thumbLoads, thumbLoads == kAvatars ? "met" : "MISSED");
  std::printf("   cache entries: %zu (goal at most %zu) %s\n", cacheEntries, people::kFaceCropCacheEntries,
              cacheEntries <= people::kFaceCropCacheEntries ? "met" : "MISSED");
  std::printf("   members added to the container: %zu (for the %d watched avatars)\n", members, kAvatars);
  std::printf("   PNG bytes the watched crops hold: %.2f MB in %zu crops, %.0f bytes a crop\n",
              static_cast<double>(heldBytes) / 1048576.0, held.size(), pngMb * 1048576.0);
  std::printf(
      "   resident memory the %d later rebuilds added: %.2f MB (goal at most 400 crops, %.2f MB) %s\n",
      kRebuilds - 1, grownMb, limitMb, grownMb <= limitMb ? "met" : "MISSED");
  std::printf("   resident after the first rebuild %.1f MB, after the last %.1f MB; peak %.1f MB\n",
              residentAfterFirst, residentAfterAll, bench::peakMb());
  watched.clear();
  blockingPool().waitForDone();
  return 0;
}
