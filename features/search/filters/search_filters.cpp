/*
 * Carries one filter set between its forms: SQL conditions with bound values, saved-search JSON
 * and a cache key. appendWhere extends a WHERE clause whose files go by the alias f, and pushes
 * values in the order in which their placeholders appear. Reading JSON goes through small helpers
 * that turn a wrong type or an unrepresentable number into an absent value, so fromJson needs no
 * error path for them. The key starts from the JSON form and adds the three fields which that form
 * leaves out.
 */
#include "features/search/filters/search_filters.h"

#include <cmath>
#include <limits>

#include "features/search/filters/capture_range.h"
#include "features/search/filters/grid_base.h"
#include "features/stores/placement/missing_in_store.h"

namespace ombrel {

using sync::db::DbValue;

namespace {

// Indexed by the enumerator's value, so the order must match SearchKind. Saved searches hold these
// names: after a rename, an older one would read back without its kind.
constexpr std::string_view kKindNames[] = {"photo", "video", "screenshot", "livePhoto", "raw"};

// Independent of the locale, and no byte of a multi-byte UTF-8 character matches, so a term is
// never cut inside a character.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A JSON number as an integer, any fraction dropped; none for other values and for numbers no 64-bit
// integer holds (1e300, NaN).
std::optional<int64_t> integerOf(const Json& value) {
  // Unsigned numbers are sorted out first, because one above 2^63 - 1 would not survive the cast
  // to int64_t.
  if (value.is_number_unsigned()) {
    const auto number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) {
    // Truncation goes toward zero: 3.9 gives 3 and -3.9 gives -3.
    const double number = std::trunc(value.get<double>());
    // 2^63 is exact as a double; anything from it up, or below -2^63, has no int64.
    if (!std::isfinite(number) || number >= 9223372036854775808.0 || number < -9223372036854775808.0)
      return std::nullopt;
    return static_cast<int64_t>(number);
  }
  return std::nullopt;
}

// A capture bound: an integer within the instants a clock can show.
std::optional<int64_t> instantOf(const Json& value) {
  auto ms = integerOf(value);
  if (ms && (*ms < -kMaxInstantMs || *ms > kMaxInstantMs)) return std::nullopt;
  return ms;
}

// Gives a shared null when json is no object or lacks the key, so callers need only test the type.
// Otherwise the reference points into json, which must outlive it.
const Json& field(const Json& json, const char* key) {
  static const Json null;
  if (!json.is_object()) return null;
  auto found = json.find(key);
  return found == json.end() ? null : *found;
}

// The type is tested first, so 1, "true" and null read as false.
bool isTrue(const Json& value) {
  return value.is_boolean() && value.get<bool>();
}

template <class T>
Json orNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json();
}

// A share counts here only when its source id contains '/share_inbox/'; kLinkOrigin takes the
// shares without it. IN keeps a file with several uploads to one row, where a join would repeat
// it.
constexpr const char* kSharedOrigin =
    " AND f.id IN (SELECT q.file_id FROM upload_queue q JOIN upload_operations o ON o.id = q.operation_id "
    "WHERE q.status = 'done' AND q.file_id IS NOT NULL AND q.source_kind = 'staged_file' AND o.kind = "
    "'share' AND instr(q.source_id, '/share_inbox/') > 0)";
constexpr const char* kLinkOrigin =
    " AND f.id IN (SELECT q.file_id FROM upload_queue q JOIN upload_operations o ON o.id = q.operation_id "
    "WHERE q.status = 'done' AND q.file_id IS NOT NULL AND q.source_kind = 'staged_file' AND (o.kind = "
    "'link' OR (o.kind = 'share' AND NOT instr(q.source_id, '/share_inbox/') > 0)))";
// The NULL test is needed: for a file without a kind, f.kind != 'video' is NULL and would drop the
// row.
constexpr const char* kNotVideo = " AND (f.kind IS NULL OR f.kind != 'video')";
// SQLite's LIKE ignores ASCII case by default, so 'screenshot_1.png' matches too. The parentheses
// keep the ORs from escaping the surrounding ANDs.
constexpr const char* kScreenshotName =
    " AND (f.file_name LIKE 'Screenshot%' OR f.file_name LIKE 'Screen Shot%' OR f.file_name LIKE "
    "'Bildschirmfoto%')";
// Two forms count: a file whose pair still has an undeleted clip, or a single image whose metadata
// carries the motion photo entry.
constexpr const char* kLivePhoto =
    " AND ((f.pair_id IS NOT NULL AND EXISTS (SELECT 1 FROM files p WHERE p.pair_id = f.pair_id AND "
    "p.pair_role = 'clip' AND p.deleted_hlc IS NULL)) OR ((f.kind IS NULL OR f.kind = 'image') AND "
    "json_extract(f.meta_json, '$.ext.motionPhoto.v') IS NOT NULL))";

}  // namespace

