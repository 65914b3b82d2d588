/*
 * Feeds the people views from the library database. Each notifier's open starts a database watch
 * and returns a handle that owns the database, the watch and whatever their callbacks need, so the
 * stream lives as long as its handle. The people index takes two stages, a query that gathers text
 * and a worker that builds from it; the other streams send their results on without a build. Face
 * crops are made on request instead: cache, face row, large thumbnail, crop, with the slow steps
 * on workers and the cache touched only between them.
 */
#include "features/people/providers/people_providers.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <tuple>

#include "core/async/worker.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/throttled_query/throttle_clock.h"
#include "core/throttled_query/throttled_query.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/faces_g.h"
#include "features/library/providers/thumb_providers.h"
#include "features/people/providers/people_queries.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel {
namespace {

using namespace std::chrono_literals;

// The people views' queries: a scan writing faces file after file rebuilds them at most every 2 s.
template <class R>
ThrottleOptions<R> peopleThrottle(Ref& ref) {
  // The gap ignores the result it is given, so a small answer waits the same 2,000 ms as a large
  // one.
  ThrottleOptions<R> options;
  options.lag = 400ms;
  options.minGap = [](const R&) { return std::chrono::milliseconds(2000); };
  options.clock = ref.read(throttleClockProvider);
  try {
    options.pace = ref.watch(drainPaceProvider).get();
  } catch (const std::exception&) {
    // Without the upload drain the query keeps its own pace.
  }
  return options;
}

}  // namespace

// The deleter runs on whichever thread drops the last reference, and there it only queues the
// delete.
PeopleIndexPtr sharePeopleIndex(people::PeopleIndex index) {
  return PeopleIndexPtr(new people::PeopleIndex(std::move(index)), [](const people::PeopleIndex* built) {
    QThreadPool::globalInstance()->start([built] { delete built; });
  });
}

StreamHandle PeopleIndexNotifier::open(Ref& ref, StreamSink<PeopleIndexPtr> sink) {
  auto db = ref.watch(databaseProvider);
  std::shared_ptr<const sync::SyncCrypto> crypto = ref.watch(cryptoBridgeProvider);
  // Shared by every reload of this stream: a name is opened again only when its sealed text has
  // changed. A new open starts with an empty cache.
  auto names = std::make_shared<people::PersonNameCache>();
  // The build runs on a worker over the text; inputs that queue behind it collapse to the newest.
  auto builds = std::make_shared<PacedStream<people::PeopleInputs, PeopleIndexPtr>>(
      [](people::PeopleInputs inputs) {
        return onWorker([inputs = std::move(inputs)]() -> PeopleIndexPtr {
          return sharePeopleIndex(people::buildPeopleIndex(inputs));
        });
      },
      sink.onValue, sink.onError);
  // The query's callback only hands its inputs to the paced stream, so parsing and sorting the
  // face list never hold up the database read. Errors of both stages reach the same sink.
  auto query = std::make_shared<ThrottledQuery>(throttledQuery<people::PeopleInputs>(
      *db, people::kPeopleIndexTables,
      [crypto, names](sync::db::DbContext& context) {
        return people::loadPeopleInputs(context, *crypto, *names);
      },
      [builds](const people::PeopleInputs& inputs) { builds->add(inputs); }, sink.onError,
      peopleThrottle<people::PeopleInputs>(ref)));
  return std::make_shared<std::tuple<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>,
                                     std::shared_ptr<PacedStream<people::PeopleInputs, PeopleIndexPtr>>,
                                     std::shared_ptr<const sync::SyncCrypto>>>(db, query, builds, crypto);
}

StreamHandle FaceScanCountsNotifier::open(Ref& ref, StreamSink<sync::db::FaceScanCounts> sink) {
  auto db = ref.watch(databaseProvider);
  auto query = std::make_shared<ThrottledQuery>(throttledQuery<sync::db::FaceScanCounts>(
      *db, {"face_scans", "files"},
      [](sync::db::DbContext& context) { return sync::db::faceScanCounts(context); }, sink.onValue,
      sink.onError, peopleThrottle<sync::db::FaceScanCounts>(ref)));
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

// The switch is stored as an "off" key: no value means on, and any stored value, even an empty
// one, means off.
StreamHandle FaceScanEnabledNotifier::open(Ref& ref, StreamSink<bool> sink) {
  auto db = ref.watch(databaseProvider);
  // The handle holds the lasting reference and the callbacks only weak ones. A call already queued
  // when the handle goes finds the token expired and does nothing, which is why the test sits
  // inside the queued call and not before it is posted.
  auto alive = std::make_shared<bool>(true);
  std::weak_ptr<bool> weak = alive;
  // Values come from the database thread; the sink takes them on the UI thread.
  auto subscription = std::make_shared<sync::db::Subscription>(sync::db::kvWatch(
      *db, kFaceScanOffKey,
      [weak, onValue = sink.onValue](const std::optional<std::string>& value) {
        const bool on = !value.has_value();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, onValue, on] {
              if (weak.lock()) onValue(on);
            },
            Qt::QueuedConnection);
      },
      [weak, onError = sink.onError](std::exception_ptr error) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, onError, error] {
              if (weak.lock() && onError) onError(error);
            },
            Qt::QueuedConnection);
      }));
  return std::make_shared<std::tuple<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<bool>,
                                     std::shared_ptr<sync::db::Subscription>>>(db, alive, subscription);
}

