#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_base/src/json.h"

namespace ombrel {

enum class SearchKind { videos, photos, screenshots, livePhotos, raw };

// The filters that narrow search and the grids. Empty: no text and nothing else in use.
struct SearchFilters {
  std::string text;
  std::optional<int64_t> fromMs;
  std::optional<int64_t> toMs;
  std::optional<std::string> camera;
  std::optional<SearchKind> kind;
  bool favoritesOnly = false;
  bool withPlace = false;
  bool withoutPlace = false;
  std::optional<int64_t> minRating;
  std::optional<std::string> source;
  std::optional<std::string> store;

  bool operator==(const SearchFilters&) const = default;

  bool isEmpty() const;
  // What the filter button counts: each condition in use once (both place conditions together), the
  // text not at all.
  int inUseCount() const;

  // Every field in a fixed order, so equal filters give equal text.
  Json toJson() const;
};

}  // namespace ombrel
