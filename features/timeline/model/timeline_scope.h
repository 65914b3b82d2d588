#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/search/filters/search_filters.h"
#include "features/timeline/model/file_id_list.h"
#include "features/timeline/model/listed_rows.h"

namespace ombrel {

// The review lists of files that miss something.
enum class ReviewFilter { guessedDate, noLocation, noAlbum };

// A tag as the tag list shows it: its name, how many files carry it and every spelling it is stored under.
struct TagCount {
  std::string name;
  int64_t count = 0;
  std::vector<std::string> spellings;
};

enum class TimelineScopeKind {
  timeline,
  favorites,
  collection,
  trash,
  dateRange,
  archived,
  hidden,
  files,
  review,
  tag
};

// "TimelineScopeKind.timeline" and so on.
std::string toString(TimelineScopeKind kind);

// Which files a grid shows: a kind, the field that kind needs, and optional search filters.
class TimelineScope {
 public:
  explicit TimelineScope(TimelineScopeKind kind = TimelineScopeKind::timeline) : kind_(kind) {}

  static TimelineScope timeline() { return TimelineScope(TimelineScopeKind::timeline); }
  static TimelineScope collection(std::string collectionId);
  static TimelineScope dateRange(int64_t fromMs, int64_t toMs);
  static TimelineScope files(std::vector<std::string> ids);
  static TimelineScope files(FileIdList ids);
  // A list read with its grid rows (a search's results): its stream starts from those rows.
  static TimelineScope files(FileIdList ids, std::shared_ptr<ListedRows> rows);
  static TimelineScope review(ReviewFilter filter);
  static TimelineScope tag(TagCount tag);

  TimelineScopeKind kind() const { return kind_; }
  const std::optional<std::string>& collectionId() const { return collectionId_; }
  const std::optional<int64_t>& fromMs() const { return fromMs_; }
  const std::optional<int64_t>& toMs() const { return toMs_; }
  // The files scope's list; null in every other kind.
  const FileIdList& ids() const { return ids_; }
  // The rows the files scope's list was read with, if any; no part of the scope's identity.
  const std::shared_ptr<ListedRows>& listedRows() const { return rows_; }
  TimelineScope withListedRows(std::shared_ptr<ListedRows> rows) const;
  const std::optional<ReviewFilter>& reviewFilter() const { return review_; }
  const std::optional<TagCount>& tagCount() const { return tag_; }
  const std::optional<SearchFilters>& filters() const { return filters_; }

  // A copy narrowed by the filters; empty or absent filters give none.
  TimelineScope withFilters(const std::optional<SearchFilters>& filters) const;
  TimelineScope withoutFilters() const { return withFilters(std::nullopt); }
  bool hasFilters() const { return filters_.has_value(); }

  // Where the grid's place is remembered: "timeline" or "album." and the album id; none elsewhere.
  std::optional<std::string> positionKey() const;

  // Equal scopes give equal keys: the tag's count is left out, as equality leaves it out. A file list
  // enters as its length and digest, so a long list's key stays short, and as whether it is a first page:
  // a page is not a whole list of the same ids.
  std::string key() const;

  // Tags compare by name and spellings, not by count.
  bool operator==(const TimelineScope& other) const;

 private:
  TimelineScopeKind kind_;
  std::optional<std::string> collectionId_;
  std::optional<int64_t> fromMs_;
  std::optional<int64_t> toMs_;
  FileIdList ids_;
  std::string idsDigest_;
  bool firstPage_ = false;  // the list is the newest part of a longer one (`isFirstPage`)
  std::shared_ptr<ListedRows> rows_;
  std::optional<ReviewFilter> review_;
  std::optional<TagCount> tag_;
  std::optional<SearchFilters> filters_;
};

}  // namespace ombrel
