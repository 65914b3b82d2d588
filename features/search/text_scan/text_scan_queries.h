#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/scan_candidates.h"
#include "core_sync/src/db/text_queries.h"

// What the text scan reads and writes in the local index.
namespace ombrel::search {

struct TextScanCounts {
  int64_t done = 0;
  int64_t total = 0;
  int64_t withText = 0;
  bool operator==(const TextScanCounts&) const = default;
};

inline const sync::db::TableSet kTextScanCountTables{"ml_text", "files"};

// Up to `limit` eligible files without a text yet, newest capture first, leaving out `skip`.
std::vector<std::string> textScanCandidates(sync::db::LibraryDb& db, const std::set<std::string>& skip,
                                            int64_t limit = 50);
using sync::db::CandidateCursor;
using sync::db::CandidatePage;
// The same walk going on after `after` (from the start without one), so that a scan does not pass over
// every file already read at each batch.
CandidatePage textScanCandidatesAfter(sync::db::LibraryDb& db, const std::set<std::string>& skip,
                                      const std::optional<CandidateCursor>& after, int64_t limit = 50);
bool isTextScanCandidate(sync::db::LibraryDb& db, const std::string& fileId);
TextScanCounts readTextScanCounts(sync::db::LibraryDb& db);
TextScanCounts readTextScanCountsIn(sync::db::DbContext& context);
// The file's text; none when the engine refused its picture. Kept when the file already has one; a
// refusal is never shipped.
void saveFileText(sync::db::LibraryDb& db, const std::string& fileId, const std::optional<std::string>& body);
void deleteTextsOfDeletedFiles(sync::db::LibraryDb& db);
struct TakenShard {
  std::string key;
  std::vector<sync::db::ShardText> entries;
};
// The shards read for one write: ten, or fewer that hold 8 MiB of text. Sharing a transaction matters: the
// full-text index writes a segment and merges at every commit, so a commit a shard made an intake a third
// slower than one write of the same rows. The bound in bytes keeps a run of large shards from being held
// all at once.
class TakenShards {
 public:
  // Whether the shards held are now to be written.
  bool add(TakenShard shard);
  std::vector<TakenShard> take();
  bool empty() const { return shards_.empty(); }

 private:
  std::vector<TakenShard> shards_;
  size_t bytes_ = 0;
};
// Taken-in shards: their texts where a file has none yet (the first text stored wins), and their keys
// recorded, in one transaction.
void applyShardTexts(sync::db::LibraryDb& db, const std::vector<TakenShard>& shards);

}  // namespace ombrel::search
