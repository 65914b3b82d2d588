/*
 * Opens the three watched queries behind the failed-uploads page: the rows, the number of failed
 * ones and the album names. Each notifier supplies its tables and a compute function, and a shared
 * helper runs them as a throttled query that feeds values and errors to the sink. The returned
 * handle owns both query and database, so holding it keeps the watch alive.
 */
#include "features/diagnostics/failed_uploads/failed_uploads_providers.h"

#include <chrono>

#include "core/providers/core_providers.h"
#include "core/throttled_query/throttle_clock.h"
#include "core/throttled_query/throttled_query.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/upload_queue_g.h"

namespace ombrel::diagnostics {
namespace {

using namespace std::chrono_literals;

// However often the queue changes, its readers here run at most this often.
constexpr auto kFailedQueueGap = 2s;

// The pair in the handle destroys its second member first, so the query goes before its hold on
// the database does.
template <class R>
StreamHandle watchFailedQuery(Ref& ref, sync::db::TableSet tables,
                              std::function<R(sync::db::DbContext&)> compute, StreamSink<R> sink,
                              std::chrono::milliseconds gap) {
  auto db = ref.watch(databaseProvider);
  ThrottleOptions<R> options;
  // A gap of 0 leaves the option unset, so no minimum gap is asked for.
  if (gap.count() > 0) options.minGap = [gap](const R&) { return gap; };
  options.clock = ref.read(throttleClockProvider);
  auto query = std::make_shared<ThrottledQuery>(
      throttledQuery<R>(*db, std::move(tables), std::move(compute), sink.onValue, sink.onError, options));
  // The index stays open for as long as the query runs on it.
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

}  // namespace

StreamHandle FailedUploadsNotifier::open(Ref& ref, StreamSink<FailedUploadRows> sink) {
  auto db = ref.watch(databaseProvider);
  // The compute function holds a bare pointer; it relies on the handle keeping the database from
  // the same provider alive while the query runs.
  sync::db::LibraryDb* index = db.get();
  return watchFailedQuery<FailedUploadRows>(
      ref, sync::db::kQueueReaderTables,
      [index](sync::db::DbContext& context) -> FailedUploadRows {
        return std::make_shared<const std::vector<sync::db::UploadQueueRow>>(
            sync::db::failedUploads(*index, context));
      },
      std::move(sink), kFailedQueueGap);
}

// Counts by status alone, so rows that are queued again, which the page also lists, are not in
// this number.
StreamHandle FailedUploadCountNotifier::open(Ref& ref, StreamSink<int64_t> sink) {
  return watchFailedQuery<int64_t>(
      ref, sync::db::kQueueReaderTables,
      [](sync::db::DbContext& context) {
        return sync::db::queueCountByStatus(context, sync::db::queue_status::failed);
      },
      std::move(sink), kFailedQueueGap);
}

StreamHandle CollectionNamesNotifier::open(Ref& ref, StreamSink<AlbumNames> sink) {
  return watchFailedQuery<AlbumNames>(
      ref, sync::db::TableSet{"collections"},
      [](sync::db::DbContext& context) -> AlbumNames {
        // Filled while still mutable, then handed out as a pointer to const, so readers share one
        // map that they cannot change. Albums without a name are not in it.
        auto names = std::make_shared<std::map<std::string, std::string>>();
        // Deleted albums keep their names here: a row bound for one still says where it was going.
        for (const auto& row : context.select("SELECT id, name FROM collections WHERE name IS NOT NULL"))
          (*names)[sync::db::convertText(row.at(0))] = sync::db::convertText(row.at(1));
        return names;
      },
      std::move(sink), std::chrono::milliseconds(0));
}

// The extern declarations in the header give these constants external linkage; a const at
// namespace scope would otherwise be private to its source file.
const NotifierProvider<FailedUploadsNotifier> failedUploadsProvider("failedUploadsProvider");
const NotifierProvider<FailedUploadCountNotifier> failedUploadCountProvider("failedUploadCountProvider");
const NotifierProvider<CollectionNamesNotifier> collectionNamesProvider("collectionNamesProvider");

}  // namespace ombrel::diagnostics
