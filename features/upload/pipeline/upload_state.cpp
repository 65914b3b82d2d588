/*
 * Keeps a queue row's upload progress as compact JSON in the library's kv store and rebuilds it
 * from there. Loading goes through parse, which takes the outer object field by field and falls
 * back to the default where one is absent or of the wrong type. The nested binding is stricter: if
 * a required part is wrong, the whole binding is dropped and the rest of the state stays. The
 * short keys are the stored format, so the writing and reading sides have to change together.
 */
#include "features/upload/pipeline/upload_state.h"

#include "core_base/src/base64.h"
#include "core_crypto/src/chunked_file.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/upload_tables.h"

namespace ombrel {
namespace {

// Does not convert: 12.0 and "12" both read as absent.
std::optional<int64_t> intOf(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int64_t>();
}

// Only a literal true counts, so 1 or "true" reads as a step not yet done.
bool isTrue(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

// Changes a copy and sets the three upload fields together, because toJson writes them as one
// group.
UploadBinding UploadBinding::withUpload(const std::string& id, int64_t nowMs) const {
  UploadBinding out = *this;
  out.partSize = sync::db::kUploadPartBytes;
  out.uploadId = id;
  out.recordedAtMs = nowMs;
  return out;
}

Json UploadBinding::toJson() const {
  Json out = Json::object();
  out["v"] = 1;
  out["hd"] = base64Encode(header);
  out["es"] = encryptedSize;
  out["sz"] = sourceSize;
  if (sourceModifiedMs) out["mt"] = *sourceModifiedMs;
  out["h"] = contentHash;
  // Without an upload id the part size and time are left out, so a binding that has only those
  // does not compare equal after a round trip.
  if (uploadId) {
    out["ps"] = partSize.value_or(sync::db::kUploadPartBytes);
    out["u"] = *uploadId;
    out["at"] = recordedAtMs.value_or(0);
  }
  return out;
}

std::optional<UploadBinding> UploadBinding::fromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  auto v = intOf(json, "v");
  auto es = intOf(json, "es");
  auto sz = intOf(json, "sz");
  auto hd = json.find("hd");
  auto h = json.find("h");
  // Any version other than 1 is refused, as is a binding without its sizes, header or hash.
  if (!v || *v != 1 || !es || !sz || hd == json.end() || !hd->is_string() || h == json.end() ||
      !h->is_string())
    return std::nullopt;
  auto header = base64Decode(hd->get<std::string>());
  // Valid base64 is not enough: the decoded header must have exactly the chunked format's header
  // length.
  if (!header || header->size() != crypto::kChunkedHeaderLength) return std::nullopt;
  UploadBinding out;
  out.header = std::move(*header);
  out.encryptedSize = *es;
  out.sourceSize = *sz;
  out.sourceModifiedMs = intOf(json, "mt");
  out.contentHash = h->get<std::string>();
  out.partSize = intOf(json, "ps");
  // An empty id counts as no upload, while the part size and time are still read.
  if (auto u = json.find("u"); u != json.end() && u->is_string() && !u->get<std::string>().empty())
    out.uploadId = u->get<std::string>();
  out.recordedAtMs = intOf(json, "at");
  return out;
}

Json UploadState::toJson() const {
  Json out = Json::object();
  // An absent hash, file id or key is written as null, while an absent stored size or binding gets
  // no key at all; parse reads both forms as absent.
  out["h"] = contentHash ? Json(*contentHash) : Json(nullptr);
  out["x"] = explicitUpload;
  out["f"] = fileId ? Json(*fileId) : Json(nullptr);
  out["k"] = wrappedKey ? *wrappedKey : Json(nullptr);
  out["o"] = originalStored;
  out["t"] = thumbnailsStored;
  out["m"] = metadataStored;
  if (storedSize) out["s"] = *storedSize;
  if (binding) out["r"] = binding->toJson();
  return out;
}

UploadState UploadState::parse(const std::optional<std::string>& text) {
  UploadState state;
  if (!text) return state;
  auto json = parseJson(*text);
  if (!json || !json->is_object()) return state;
  if (auto h = json->find("h"); h != json->end() && h->is_string()) state.contentHash = h->get<std::string>();
  if (auto f = json->find("f"); f != json->end() && f->is_string()) state.fileId = f->get<std::string>();
  if (auto k = json->find("k"); k != json->end() && k->is_object()) state.wrappedKey = *k;
  state.explicitUpload = isTrue(*json, "x");
  state.originalStored = isTrue(*json, "o");
  state.thumbnailsStored = isTrue(*json, "t");
  state.metadataStored = isTrue(*json, "m");
  state.storedSize = intOf(*json, "s");
  if (auto r = json->find("r"); r != json->end()) state.binding = UploadBinding::fromJson(*r);
  return state;
}

UploadState UploadState::load(sync::db::LibraryDb& db, int64_t rowId) {
  return parse(sync::db::getKv(db, key(rowId)));
}

void UploadState::save(sync::db::LibraryDb& db, int64_t rowId) const {
  db.putKv(key(rowId), compactJson(toJson()));
}

}  // namespace ombrel
