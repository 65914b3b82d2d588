#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db.h"
#include "features/search/filters/filter_options.h"
#include "features/search/filters/grid_base.h"
#include "features/search/filters/search_filters.h"

namespace ombrel {

// What a grid's unfiltered rows hold: the counts a filter bar decides its chips by. Each count is the
// number of rows the matching filter shows.
struct GridFacets {
  int64_t total = 0;
  // Every make and model pair with either non-empty, most items first.
  std::vector<CameraOption> cameras;
  // Devices (most items first), then shared, then link, then chat apps (most items first).
  std::vector<OriginOption> origins;
  // Kinds without items have no entry.
  std::map<SearchKind, int64_t> kinds;
  int64_t favorites = 0;
  int64_t located = 0;
  // Items kept in each store; empty for a library of one store.
  std::map<std::string, int64_t> stores;
  // Earliest and latest capture time; none when no item has one.
  std::optional<int64_t> firstMs;
  std::optional<int64_t> lastMs;
  bool operator==(const GridFacets&) const = default;
};

struct CaptureSpan {
  int64_t firstMs = 0;
  int64_t lastMs = 0;
  bool operator==(const CaptureSpan&) const = default;
};

// The tables the facets read.
extern const sync::db::TableSet kGridFacetTables;

// The facets of a grid base in one grouped statement. With a home store id (a library of several stores)
// the stores are counted too; without, none. Failures of the statement are the caller's.
GridFacets gridFacets(sync::db::DbContext& context, const GridBase& base,
                      const std::optional<std::string>& homeStoreId);
GridFacets gridFacets(sync::db::LibraryDb& db, const GridBase& base,
                      const std::optional<std::string>& homeStoreId);

// The facets statement of a grid base; its values (the home store's, then the base's) are appended.
std::string gridFacetsSql(const GridBase& base, const std::optional<std::string>& homeStoreId,
                          std::vector<sync::db::DbValue>& values);

// The cameras of the whole library, most used first, then by make and model.
std::vector<CameraOption> libraryCameraOptions(sync::db::LibraryDb& db);
// The earliest and latest capture time of the whole library; none without dated items.
std::optional<CaptureSpan> libraryCaptureSpan(sync::db::LibraryDb& db);

}  // namespace ombrel
