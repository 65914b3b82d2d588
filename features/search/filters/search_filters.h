#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/json.h"
#include "core_sync/src/db/db_value.h"
#include "features/search/filters/filter_options.h"

namespace ombrel {

enum class SearchKind { photo, video, screenshot, livePhoto, raw };

// "photo", "video", "screenshot", "livePhoto", "raw": the names saved searches store.
std::string_view searchKindName(SearchKind kind);
std::optional<SearchKind> searchKindNamed(std::string_view name);

// The one filter set of search and of every photo grid: the search screen adds its text, the grids' filter
// bars the rest, saved searches keep it as JSON, and the grid queries turn it into SQL with appendWhere.
// The default value is the empty set that screens start from.
struct SearchFilters {
  std::string text;
  // The capture range, start inclusive and end exclusive: local midnights where the user picked days.
  std::optional<int64_t> startMs;
  std::optional<int64_t> endMs;
  std::optional<CameraOption> camera;
  std::optional<SearchKind> kind;
  bool favoritesOnly = false;
  bool hasLocation = false;
  bool withoutLocation = false;
  std::optional<int64_t> minRating;
  std::optional<OriginOption> origin;
  std::optional<KeptInOption> keptIn;

  bool operator==(const SearchFilters&) const = default;

  // The fields to replace. An optional field is replaced by the inner value, which may be none, so that
  // `.kind = std::optional<SearchKind>()` clears the kind while leaving `.kind` out keeps it.
  struct Changes {
    std::optional<std::string> text;
    std::optional<std::optional<int64_t>> startMs;
    std::optional<std::optional<int64_t>> endMs;
    std::optional<std::optional<CameraOption>> camera;
    std::optional<std::optional<SearchKind>> kind;
    std::optional<bool> favoritesOnly;
    std::optional<bool> hasLocation;
    std::optional<bool> withoutLocation;
    std::optional<std::optional<int64_t>> minRating;
    std::optional<std::optional<OriginOption>> origin;
    std::optional<std::optional<KeptInOption>> keptIn;
  };
  SearchFilters copyWith(const Changes& changes) const;

  // No text but white space, and no filter in use.
  bool isEmpty() const;
  // The filter button's badge: each filter in use once, a range and the two location flags as one, the
  // text never. Between 0 and 8.
  int activeCount() const;
  // The text split at white space, empty pieces dropped, repeats kept.
  std::vector<std::string> terms() const;

  // Appends one " AND ..." fragment per filter in use (the text aside) and, with it, its bound values in
  // placeholder order. Never fails: a bound outside the instants a clock can show is left out.
  void appendWhere(std::string& buffer, std::vector<sync::db::DbValue>& values) const;

  // The saved-search form: always the nine keys, in order, absent values as null. The location-off flag,
  // origin and store are grid-only and not written.
  Json toJson() const;
  // Reads any JSON: every wrong, missing or unrepresentable value gives its field's default.
  static SearchFilters fromJson(const Json& json);

  // A text equal exactly for equal filters (counts and names left out): the key of cached grid loads.
  std::string key() const;
};

}  // namespace ombrel
