#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "features/stores/placement/store_queries.h"
#include "features/stores/records/library_stores.h"

// What a file's info sheet says of the stores that keep it and where its copies move.
namespace ombrel::settings::storage {

struct KeptInContent {
  std::vector<const stores::StoreEntry*>
      held;                        // the "Kept in" stores, in list order; none: "In no store yet"
  std::vector<std::string> lines;  // the muted lines below
};

// A copy that began to leave is gone this long after.
inline constexpr int64_t kLeaveAfterMs = 604'800'000;

// `formatDay` writes the day a leaving copy is due to go.
KeptInContent keptInContent(const stores::LibraryStores& stores, const stores::FilePlacement& placement,
                            int64_t nowMs, const std::function<std::string(int64_t)>& formatDay);

}  // namespace ombrel::settings::storage