StreamHandle FacesOfFileNotifier::open(Ref& ref, StreamSink<std::vector<sync::db::FaceRow>> sink) {
  auto db = ref.watch(databaseProvider);
  // This is the database, not the people index. The raw pointer stays valid for the query because
  // the returned handle holds the database beside it.
  auto* index = db.get();
  auto query = std::make_shared<ThrottledQuery>(throttledQuery<std::vector<sync::db::FaceRow>>(
      *db, {"faces"},
      [index, fileId = fileId_](sync::db::DbContext& context) {
        return sync::db::faceRowsOfFile(*index, context, fileId);
      },
      sink.onValue, sink.onError));
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

const NotifierProvider<PeopleIndexNotifier> peopleIndexProvider(
    "peopleIndexProvider", [] { return std::make_unique<PeopleIndexNotifier>(); }, kPeopleIndexLinger);
const NotifierProvider<FaceScanCountsNotifier> faceScanCountsProvider("faceScanCountsProvider");
const NotifierProvider<FaceScanEnabledNotifier> faceScanEnabledProvider("faceScanEnabledProvider");
const NotifierProviderFamily<FacesOfFileNotifier, std::string> facesOfFileProvider(
    "facesOfFileProvider", [](const std::string& id) { return std::make_unique<FacesOfFileNotifier>(id); });

const Provider<std::shared_ptr<people::FaceCropCache>> faceCropCacheProvider(
    "faceCropCacheProvider",
    [](Ref& ref) {
      (void)ref.watch(libraryKeysProvider);  // a lock or an unlock drops every crop
      auto cache = std::make_shared<people::FaceCropCache>();
      // Empties the cache even while a suspended crop build still holds it; that build's late put
      // lands in this old cache, not in the new one.
      ref.onDispose([cache] { cache->clear(); });
      return cache;
    },
    Lifetime::keep);  // outlives the crops that come and go with the avatars

const FutureProviderFamily<people::CropBytes, std::string> faceCropProvider(
    "faceCropProvider", [](Ref& ref, std::string faceId) -> QCoro::Task<people::CropBytes> {
      // Nothing here may use `ref` once the build has suspended.
      auto cache = ref.watch(faceCropCacheProvider);
      // A hit returns before the database or the thumbnail is asked for, and marks the entry as
      // recently used.
      if (auto kept = cache->take(faceId)) co_return kept;
      auto db = ref.watch(databaseProvider);
      // Taken before the first suspension, since later steps need the container and the token but
      // may not ask `ref` for them.
      auto* container = &ref.container();
      auto alive = ref.aliveToken();
      auto face = co_await onWorker([db, faceId]() -> std::optional<people::FaceListRow> {
        auto row = sync::db::faceById(*db, faceId);
        if (!row) return std::nullopt;
        // The box is in fractions of the picture, so it fits a thumbnail of any size: w 0.1 and h
        // 0.2 in a 1000 x 500 picture are 100 by 100 pixels, and cropFace takes a square of 135.
        return people::FaceListRow{row->id(), row->fileId(), row->clusterId(), row->quality(),
                                   row->x(),  row->y(),      row->w(),         row->h()};
      });
      // The token must be tested before the next line uses the raw container pointer. After that
      // line the container is not used again.
      if (!face || alive.expired()) co_return people::CropBytes{};
      library::ThumbBytes thumb = co_await container->future(largeThumbProvider(face->fileId));
      if (!thumb) co_return people::CropBytes{};
      // The lambda holds the thumbnail's shared pointer, because cropFace only views the bytes.
      auto png = co_await onWorker([thumb, face = *face] { return people::cropFace(*thumb, face); });
      if (!png) co_return people::CropBytes{};
      auto bytes = std::make_shared<const Bytes>(std::move(*png));
      // Only a finished crop is kept. The empty results above return earlier, so a face without a
      // thumbnail now is tried again by the next build.
      cache->put(faceId, bytes);
      co_return bytes;
    });

}  // namespace ombrel
