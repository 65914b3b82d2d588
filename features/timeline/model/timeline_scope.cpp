/*
 * Builds the scopes a grid can show and gives them an identity, both as equality and as a text
 * key. The factories set the kind together with the field it needs, while filters and listed rows
 * are added on copies, so an existing scope stays as it was. Equality and key must weigh the same
 * fields: a new field that tells scopes apart belongs in both.
 */
#include "features/timeline/model/timeline_scope.h"

#include "core_base/src/json.h"
#include "features/timeline/model/first_page.h"

namespace ombrel {

std::string toString(TimelineScopeKind kind) {
  // Indexed by the enum's value, so the names must stay in the enum's order and a new kind needs
  // its name at the same place.
  static const char* const names[] = {"timeline", "favorites", "collection", "trash",  "dateRange",
                                      "archived", "hidden",    "files",      "review", "tag"};
  return std::string("TimelineScopeKind.") + names[static_cast<int>(kind)];
}

TimelineScope TimelineScope::collection(std::string collectionId) {
  TimelineScope scope(TimelineScopeKind::collection);
  scope.collectionId_ = std::move(collectionId);
  return scope;
}

TimelineScope TimelineScope::dateRange(int64_t fromMs, int64_t toMs) {
  TimelineScope scope(TimelineScopeKind::dateRange);
  scope.fromMs_ = fromMs;
  scope.toMs_ = toMs;
  return scope;
}

TimelineScope TimelineScope::files(std::vector<std::string> ids) {
  return files(fileIdList(std::move(ids)));
}

TimelineScope TimelineScope::files(FileIdList ids) {
  TimelineScope scope(TimelineScopeKind::files);
  // A null list becomes an empty one, so a files scope has a list to read and the digest call
  // below has an object to work on.
  scope.ids_ = ids ? std::move(ids) : std::make_shared<const FileIds>();
  scope.idsDigest_ = scope.ids_->digest();
  scope.firstPage_ = isFirstPage(scope.ids_);
  return scope;
}

TimelineScope TimelineScope::files(FileIdList ids, std::shared_ptr<ListedRows> rows) {
  return files(std::move(ids)).withListedRows(std::move(rows));
}

TimelineScope TimelineScope::withListedRows(std::shared_ptr<ListedRows> rows) const {
  TimelineScope copy = *this;
  // Rows belong to a file list; a scope of another kind drops them.
  copy.rows_ = kind_ == TimelineScopeKind::files ? std::move(rows) : nullptr;
  return copy;
}

TimelineScope TimelineScope::review(ReviewFilter filter) {
  TimelineScope scope(TimelineScopeKind::review);
  scope.review_ = filter;
  return scope;
}

TimelineScope TimelineScope::tag(TagCount tag) {
  TimelineScope scope(TimelineScopeKind::tag);
  scope.tag_ = std::move(tag);
  return scope;
}

TimelineScope TimelineScope::withFilters(const std::optional<SearchFilters>& filters) const {
  TimelineScope copy = *this;
  // Empty filters are stored as none, so clearing the last filter gives a scope equal to the
  // unfiltered one.
  copy.filters_ = (filters && !filters->isEmpty()) ? filters : std::nullopt;
  return copy;
}

// Filters play no part here, so a filtered timeline shares the place of the plain one.
std::optional<std::string> TimelineScope::positionKey() const {
  if (kind_ == TimelineScopeKind::timeline) return "timeline";
  if (kind_ == TimelineScopeKind::collection && collectionId_) return "album." + *collectionId_;
  return std::nullopt;
}

// Fields keep fixed places, with null for an unset one, so a collection id can't be mistaken for
// another field. The plain timeline gives 0 followed by seven nulls.
std::string TimelineScope::key() const {
  Json json = Json::array();
  json.push_back(static_cast<int>(kind_));
  json.push_back(collectionId_ ? Json(*collectionId_) : Json());
  json.push_back(fromMs_ ? Json(*fromMs_) : Json());
  json.push_back(toMs_ ? Json(*toMs_) : Json());
  json.push_back(ids_ ? (firstPage_ ? Json::array({ids_->size(), idsDigest_, "page"})
                                    : Json::array({ids_->size(), idsDigest_}))
                      : Json());
  json.push_back(review_ ? Json(static_cast<int>(*review_)) : Json());
  json.push_back(tag_ ? Json::array({tag_->name, tag_->spellings}) : Json());
  json.push_back(filters_ ? Json(filters_->key()) : Json());
  return compactJson(json);
}

bool TimelineScope::operator==(const TimelineScope& other) const {
  const bool tagsEqual =
      tag_.has_value() == other.tag_.has_value() &&
      (!tag_ || (tag_->name == other.tag_->name && tag_->spellings == other.tag_->spellings));
  // File lists compare by digest, which keeps the cost independent of their length.
  return kind_ == other.kind_ && collectionId_ == other.collectionId_ && fromMs_ == other.fromMs_ &&
         toMs_ == other.toMs_ && idsDigest_ == other.idsDigest_ && firstPage_ == other.firstPage_ &&
         review_ == other.review_ && tagsEqual && filters_ == other.filters_;
}

}  // namespace ombrel
