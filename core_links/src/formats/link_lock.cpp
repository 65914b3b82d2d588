#include "core_links/src/formats/link_lock.h"

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/kdf_params.h"
#include "core_links/src/formats/json_fields.h"

namespace ombrel::links {

std::optional<LinkLock> LinkLock::fromText(std::string_view text) {
  auto json = parseJson(text, JsonLimits{.maxBytes = 4096, .maxDepth = 4});
  if (!json || !json->is_object()) return std::nullopt;
  auto v = integerField(*json, "v");
  auto ops = integerField(*json, "ops");
  auto mem = integerField(*json, "mem");
  if (v != 1 || stringField(*json, "alg") != crypto::kArgon2id13 || !ops || !mem) return std::nullopt;
  // A lock from the bucket chooses the derivation's cost: only what libsodium runs, and no more memory
  // than the passphrase derivation of a library may ask.
  if (!crypto::kdfParamsInRange(crypto::KdfParams{crypto::kArgon2id13, *ops, *mem})) return std::nullopt;
  LinkLock lock;
  lock.ops = *ops;
  lock.mem = *mem;
  try {
    lock.key = crypto::Wrapped::fromJson(*json);
  } catch (const crypto::CryptoFailure&) {
    return std::nullopt;
  }
  if (lock.key.n.size() != 24 || lock.key.c.size() != 48) return std::nullopt;
  return lock;
}

std::string LinkLock::toText() const {
  Json json = Json::object();
  json["v"] = 1;
  json["alg"] = crypto::kArgon2id13;
  json["ops"] = ops;
  json["mem"] = mem;
  Json wrapped = key.toJson();
  json["n"] = wrapped["n"];
  json["c"] = wrapped["c"];
  return compactJson(json);
}

}  // namespace ombrel::links