std::string_view searchKindName(SearchKind kind) {
  return kKindNames[static_cast<int>(kind)];
}

std::optional<SearchKind> searchKindNamed(std::string_view name) {
  for (size_t i = 0; i < std::size(kKindNames); ++i)
    if (kKindNames[i] == name) return static_cast<SearchKind>(i);
  return std::nullopt;
}

// Fields are not reconciled with each other: setting hasLocation leaves withoutLocation as it was,
// so switching from one to the other takes both changes.
SearchFilters SearchFilters::copyWith(const Changes& changes) const {
  SearchFilters copy = *this;
  if (changes.text) copy.text = *changes.text;
  if (changes.startMs) copy.startMs = *changes.startMs;
  if (changes.endMs) copy.endMs = *changes.endMs;
  if (changes.camera) copy.camera = *changes.camera;
  if (changes.kind) copy.kind = *changes.kind;
  if (changes.favoritesOnly) copy.favoritesOnly = *changes.favoritesOnly;
  if (changes.hasLocation) copy.hasLocation = *changes.hasLocation;
  if (changes.withoutLocation) copy.withoutLocation = *changes.withoutLocation;
  if (changes.minRating) copy.minRating = *changes.minRating;
  if (changes.origin) copy.origin = *changes.origin;
  if (changes.keptIn) copy.keptIn = *changes.keptIn;
  return copy;
}

bool SearchFilters::isEmpty() const {
  return terms().empty() && activeCount() == 0;
}

int SearchFilters::activeCount() const {
  // Each brace turns a condition into 0 or 1: startMs, endMs, hasLocation and minRating together
  // count 3.
  return int{favoritesOnly} + int{startMs || endMs} + int{camera.has_value()} + int{kind.has_value()} +
         int{hasLocation || withoutLocation} + int{minRating.has_value()} + int{origin.has_value()} +
         int{keptIn.has_value()};
}

