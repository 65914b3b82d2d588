#include "features/people/providers/people_queries.h"

#include <algorithm>
#include <numeric>

#include "core_base/src/base64.h"
#include "core_base/src/json.h"
#include "core_base/src/utf16.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_sync/src/db/face_queries.h"
#include "core_sync/src/db/table.h"

namespace ombrel::people {

using sync::db::DbValue;

std::string faceListJson(sync::db::DbContext& context) {
  auto rows = context.select(
      "SELECT json_group_array(json_array(fa.id, fa.file_id, fa.cluster_id, fa.quality, fa.x, fa.y, fa.w, "
      "fa.h, f.capture_ms, s.face_id IS NOT NULL, s.person_id)) AS j "
      "FROM faces fa JOIN files f ON f.id = fa.file_id LEFT JOIN face_assignments s ON s.face_id = fa.id "
      "WHERE f.deleted_hlc IS NULL AND f.trashed_ms IS NULL AND f.meta_json IS NOT NULL "
      "AND NOT (f.created_hlc = '') AND f.pair_role IS NULL AND f.archived = 0 AND f.hidden = 0 "
      "AND (f.kind IS NULL OR f.kind IN ('image', 'video', 'raw'))");
  if (rows.empty() || sync::db::isNull(rows.front()["j"])) return "[]";
  return sync::db::convertText(rows.front()["j"]);
}

namespace {

bool integerOrNull(const Json& item) {
  return item.is_null() || item.is_number_integer();
}

// The element's shape: text, text, integer or null, five numbers, integer or null, integer, text or null.
bool faceElementShape(const Json& element) {
  if (!element.is_array() || element.size() != 11) return false;
  if (!element[0].is_string() || !element[1].is_string() || !integerOrNull(element[2])) return false;
  for (size_t i = 3; i <= 7; ++i)
    if (!element[i].is_number()) return false;
  return integerOrNull(element[8]) && element[9].is_number_integer() &&
         (element[10].is_null() || element[10].is_string());
}

}  // namespace

ParsedFaceList parseFaceList(std::string_view text) {
  ParsedFaceList parsed;
  auto json = parseJson(text);
  if (!json || !json->is_array()) return parsed;
  std::vector<std::optional<int64_t>> captures;
  captures.reserve(json->size());
  parsed.faces.reserve(json->size());
  for (const auto& element : *json) {
    if (!faceElementShape(element)) continue;
    FaceListRow row;
    row.id = element[0].get<std::string>();
    row.fileId = element[1].get<std::string>();
    if (!element[2].is_null()) row.clusterId = element[2].get<int64_t>();
    row.quality = element[3].get<double>();
    row.x = element[4].get<double>();
    row.y = element[5].get<double>();
    row.w = element[6].get<double>();
    row.h = element[7].get<double>();
    if (element[9].get<int64_t>() == 1) {
      std::optional<std::string> person;
      if (element[10].is_string()) person = element[10].get<std::string>();
      parsed.assignments[row.id] = std::move(person);
    }
    captures.push_back(element[8].is_null() ? std::nullopt : std::optional(element[8].get<int64_t>()));
    parsed.faces.push_back(std::move(row));
  }
  std::vector<size_t> order(parsed.faces.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return sync::db::faceListOrder({parsed.faces[a].id, captures[a]}, {parsed.faces[b].id, captures[b]}) < 0;
  });
  std::vector<FaceListRow> sorted;
  sorted.reserve(order.size());
  for (size_t at : order)
    sorted.push_back(std::move(parsed.faces[at]));
  parsed.faces = std::move(sorted);
  return parsed;
}

std::string personNameContext(const std::string& personId) {
  return "people/" + personId + "/name";
}

std::string sealPersonName(const sync::SyncCrypto& crypto, const std::string& personId,
                           const std::string& name) {
  Bytes plain(name.begin(), name.end());
  return base64Encode(crypto.sealMessage(plain, personNameContext(personId)));
}

std::optional<std::string> openPersonName(const sync::SyncCrypto& crypto, const std::string& personId,
                                          const std::string& sealed) {
  auto bytes = base64Decode(sealed);
  if (!bytes) return std::nullopt;
  Bytes plain;
  try {
    plain = crypto.openMessage(*bytes, personNameContext(personId));
  } catch (const crypto::CryptoFailure&) {
    return std::nullopt;
  }
  std::string name(plain.begin(), plain.end());
  if (!isValidUtf8(name)) return std::nullopt;
  return name;
}

std::optional<std::string> PersonNameCache::nameOf(const sync::SyncCrypto& crypto,
                                                   const std::string& personId, const std::string& sealed) {
  if (sealed.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto found = seen_.find(personId);
  if (found != seen_.end() && found->second.sealed == sealed) return found->second.name;
  auto name = openPersonName(crypto, personId, sealed);
  ++opens_;
  seen_[personId] = Seen{sealed, name};
  return name;
}

PeopleInputs loadPeopleInputs(sync::db::DbContext& context, const sync::SyncCrypto& crypto,
                              PersonNameCache& names) {
  PeopleInputs inputs;
  inputs.faceList = faceListJson(context);
  for (const auto& row :
       context.select("SELECT id, name_sealed, hidden, merged_into, cover_face_id FROM persons")) {
    PersonInput person;
    person.id = sync::db::convertText(row["id"]);
    person.name = names.nameOf(crypto, person.id, sync::db::convertText(row["name_sealed"]));
    person.hidden = sync::db::convertInteger(row["hidden"], "hidden") != 0;
    if (!sync::db::isNull(row["merged_into"])) person.mergedInto = sync::db::convertText(row["merged_into"]);
    if (!sync::db::isNull(row["cover_face_id"]))
      person.coverFaceId = sync::db::convertText(row["cover_face_id"]);
    inputs.persons.push_back(std::move(person));
  }
  return inputs;
}

PeopleIndex buildPeopleIndex(const PeopleInputs& inputs) {
  auto parsed = parseFaceList(inputs.faceList);
  return PeopleIndex::build(parsed.faces, parsed.assignments, inputs.persons);
}

std::vector<PersonEntry> peopleEntries(const PeopleIndex& index) {
  std::vector<PersonEntry> visible;
  for (const auto& entry : index.people())
    if (!entry.hidden) visible.push_back(entry);
  return visible;
}

std::vector<std::string> unassignedFacesOfCluster(sync::db::DbContext& context, int64_t clusterId) {
  std::vector<std::string> ids;
  for (const auto& row : context.select("SELECT id FROM faces WHERE cluster_id = ? AND NOT EXISTS "
                                        "(SELECT 1 FROM face_assignments s WHERE s.face_id = faces.id)",
                                        {DbValue(clusterId)}))
    ids.push_back(sync::db::convertText(row["id"]));
  return ids;
}

std::optional<std::string> missingFacesReason(sync::db::DbContext& context,
                                              const std::vector<std::string>& faceIds) {
  if (faceIds.empty()) return std::nullopt;
  std::string sql = "SELECT COUNT(*) AS n FROM faces WHERE id IN (";
  std::vector<DbValue> args;
  for (size_t i = 0; i < faceIds.size(); ++i) {
    sql += i ? ", ?" : "?";
    args.emplace_back(faceIds[i]);
  }
  sql += ")";
  auto rows = context.select(sql, args);
  int64_t present = rows.empty() ? 0 : sync::db::convertInteger(rows.front()["n"], "n");
  auto total = static_cast<int64_t>(faceIds.size());
  if (present == total) return std::nullopt;
  return std::to_string(total - present) + " of " + std::to_string(total) + " faces went with their photos.";
}

}  // namespace ombrel::people
