/*
 * Builds a metadata patch from a copy of the current ext object, so its other keys survive; a
 * missing or non-object ext starts as an empty one.
 */
#include "core_sync/src/oplog/pairing_meta.h"

namespace ombrel::sync {

Json pairingMeta(const Json& currentMeta, const std::string& livePairId,
                 const std::optional<std::string>& role) {
  Json ext = Json::object();
  if (currentMeta.is_object())
    if (auto it = currentMeta.find("ext"); it != currentMeta.end() && it->is_object()) ext = *it;
  ext["livePairId"] = livePairId;
  if (role)
    ext["pairRole"] = *role;
  else
    ext.erase("pairRole");
  Json patch = Json::object();
  patch["ext"] = std::move(ext);
  return patch;
}

}  // namespace ombrel::sync