std::vector<std::string> SearchFilters::terms() const {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    if (!isSpace(c)) {
      piece += c;
    } else if (!piece.empty()) {
      pieces.push_back(std::move(piece));
      // A moved-from string has unspecified content, so it is cleared before the next piece
      // starts.
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

// The buffer must already hold a condition, since each fragment begins with AND. Text and values
// have to move together, or later placeholders bind the wrong value.
void SearchFilters::appendWhere(std::string& buffer, std::vector<DbValue>& values) const {
  if (startMs || endMs) {
    // A list of its own shows whether a condition came back: with both bounds dropped,
    // captureRangeWhere answers "1" and adds no values.
    std::vector<DbValue> rangeValues;
    auto range = captureRangeWhere(startMs, endMs, rangeValues);
    // Bounds that no clock can show leave no condition at all.
    if (!rangeValues.empty()) {
      buffer += " AND " + range;
      values.insert(values.end(), rangeValues.begin(), rangeValues.end());
    }
  }
  if (camera) {
    // An empty make or model is compared like any other, so it selects files that name none.
    buffer += std::string(" AND ") + kCameraMakeText + " = ? AND " + kCameraModelText + " = ?";
    values.emplace_back(camera->make);
    values.emplace_back(camera->model);
  }
  if (kind) {
    switch (*kind) {
      case SearchKind::video:
        buffer += " AND f.kind = 'video'";
        break;
      case SearchKind::photo:
        buffer += kNotVideo;
        break;
      case SearchKind::screenshot:
        buffer += std::string(kNotVideo) + kScreenshotName;
        break;
      case SearchKind::livePhoto:
        buffer += kLivePhoto;
        break;
      case SearchKind::raw:
        buffer += " AND f.kind = 'raw'";
        break;
    }
  }
  if (favoritesOnly) buffer += " AND f.favorite = 1";
  if (hasLocation) buffer += " AND f.lat IS NOT NULL";
  if (withoutLocation) buffer += " AND f.lat IS NULL";
  if (minRating) {
    // Without a rating json_extract gives NULL, which passes no comparison, so unrated files drop
    // out even for a minimum of 0.
    buffer += " AND json_extract(f.meta_json, '$.rating') >= ?";
    values.emplace_back(*minRating);
  }
  if (origin) {
    switch (origin->kind) {
      case OriginKind::device:
        // substr counts from 1, so this compares everything from the 21st character on. A shorter
        // text gives '', which matches an empty or absent deviceId.
        buffer += " AND substr(f.created_hlc, 21) = ?";
        values.emplace_back(origin->deviceId.value_or(""));
        break;
      case OriginKind::shared:
        buffer += kSharedOrigin;
        break;
      case OriginKind::link:
        buffer += kLinkOrigin;
        break;
      case OriginKind::chat:
        buffer += " AND json_extract(f.meta_json, '$.ext.chat.app') = ?";
        values.emplace_back(origin->chatApp.value_or(""));
        break;
    }
  }
  if (keptIn) {
    buffer += " AND ";
    buffer += stores::missingInStoreClause(keptIn->isHome);
    // One value is bound whichever way isHome goes, so both forms of the clause must hold exactly
    // one placeholder.
    values.emplace_back(keptIn->storeId);
  }
}

// key() builds on this form, so a change here alters the cache keys as well as the saved searches.
Json SearchFilters::toJson() const {
  Json json = Json::object();
  json["text"] = text;
  json["startMs"] = orNull(startMs);
  json["endMs"] = orNull(endMs);
  json["cameraMake"] = camera ? Json(camera->make) : Json();
  json["cameraModel"] = camera ? Json(camera->model) : Json();
  json["kind"] = kind ? Json(std::string(searchKindName(*kind))) : Json();
  json["favoritesOnly"] = favoritesOnly;
  json["hasLocation"] = hasLocation;
  json["minRating"] = orNull(minRating);
  return json;
}

SearchFilters SearchFilters::fromJson(const Json& json) {
  SearchFilters filters;
  if (const auto& text = field(json, "text"); text.is_string()) filters.text = text.get<std::string>();
  filters.startMs = instantOf(field(json, "startMs"));
  filters.endMs = instantOf(field(json, "endMs"));
  const auto& make = field(json, "cameraMake");
  const auto& model = field(json, "cameraModel");
  // toJson writes both names or neither, so a make without a model is dropped rather than read as
  // half a camera.
  if (make.is_string() && model.is_string())
    filters.camera = CameraOption{make.get<std::string>(), model.get<std::string>(), 0};
  if (const auto& kind = field(json, "kind"); kind.is_string())
    filters.kind = searchKindNamed(kind.get<std::string>());
  filters.favoritesOnly = isTrue(field(json, "favoritesOnly"));
  filters.hasLocation = isTrue(field(json, "hasLocation"));
  filters.minRating = integerOf(field(json, "minRating"));
  return filters;
}

std::string SearchFilters::key() const {
  Json json = toJson();
  json["withoutLocation"] = withoutLocation;
  // These are the three fields that OriginOption's equality compares, so options differing only in
  // name or count share a key.
  json["origin"] =
      origin
          ? Json::array({static_cast<int>(origin->kind), orNull(origin->deviceId), orNull(origin->chatApp)})
          : Json();
  json["keptIn"] = keptIn ? Json::array({keptIn->storeId, keptIn->isHome}) : Json();
  return compactJson(json);
}

}  // namespace ombrel
