/*
 * Turns a home marker into sealed bytes and back, and reads it from a store. Writing goes from
 * struct to JSON to sealed message; reading runs the same steps backwards and gives no marker when
 * the message does not open or its JSON is unfit. Both directions pass the object key to the
 * crypto, so they must keep using the same one.
 */
#include "core/home_marker/home_marker.h"

#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel {

Json HomeMarker::toJson() const {
  Json json = Json::object();
  json["v"] = 1;
  json["homeId"] = homeId;
  json["gen"] = gen;
  if (target) json["target"] = target->toJson();
  if (movedMs) json["movedMs"] = *movedMs;
  return json;
}

HomeMarker HomeMarker::fromJson(const Json& json) {
  auto homeId = jsonText(json, "homeId");
  auto gen = json.find("gen");
  if (!homeId || homeId->empty() || gen == json.end() || !gen->is_number_integer())
    throw storage::FormatError("home marker");
  HomeMarker marker{*homeId, gen->get<int64_t>(), std::nullopt, std::nullopt};
  // The optional fields are lenient: a target that is not an object, or a movedMs such as 12.5,
  // counts as absent and the marker still reads.
  auto target = json.find("target");
  if (target != json.end() && target->is_object()) marker.target = storage::StoreRecord::fromJson(*target);
  auto moved = json.find("movedMs");
  if (moved != json.end() && moved->is_number_integer()) marker.movedMs = moved->get<int64_t>();
  return marker;
}

std::string HomeMarker::toString() const {
  return "HomeMarker(" + homeId + ", gen " + std::to_string(gen) + (target ? ", points away" : "") + ")";
}

Bytes writeHomeMarker(const sync::SyncCrypto& crypto, const HomeMarker& marker) {
  std::string text = compactJson(marker.toJson());
  return crypto.sealMessage(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                            kHomeMarkerKey);
}

std::optional<HomeMarker> openHomeMarker(const sync::SyncCrypto& crypto, ByteView stored) {
  Bytes plain;
  try {
    plain = crypto.openMessage(stored, kHomeMarkerKey);
  } catch (const crypto::CryptoFailure&) {
    return std::nullopt;
  }
  auto json = parseJson(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
  if (!json || !json->is_object()) return std::nullopt;
  try {
    return HomeMarker::fromJson(*json);
  } catch (const storage::FormatError&) {
    return std::nullopt;
  }
}

HomeMarkerCopy readHomeMarker(storage::ObjectStore& store, const sync::SyncCrypto& crypto) {
  storage::ObjectData object;
  try {
    object = store.getObject(kHomeMarkerKey);
  } catch (const storage::ObjectNotFound&) {
    return HomeMarkerCopy{};
  }
  // An object that is there but unreadable still gives exists as true with its etag, unlike a
  // missing one, so a caller can tell the two apart.
  return HomeMarkerCopy{openHomeMarker(crypto, object.bytes), object.info.etag, true};
}

}  // namespace ombrel
