#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core_sync/src/db/library_db.h"

// The newest-first walk of a background scan's candidates, resumable where the last batch stopped.
namespace ombrel::sync::db {

// Where the walk stopped: the capture time and id of the last row it took.
struct CandidateCursor {
  std::optional<int64_t> captureMs;
  std::string id;
  bool operator==(const CandidateCursor&) const = default;
};
struct CandidatePage {
  std::vector<std::string> ids;
  std::optional<CandidateCursor> last;  // none when the walk found nothing
};

// Up to `limit` ids of `eligible` (a "SELECT f.id, f.capture_ms FROM files f WHERE …" of the scan's own
// condition) after `after` (from the start without one), leaving out `skip`: capture time newest first,
// then id, files without a capture time last by id. Going on after the last batch keeps a scan from passing
// over every file already read at each batch.
CandidatePage candidatesAfter(DbContext& context, std::string_view eligible,
                              const std::set<std::string>& skip, const std::optional<CandidateCursor>& after,
                              int64_t limit);

// Where the walk stopped, kept in kv under `key` so that a new scanner goes on from there instead of passing
// over every file already done; none clears it. A saved value that does not read gives none.
void saveCandidateCursor(LibraryDb& db, const std::string& key, const std::optional<CandidateCursor>& cursor);
std::optional<CandidateCursor> savedCandidateCursor(LibraryDb& db, const std::string& key);

}  // namespace ombrel::sync::db
