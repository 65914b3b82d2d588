#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <functional>

#include "core_sync/src/db/storage_queries.h"

// What the storage page says: the overview's parts, the ranking by source, the links and figures. Plain
// C++ so every text is checked without a window.
namespace ombrel::settings::storage {

using sync::db::SourceUsage;
using sync::db::StorageBreakdown;
using sync::db::StorageStats;

// What the list by size shows.
enum class SizeKind { all, photos, videos, files };
std::string sizeKindLabel(SizeKind kind);

enum class ColorRole { photos, videos, files, other, thumbnails, trash };

struct OverviewPart {
  std::string label;
  int64_t bytes = 0;
  ColorRole color = ColorRole::photos;
  bool trash = false;
  std::optional<SizeKind> kind;
  bool operator==(const OverviewPart&) const = default;
};
std::vector<OverviewPart> overviewParts(const StorageStats& stats);
// "Made of Photos 1.2 GB, Videos 0 MB, ..."
std::string barLabel(const std::vector<OverviewPart>& parts);
// The legend cell as a screen reader says it.
std::string legendReadout(const OverviewPart& part);
// "12 photos, 3 videos, trash included".
std::string countsLine(const StorageStats& stats);

struct SourceRank {
  std::string label;
  sync::db::UsageSlice usage;
  int64_t videoBytes = 0;
  std::optional<std::string> collectionId;  // none for the two fixed rows
  bool operator==(const SourceRank&) const = default;
};
// `photosLibrary`: the collection the Photos library import keeps under its kv key, when there is one.
std::vector<SourceRank> sourceRanks(const StorageBreakdown& breakdown,
                                    const std::optional<std::string>& photosLibrary);

// The ranking as shown: the rows and, when folded, the fold row's text.
struct RankFold {
  size_t shown = 0;
  std::string foldText;  // empty: no fold row
};
RankFold foldRanks(const std::vector<SourceRank>& ranks, bool expanded);
std::string rankReadout(const SourceRank& rank);
// Width share of a row and the video share of its bar.
double rankFraction(const SourceRank& rank, const std::vector<SourceRank>& ranks);
double rankVideoShare(const SourceRank& rank);

struct LinkRow {
  std::string title;
  std::string subtitle;
  std::string route;
  bool operator==(const LinkRow&) const = default;
};
std::vector<LinkRow> makeRoomRows(const StorageStats& stats, int64_t nearGroups);

struct FigureRow {
  std::string label;
  std::string value;
  bool operator==(const FigureRow&) const = default;
};
// The figures after the home's rows; `formatEdge` gives a capture's date text.
std::vector<FigureRow> factRows(const StorageStats& stats, int64_t linkCount, int64_t linkBytes,
                                const std::function<std::string(const sync::db::CaptureEdge&)>& formatEdge);
// The home's rows for an S3 bucket: the bucket, and the endpoint's host with the region.
std::vector<FigureRow> s3HomeRows(const std::string& bucket, const std::string& endpoint,
                                  const std::string& region);

struct FreeableFolders {
  int64_t bytes = 0;
  std::vector<std::string> folderIds;
};
LinkRow freeUpSpaceRow(const FreeableFolders& freeable);

// Wide from this width on: two columns.
inline constexpr double kWideFrom = 860;
inline bool isWide(double width) {
  return width >= kWideFrom;
}

}  // namespace ombrel::settings::storage
