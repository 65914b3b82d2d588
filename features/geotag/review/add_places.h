#pragma once

// Writing a review's fixes into the photos' metadata, one file after another, with a summary and an undo
// entry that takes the places away again.

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/undo/undo_stack.h"
#include "core_base/src/json.h"
#include "features/geotag/review/geotag_review.h"
#include "features/library/actions/action_notices.h"
#include "features/timeline/contracts/timeline_contracts.h"

namespace ombrel::sync::db {
class LibraryDb;
}

namespace ombrel::geotag {

// One metadata write of a file: the writer's update (blocking).
using MetadataUpdate =
    std::function<MetadataWriteResult(const std::string& fileId, const MetadataChange& change)>;

// Taken by a run of writes for as long as it runs, such as the writer's group of recovery records; none:
// nothing is taken.
using RunHold = std::function<std::shared_ptr<void>()>;

struct GeotagOutcome {
  // Per written file, in writing order: the keys written with their earlier (empty) values, and the values.
  std::vector<std::pair<std::string, Json>> before;
  std::vector<std::pair<std::string, Json>> after;
  int kept = 0;
  int newer = 0;
  int unavailable = 0;
  // Set when a write failed and ended the run; the files before it keep their places.
  std::optional<std::string> failure;
};

// "lat" and "lon" rounded to 7 decimals, "alt" to 1 (half away from zero).
double roundedTo(double value, int decimals);

// Blocking. `onProgress` gets the number of files handled after each one. A failing write ends the run
// with `failure` set and what was written until then.
GeotagOutcome applyFixes(const MetadataUpdate& update,
                         const std::vector<std::pair<std::string, GeotagFix>>& fixes,
                         const std::function<void(int)>& onProgress = {});

// Undo: clears the written keys of each file whose "lat" and "lon" still hold the written values. Redo:
// writes them again where the file still has no place. Both answer how many files they skipped.
int removeWrittenPlaces(const MetadataUpdate& update, const std::vector<std::pair<std::string, Json>>& after);
int rewritePlaces(const MetadataUpdate& update, const std::vector<std::pair<std::string, Json>>& after);

// "3 photos got a place. 1 had one by then and kept it." and so on; hidden pair halves are not counted.
std::string geotagSummary(const GeotagOutcome& outcome, const std::set<std::string>& partIds);
// The photos among the written files.
int64_t placedPhotos(const GeotagOutcome& outcome, const std::set<std::string>& partIds);

// The screen's action: runs the writes off the UI thread, reports through `notices` and registers the undo
// entry. `onProgress` is called on the UI thread. The run, its undo and its redo each take `hold` while
// they write.
QCoro::Task<> addPlaces(GeotagReview review, MetadataUpdate update, std::shared_ptr<sync::db::LibraryDb> db,
                        std::shared_ptr<ActionNotices> notices, std::function<void(int)> onProgress,
                        RunHold hold = {});

}  // namespace ombrel::geotag
