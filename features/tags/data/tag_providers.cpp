#include "features/tags/data/tag_providers.h"

#include <chrono>

#include "core/providers/core_providers.h"
#include "core/throttled_query/throttled_query.h"
#include "features/library/actions/library_metadata_writer.h"
#include "features/library/wiring/library_wiring.h"
#include "features/tags/data/tag_counts.h"
#include "features/upload/providers/upload_providers.h"

namespace ombrel {

using namespace std::chrono_literals;

StreamHandle LibraryTagsNotifier::open(Ref& ref, StreamSink<TagCounts> sink) {
  auto db = ref.watch(databaseProvider);
  ThrottleOptions<TagCounts> options;
  options.costFactor = 8;
  options.minGap = [](const TagCounts&) { return std::chrono::milliseconds(10s); };
  options.pace = ref.watch(drainPaceProvider).get();
  // The person's own edit shows at once, not 10 s later: an edit of several files is several writes, and
  // the cool-down after the first would hold back the rest. The lag gathers those writes into one run.
  options.edits = ref.watch(userEditsProvider).get();
  options.lag = 400ms;
  auto query = std::make_shared<ThrottledQuery>(throttledQuery<TagCounts>(
      *db, {"files"},
      [](sync::db::DbContext& context) -> TagCounts {
        return std::make_shared<const std::vector<TagCount>>(loadTagCountsIn(context));
      },
      sink.onValue, sink.onError, options));
  // The index stays open for as long as the query runs on it.
  return std::make_shared<std::pair<std::shared_ptr<sync::db::LibraryDb>, std::shared_ptr<ThrottledQuery>>>(
      db, query);
}

const NotifierProvider<LibraryTagsNotifier> libraryTagsProvider("libraryTagsProvider");

const Provider<std::shared_ptr<TagActions>> tagActionsProvider("tagActionsProvider", [](Ref& ref) {
  auto writer = ref.watch(libraryMetadataWriterProvider);
  return std::make_shared<TagActions>([writer](const std::string& fileId, const MetadataChange& change) {
    return writer->update(fileId, change);
  });
});

}  // namespace ombrel
