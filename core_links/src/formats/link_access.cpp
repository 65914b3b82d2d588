/*
 * Reads and writes the stored record of how a bucket serves links, and hashes a bucket's identity
 * for use in setting names. Reading insists on a known mode and a text base, while other members
 * that are absent or of the wrong type keep their defaults.
 */
#include "core_links/src/formats/link_access.h"

#include <algorithm>

#include "core_links/src/formats/json_fields.h"
#include "core_storage/src/common/digest.h"

namespace ombrel::links {

std::optional<LinkAccess> LinkAccess::fromJson(const Json& map) {
  if (!map.is_object()) return std::nullopt;
  auto mode = stringField(map, "mode");
  auto base = stringField(map, "base");
  if (!mode || (*mode != "acl" && *mode != "policy") || !base) return std::nullopt;
  LinkAccess access;
  access.mode = *mode == "acl" ? LinkAccessMode::acl : LinkAccessMode::policy;
  access.base = std::move(*base);
  access.probedMs = int64Field(map, "probedMs").value_or(0);
  if (auto it = map.find("partCopy"); it != map.end() && it->is_boolean()) access.partCopy = it->get<bool>();
  if (auto it = map.find("postUpload"); it != map.end() && it->is_boolean())
    access.postUpload = it->get<bool>();
  // Clamped before the narrowing to int: -3 becomes 0, and anything above 1073741824 becomes
  // 1073741824.
  if (auto pages = integerField(map, "pages"))
    access.pages = static_cast<int>(std::clamp<int64_t>(*pages, 0, 1 << 30));
  return access;
}

std::optional<LinkAccess> LinkAccess::fromText(std::string_view text) {
  auto json = parseJson(text, JsonLimits{.maxBytes = 64 << 10, .maxDepth = 8});
  if (!json) return std::nullopt;
  return fromJson(*json);
}

Json LinkAccess::toJson() const {
  Json json = Json::object();
  json["v"] = 1;
  json["mode"] = mode == LinkAccessMode::acl ? "acl" : "policy";
  json["base"] = base;
  json["probedMs"] = probedMs;
  // An unset value is left out rather than written as false, so "unknown" and "no" stay apart
  // after a round trip.
  if (partCopy) json["partCopy"] = *partCopy;
  if (postUpload) json["postUpload"] = *postUpload;
  if (pages > 0) json["pages"] = pages;
  return json;
}

LinkAccess LinkAccess::withPages(int n) const {
  LinkAccess copy = *this;
  copy.pages = n;
  return copy;
}

std::string bucketHash(std::string_view bucketId) {
  return storage::sha256Hex(asBytes(bucketId));
}

}  // namespace ombrel::links
