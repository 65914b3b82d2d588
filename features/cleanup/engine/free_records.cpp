/*
 * Writes the cleanup's records as compact JSON and reads them back, and turns a list of text pairs
 * into a map. Each record reader parses through objectOf, fills a default record and gives up at
 * the first field that fails its check, so a caller gets a usable record or none. Only
 * pairsFromJson throws instead. Writer and reader must agree on the key names; the written v is
 * not checked on reading.
 */
#include "features/cleanup/engine/free_records.h"

#include "core_base/src/json.h"

namespace ombrel::cleanup {
namespace {

// Records are ours and small; anything larger or deeper was not written here.
const JsonLimits kRecordLimits{65'536, 4};

std::optional<Json> objectOf(std::string_view text) {
  auto json = parseJson(text, kRecordLimits);
  if (!json || !json->is_object()) return std::nullopt;
  return json;
}

// A number with a fraction fails instead of being cut. On failure out keeps the value it had,
// which the callers that ignore the result depend on.
bool readInt(const Json& object, const char* name, int64_t& out) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer()) return false;
  out = it->get<int64_t>();
  return true;
}

bool readText(const Json& object, const char* name, std::string& out) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Absent or null gives none; another type fails.
bool readOptionalText(const Json& object, const char* name, std::optional<std::string>& out) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// An absent key passes and leaves out alone, which matches the writers: they write moving only
// when it is true. Unlike in readOptionalText, null fails here.
bool readMoving(const Json& object, bool& out) {
  auto it = object.find("moving");
  if (it == object.end()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

}  // namespace

std::string freedFileJson(const FreedFileRecord& record) {
  Json json = Json::object();
  json["v"] = 1;
  json["file"] = record.file;
  json["trash"] = record.trash ? Json(*record.trash) : Json(nullptr);
  json["bytes"] = record.bytes;
  json["ms"] = record.ms;
  if (record.moving) json["moving"] = true;
  return compactJson(json);
}

std::optional<FreedFileRecord> readFreedFile(std::string_view text) {
  auto json = objectOf(text);
  if (!json) return std::nullopt;
  FreedFileRecord record;
  if (!readText(*json, "file", record.file) || !readOptionalText(*json, "trash", record.trash) ||
      !readInt(*json, "bytes", record.bytes) || !readMoving(*json, record.moving))
    return std::nullopt;
  // The result is ignored on purpose of the format: a record without a usable ms is still
  // accepted, with ms at 0.
  readInt(*json, "ms", record.ms);
  return record;
}

std::string verifiedJson(const VerifiedRecord& record) {
  Json json = Json::object();
  json["v"] = 1;
  json["etag"] = record.etag ? Json(*record.etag) : Json(nullptr);
  json["size"] = record.size;
  json["hash"] = record.hash;
  json["ms"] = record.ms;
  return compactJson(json);
}

std::optional<VerifiedRecord> readVerified(std::string_view text) {
  auto json = objectOf(text);
  if (!json) return std::nullopt;
  VerifiedRecord record;
  // Here ms is required like size and hash, while etag may be null or absent.
  if (!readOptionalText(*json, "etag", record.etag) || !readInt(*json, "size", record.size) ||
      !readText(*json, "hash", record.hash) || !readInt(*json, "ms", record.ms))
    return std::nullopt;
  return record;
}

std::string freedAssetJson(const FreedAssetRecord& record) {
  Json json = Json::object();
  json["v"] = 1;
  json["file"] = record.file;
  json["bytes"] = record.bytes;
  json["ms"] = record.ms;
  // Left out until it is known; the reader turns the absent key back into none.
  if (record.state) json["state"] = *record.state;
  if (record.moving) json["moving"] = true;
  return compactJson(json);
}

std::optional<FreedAssetRecord> readFreedAsset(std::string_view text) {
  auto json = objectOf(text);
  if (!json) return std::nullopt;
  FreedAssetRecord record;
  if (!readText(*json, "file", record.file) || !readInt(*json, "bytes", record.bytes) ||
      !readOptionalText(*json, "state", record.state) || !readMoving(*json, record.moving))
    return std::nullopt;
  readInt(*json, "ms", record.ms);
  return record;
}

std::map<std::string, std::string> pairsFromJson(std::string_view text) {
  // The list may be far larger than a record, 1,073,741,824 against 65,536, but one level less
  // deep.
  auto json = parseJson(text, JsonLimits{size_t{1} << 30, 3});
  if (!json) throw PairsFormatError("not JSON");
  if (!json->is_array()) throw PairsFormatError("not a list");
  std::map<std::string, std::string> pairs;
  for (const auto& pair : *json) {
    // The size is checked before the elements are indexed, so a short list is reported rather than
    // read past its end.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      throw PairsFormatError("not a pair of texts");
    // Overwriting makes the later pair win: ["a","1"] followed by ["a","2"] leaves a mapped to 2.
    pairs.insert_or_assign(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return pairs;
}

}  // namespace ombrel::cleanup
