#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/storage_queries.h"

// Small aggregates behind the badges, tiles and per-file maps of the library views.
namespace ombrel::sync::db {

struct ReviewCounts {
  int64_t guessed = 0;
  int64_t noLocation = 0;
  int64_t noAlbum = 0;
  bool operator==(const ReviewCounts&) const = default;
};
// The counts read devices too: a device's platform decides whether its source collection files a photo.
inline const TableSet kReviewCountTables{"files", "file_collections", "collections", "devices"};

ReviewCounts reviewCounts(LibraryDb& db);
// The same on the database thread.
ReviewCounts reviewCountsIn(DbContext& context);
int64_t trashCount(LibraryDb& db);
std::optional<std::string> newestPhotoId(LibraryDb& db);
std::map<std::string, int64_t> quarterTurnsMap(LibraryDb& db);
std::map<std::string, std::string> chosenCovers(LibraryDb& db);
std::map<std::string, std::string> chosenCoversIn(DbContext& context, LibraryDb& db);
inline const TableSet kChosenCoverTables{"collections", "file_collections", "files"};

// Higher count first, then the tag text ascending.
bool tagCountOrder(const std::pair<std::string, int64_t>& a, const std::pair<std::string, int64_t>& b);

// The larger original plus thumbnail bytes first, then the collection id ascending.
bool sourceOrder(const SourceUsage& a, const SourceUsage& b);

}  // namespace ombrel::sync::db
