/*
 * Turns the library's figures into the storage page's rows, labels and readouts. The functions
 * work on their arguments alone and keep no state. The one tie between them is the ranking:
 * foldRanks and rankFraction expect it as sourceRanks returns it, largest first. Rows with nothing
 * to say, such as an empty trash, are left out, while photos, videos and thumbnails stay in the
 * overview even at zero.
 */
#include "features/settings/storage/storage_texts.h"

#include <algorithm>

#include "core/ui/size_format.h"
#include "features/settings/storage/storage_charts.h"

namespace ombrel::settings::storage {

using sync::db::addFigures;
using sync::db::UsageSlice;

std::string sizeKindLabel(SizeKind kind) {
  switch (kind) {
    case SizeKind::all:
      return "All kinds";
    case SizeKind::photos:
      return "Photos";
    case SizeKind::videos:
      return "Videos";
    case SizeKind::files:
      return "Files";
  }
  return {};
}

// Parts come in a fixed order, not by size. Only a part with a kind leads to the list by size;
// Other and Thumbnails have none, and the trash is marked by its flag instead.
std::vector<OverviewPart> overviewParts(const StorageStats& stats) {
  std::vector<OverviewPart> parts;
  parts.push_back({"Photos", stats.images.originalBytes, ColorRole::photos, false, SizeKind::photos});
  parts.push_back({"Videos", stats.videos.originalBytes, ColorRole::videos, false, SizeKind::videos});
  if (stats.files.originalBytes >= 1)
    parts.push_back({"Files", stats.files.originalBytes, ColorRole::files, false, SizeKind::files});
  if (stats.other.originalBytes >= 1)
    parts.push_back({"Other", stats.other.originalBytes, ColorRole::other, false, std::nullopt});
  // The thumbnails of all four kinds add up here; the parts above count originals only, so the two
  // do not overlap.
  int64_t thumbs = (stats.images + stats.videos + stats.other + stats.files).thumbBytes;
  parts.push_back({"Thumbnails", thumbs, ColorRole::thumbnails, false, std::nullopt});
  int64_t trash = stats.trash().bytes();
  if (trash > 0) parts.push_back({"In the trash", trash, ColorRole::trash, true, std::nullopt});
  return parts;
}

std::string barLabel(const std::vector<OverviewPart>& parts) {
  std::string label = "Made of";
  for (size_t i = 0; i < parts.size(); ++i)
    label += (i == 0 ? " " : ", ") + parts[i].label + " " + formatBytes(parts[i].bytes);
  return label;
}

std::string legendReadout(const OverviewPart& part) {
  std::string text = part.label + ", " + formatBytes(part.bytes);
  if (part.trash) return text + ". Opens the trash.";
  if (part.kind) return text + ". Lists them by size.";
  return text;
}

std::string countsLine(const StorageStats& stats) {
  // Trashed items are counted in: 10 photos kept and 2 in the trash read as 12 photos, and the
  // ending says so.
  std::string line = photoVideoCounts(stats.images.count + stats.trashedImages.count,
                                      stats.videos.count + stats.trashedVideos.count);
  if (stats.trash().count > 0) line += ", trash included";
  return line;
}

std::vector<SourceRank> sourceRanks(const StorageBreakdown& breakdown,
                                    const std::optional<std::string>& photosLibrary) {
  std::vector<SourceRank> ranks;
  for (const auto& source : breakdown.sources) {
    std::string label = source.name.value_or("Device folder");
    // Only the collection the Photos import recorded is that library; a folder of that name keeps it.
    if (source.name == "Photos" && photosLibrary == source.collectionId) label = "Apple Photos";
    ranks.push_back({label, source.usage, source.videoBytes, source.collectionId});
  }
  if (breakdown.files.count > 0) ranks.push_back({"Files", breakdown.files, 0, std::nullopt});
  if (breakdown.albumsOnly.count > 0)
    ranks.push_back({"Only in albums", breakdown.albumsOnly, 0, std::nullopt});
  // A stable sort keeps rows of equal size in the order they were added: the sources, then Files,
  // then Only in albums.
  std::stable_sort(ranks.begin(), ranks.end(), [](const SourceRank& a, const SourceRank& b) {
    return a.usage.bytes() > b.usage.bytes();
  });
  return ranks;
}

RankFold foldRanks(const std::vector<SourceRank>& ranks, bool expanded) {
  // Nine rows still show in full, because folding to eight would hide just one. With ten, eight
  // show and the fold row says 2 more, with their size together.
  if (expanded || ranks.size() <= 9) return {ranks.size(), {}};
  int64_t hidden = 0;
  for (size_t i = 8; i < ranks.size(); ++i)
    hidden = addFigures(hidden, ranks[i].usage.bytes());
  return {8, std::to_string(ranks.size() - 8) + " more, " + formatBytes(hidden)};
}

std::string rankReadout(const SourceRank& rank) {
  return rank.label + ", " + formatBytes(rank.usage.bytes()) + ", " + countLabel(rank.usage.count, "item");
}

double rankFraction(const SourceRank& rank, const std::vector<SourceRank>& ranks) {
  // The first row sets the full width, which relies on the ranks being sorted: 30 MB under a first
  // row of 40 MB gives 0.75. An empty list or a first row of 0 bytes gives 0 instead of dividing
  // by zero.
  int64_t max = ranks.empty() ? 0 : ranks.front().usage.bytes();
  if (max <= 0) return 0;
  return static_cast<double>(rank.usage.bytes()) / static_cast<double>(max);
}

double rankVideoShare(const SourceRank& rank) {
  int64_t total = rank.usage.bytes();
  if (total <= 0) return 0;
  // Capped at 1 so that the video part can't outgrow its bar if videoBytes exceeds the total.
  return std::min(1.0, static_cast<double>(rank.videoBytes) / static_cast<double>(total));
}

std::vector<LinkRow> makeRoomRows(const StorageStats& stats, int64_t nearGroups) {
  std::vector<LinkRow> rows;
  auto trash = stats.trash();
  // The count decides, not the bytes, so a trash whose items add up to 0 bytes is still listed.
  if (trash.count > 0)
    rows.push_back({"Trash", formatBytes(trash.bytes()) + ", " + countLabel(trash.count, "item"), "/trash"});
  if (nearGroups > 0) rows.push_back({"Near duplicates", countLabel(nearGroups, "group"), "/duplicates"});
  return rows;
}

std::vector<FigureRow> factRows(const StorageStats& stats, int64_t linkCount, int64_t linkBytes,
                                const std::function<std::string(const sync::db::CaptureEdge&)>& formatEdge) {
  std::vector<FigureRow> rows;
  auto total = stats.total();
  // Originals only, without thumbnails, and in whole bytes: 10 bytes over 4 files give 2. The
  // check on the count also guards the division.
  if (total.count > 0) rows.push_back({"Average file size", formatBytes(total.originalBytes / total.count)});
  if (stats.oldest) rows.push_back({"Oldest capture", formatEdge(*stats.oldest)});
  if (stats.newest) rows.push_back({"Newest capture", formatEdge(*stats.newest)});
  if (linkCount > 0)
    rows.push_back({linkCount == 1 ? std::string("Shared link, on top")
                                   : std::to_string(linkCount) + " shared links, on top",
                    formatBytes(linkBytes)});
  return rows;
}

std::vector<FigureRow> s3HomeRows(const std::string& bucket, const std::string& endpoint,
                                  const std::string& region) {
  // The host alone: no scheme, user, port or path.
  std::string host = endpoint;
  if (auto scheme = host.find("://"); scheme != std::string::npos) host = host.substr(scheme + 3);
  // The path is cut before the user part is looked for, so an @ inside a path is not taken for the
  // end of a user name. With none of these characters, find_first_of returns npos and substr keeps
  // the whole text.
  host = host.substr(0, host.find_first_of("/?#"));
  if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  // A bracketed IPv6 host has colons of its own, so it is kept up to its closing bracket, or whole
  // if that is missing. Any other host ends at its first colon.
  if (!host.empty() && host.front() == '[') {
    host = host.substr(0, host.find(']') == std::string::npos ? host.size() : host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  std::string where = region.empty() ? host : host + ", " + region;
  return {{"Home", bucket}, {"Endpoint", where}};
}

LinkRow freeUpSpaceRow(const FreeableFolders& freeable) {
  std::string folders = countLabel(static_cast<int64_t>(freeable.folderIds.size()), "watched folder");
  std::string subtitle = freeable.bytes > 0
                             ? "Up to " + formatBytes(freeable.bytes) + " backed up in " + folders
                             : "Nothing backed up yet in " + folders;
  // One folder links straight to its own page; several, or none, go to the folder list. The call
  // to front is reached only with exactly one id.
  std::string route = freeable.folderIds.size() == 1 ? "/settings/folders/free/" + freeable.folderIds.front()
                                                     : std::string("/settings/folders");
  return {"Free up space", subtitle, route};
}

}  // namespace ombrel::settings::storage
