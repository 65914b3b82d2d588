#pragma once

// What the burst finder asks the index about each candidate photo. Blocking: call off the UI thread or
// through the index's own thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_sync/src/db/library_db.h"

namespace ombrel::bursts {

struct BurstFacts {
  std::string id;
  // The 256-byte print, or empty (none stored, another length, or not asked for).
  Bytes gray;
  int64_t width = 0;
  int64_t height = 0;
  int64_t sizeBytes = 0;
  std::optional<std::string> fileName;
  // $.rating as a whole number when it is a number, else 0; not clamped.
  int64_t rating = 0;
  bool paired = false;
  // The frames of the merge mark; empty without a valid mark.
  std::vector<std::string> mergedFrom;

  BurstFacts withRating(int64_t value) const {
    BurstFacts copy = *this;
    copy.rating = value;
    return copy;
  }
  bool operator==(const BurstFacts&) const = default;
};

using BurstFactsMap = std::unordered_map<std::string, BurstFacts>;

// Ids bound per statement.
inline constexpr size_t kBurstFactsSlice = 500;

// The facts of the ids that have a file row, in slices of at most 500 ids; none asked, no query.
std::vector<BurstFacts> readBurstFacts(sync::db::LibraryDb& db, const std::vector<std::string>& ids,
                                       bool grays = true);
// The same, into a map by id (existing entries of other ids stay); `read`, when given, sees each fact
// just before it goes in.
void loadBurstFacts(sync::db::LibraryDb& db, const std::vector<std::string>& ids, BurstFactsMap& into,
                    bool grays = true, const std::function<void(const BurstFacts&)>& read = nullptr);
// $.rating of the ids' rows as whole numbers (0 when it is not a number), in slices of 500.
std::unordered_map<std::string, int64_t> readRatings(sync::db::LibraryDb& db,
                                                     const std::vector<std::string>& ids);
// The same on the database thread.
std::unordered_map<std::string, int64_t> readRatingsIn(sync::db::DbContext& context,
                                                       const std::vector<std::string>& ids);

}  // namespace ombrel::bursts
