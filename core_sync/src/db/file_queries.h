#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/json.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/library_db_fwd.h"

// Single-file look-ups and the slim rows photo grids are built from.
namespace ombrel::sync::db {

// isTimelineVisible, not archived and not hidden: the condition of the main timeline.
Condition isMainTimelineVisible(const FilesTable& files, bool qualified = false);

// One grid cell.
struct GridFileRow {
  std::string id;
  int64_t captureMs = 0;
  std::optional<int64_t> tzOffsetMin;
  int64_t width = 0;
  int64_t height = 0;
  bool isVideo = false;
  std::optional<int64_t> durationMs;
  bool favorite = false;
  std::optional<int64_t> trashedMs;

  bool operator==(const GridFileRow&) const = default;
  // From the columns id, capture_ms, tz_offset_min, width, height, kind, duration_ms, favorite, trashed_ms.
  static GridFileRow fromRow(const ResultRow& row);
};

// Raised for packed grid text that is not a JSON array of arrays with a text id first.
class GridDecodeError : public DbError {
 public:
  explicit GridDecodeError(const std::string& message) : DbError("GridDecodeError: " + message, message) {}
};

// Wraps a grid query so the database packs its rows into one JSON text in column `j`.
std::string packedGridSql(const std::string& query);
// Runs a grid query packed that way on the database thread and hands its text over without a second copy.
std::string selectPackedGrid(DbContext& context, const std::string& query,
                             const std::vector<DbValue>& args = {});
std::vector<GridFileRow> decodeGridRows(const std::string& text);
// The two readers decodeGridRows picks from: one for the plain text SQLite packs (false, with no rows, when
// the text leaves that shape) and the general JSON reader. Both give the same rows where the first answers.
bool decodePlainGridRows(std::string_view text, std::vector<GridFileRow>& rows);
std::vector<GridFileRow> decodeGridRowsAnyShape(const std::string& text);
// The same rows handed to `add` one by one, for a caller that keeps them in its own shape, so no list of
// rows is made between. `start(n)` comes first, about n rows to expect, and again when the plain reader
// gives up part way: what was added before it is to be dropped.
void decodeGridRowsEach(const std::string& text, const std::function<void(size_t)>& start,
                        const std::function<void(GridFileRow&&)>& add);
// The same for a long text in two parts at once: the rows after a cut, about `secondShare` of the text
// before its end, are read on a thread of their own meanwhile and go to `addSecond` there, to be put after
// the first part's. `start(n)` comes first, n about all the rows, and `startSecond(n)` before the second
// part's, on its thread. When the text cannot be cut at a row there, or a part leaves the plain shape,
// `startSecond(0)` drops the second part and the whole text goes to `add` as decodeGridRowsEach gives it.
// Shorter texts go that way at once.
void decodeGridRowsInTwo(const std::string& text, const std::function<void(size_t)>& start,
                         const std::function<void(GridFileRow&&)>& add,
                         const std::function<void(size_t)>& startSecond,
                         const std::function<void(GridFileRow&&)>& addSecond, double secondShare = 0.5);
// Texts from this many characters on are decoded off the calling thread.
inline constexpr size_t kWorkerDecodeThreshold = 100000;
std::future<std::vector<GridFileRow>> decodeGridRowsInWorker(std::string text);

// The decoded JSON object, or the empty object for text that is not JSON or not an object.
Json jsonMapOrEmpty(const std::string& text);

// When the companions of a pair stay behind while its primary part changes.
enum class CompanionKeep { never, liveOther, anyOther };

std::optional<FileRow> fileById(LibraryDb& db, const std::string& fileId);
// The same on the database thread.
std::optional<FileRow> fileByIdIn(LibraryDb& db, DbContext& context, const std::string& fileId);
std::optional<FileRow> mediaFileByHash(LibraryDb& db, const std::string& contentHash);
std::optional<FileRow> plainFileByHash(LibraryDb& db, const std::string& contentHash);
Subscription watchPartnerId(LibraryDb& db, const std::string& fileId, const std::string& pairRole,
                            std::function<void(const std::optional<std::string>&)> onResult,
                            std::function<void(std::exception_ptr)> onError = {});
// Once: the live partner watchPartnerId would give first.
std::optional<std::string> partnerId(LibraryDb& db, const std::string& fileId, const std::string& pairRole);
std::vector<std::string> pairCompanionIds(LibraryDb& db, const std::string& fileId,
                                          CompanionKeep keepFor = CompanionKeep::never);
// The same on the database thread, inside the caller's transaction.
std::vector<std::string> pairCompanionIdsIn(LibraryDb& db, DbContext& context, const std::string& fileId,
                                            CompanionKeep keepFor = CompanionKeep::never);
// The ids without a live row, in input order and without repeats (trashed files are not missing).
std::vector<std::string> missingFileIds(LibraryDb& db, const std::vector<std::string>& ids);
Subscription watchTrashFiles(LibraryDb& db, std::function<void(const std::vector<FileRow>&)> onResult,
                             std::function<void(std::exception_ptr)> onError = {});

// One staged burst or near-duplicate merge: the kept file, the merged ones, and the metadata values the
// merge wrote to the kept file (an object, or null when it wrote none).
struct StagedMergeOutcome {
  std::string keptId;
  std::vector<std::string> mergedIds;
  std::optional<Json> writtenValues;
};
// Nothing when the merge can still be applied, else the reason.
std::optional<std::string> checkStagedMerge(LibraryDb& db, const std::vector<StagedMergeOutcome>& outcomes);

}  // namespace ombrel::sync::db
