/*
 * Turns a link's batch, its history of automatic adds and its waiting count into text for the
 * key-value table and back, and words them for the user. A batch goes through toJson into one row
 * per link, and autoBatchOf reads it again through fromText. The readers expect damaged rows: a
 * bad required field voids the batch, while a bad optional field or list entry is just left out.
 * The writers and readers must agree on key names, version and the order of array fields.
 */
#include "features/links/contrib/auto_batch.h"

#include "core_links/src/formats/link_id.h"
#include "core_sync/src/db/queries.h"

namespace ombrel {

namespace {

std::string batchKey(const std::string& linkId) {
  return "linkAutoBatch/" + linkId;
}

// A missing key, a string or a fraction such as 2.5 gives the fallback; nothing is converted or
// thrown.
int64_t integerOr(const Json& json, const char* key, int64_t fallback) {
  auto found = json.find(key);
  return found != json.end() && found->is_number_integer() ? found->get<int64_t>() : fallback;
}

}  // namespace

Json AutoBatch::toJson() const {
  Json json = Json::object();
  // fromText accepts only this number, so changing it here alone makes every saved batch
  // unreadable.
  json["v"] = 1;
  json["ms"] = ms;
  json["files"] = files;
  json["objects"] = objects;
  // Left out when unset, so that reading gives an empty optional again and not 0.
  if (op) json["op"] = *op;
  json["photos"] = photos;
  json["videos"] = videos;
  json["names"] = names;
  return json;
}

std::optional<AutoBatch> AutoBatch::fromText(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto json = parseJson(text);
  if (!json || !json->is_object()) return std::nullopt;
  auto v = json->find("v");
  auto ms = json->find("ms");
  // The type is tested before get, which would throw on a string.
  if (v == json->end() || !v->is_number_integer() || v->get<int64_t>() != 1) return std::nullopt;
  if (ms == json->end() || !ms->is_number_integer()) return std::nullopt;
  AutoBatch batch;
  batch.ms = ms->get<int64_t>();
  batch.files = integerOr(*json, "files", 0);
  batch.photos = integerOr(*json, "photos", 0);
  batch.videos = integerOr(*json, "videos", 0);
  if (auto op = json->find("op"); op != json->end() && op->is_number_integer()) batch.op = op->get<int64_t>();
  // Entries are judged one by one: of three objects with one malformed id, the other two are kept.
  if (auto objects = json->find("objects"); objects != json->end() && objects->is_array())
    for (const auto& object : *objects)
      if (links::isLinkId(object)) batch.objects.push_back(object.get<std::string>());
  if (auto names = json->find("names"); names != json->end() && names->is_array())
    for (const auto& name : *names)
      if (name.is_string()) batch.names.push_back(name.get<std::string>());
  return batch;
}

std::string AutoBatch::summary() const {
  // With no names, two photos and no videos this reads "Someone added 2 photos".
  return (names.empty() ? std::string("Someone") : namesText(names)) + " added " +
         photosAndVideosText(photos, videos);
}

void saveAutoBatch(sync::db::LibraryDb& db, const std::string& linkId,
                   const std::optional<AutoBatch>& batch) {
  if (batch)
    db.putKv(batchKey(linkId), compactJson(batch->toJson()));
  else
    sync::db::deleteKv(db, batchKey(linkId));
}

std::optional<AutoBatch> autoBatchOf(sync::db::LibraryDb& db, const std::string& linkId) {
  auto text = sync::db::getKv(db, batchKey(linkId));
  if (!text) return std::nullopt;
  return AutoBatch::fromText(*text);
}

std::vector<links::AutoAdded> autoAddedHistory(std::string_view text) {
  std::vector<links::AutoAdded> out;
  auto json = parseJson(text);
  if (!json || !json->is_array()) return out;
  for (const auto& record : *json) {
    // One bad record is skipped without losing the rest of the history.
    if (!record.is_array() || record.size() != 3) continue;
    if (!record[0].is_number_integer() || !record[1].is_number_integer() || !record[2].is_number_integer())
      continue;
    out.push_back(links::AutoAdded{.bytes = record[2].get<int64_t>(),
                                   .files = record[1].get<int64_t>(),
                                   .ms = record[0].get<int64_t>()});
  }
  return out;
}

std::string autoAddedText(const std::vector<links::AutoAdded>& history) {
  Json json = Json::array();
  // The order is time, files, bytes; autoAddedHistory reads by position, so both must change
  // together.
  for (const auto& record : history)
    json.push_back(Json::array({record.ms, record.files, record.bytes}));
  return compactJson(json);
}

bool setWaiting(sync::db::LibraryDb& db, const std::string& linkId, int64_t count) {
  std::string key = "linkAddWaiting/" + linkId;
  auto stored = sync::db::getKv(db, key);
  // No row and a row that is no number both count as 0. With 3 stored, a count of 3 writes nothing
  // and returns false, while 0 deletes the row and returns true.
  int64_t before = stored ? sync::db::parseDecimalInt(*stored).value_or(0) : 0;
  if (before == count) return false;
  if (count > 0)
    db.putKv(key, std::to_string(count));
  else
    sync::db::deleteKv(db, key);
  return true;
}

std::string photosAndVideosText(int64_t photos, int64_t videos) {
  auto count = [](int64_t n, const char* one, const char* many) {
    return n == 1 ? std::string("1 ") + one : std::to_string(n) + " " + many;
  };
  // Videos are tested first, so two zeros read "0 photos".
  if (videos == 0) return count(photos, "photo", "photos");
  if (photos == 0) return count(videos, "video", "videos");
  return count(photos, "photo", "photos") + " and " + count(videos, "video", "videos");
}

std::string namesText(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  if (names.size() == 1) return names[0];
  if (names.size() == 2) return names[0] + " and " + names[1];
  // Only two names are spelled out: four names give "Ann, Bob and 2 more", three give "Ann, Bob
  // and 1 more".
  return names[0] + ", " + names[1] + " and " + std::to_string(names.size() - 2) + " more";
}

}  // namespace ombrel
