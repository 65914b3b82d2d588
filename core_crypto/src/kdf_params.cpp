/*
 * Converts the passphrase derivation parameters to and from JSON, supplies two presets and checks
 * limits. Reading rejects out-of-range numbers but accepts any algorithm name, so
 * checkKdfAlgorithm has to run separately before derivation.
 */
#include "core_crypto/src/kdf_params.h"

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/field_readers.h"

namespace ombrel::crypto {

KdfParams KdfParams::fromJson(const Json& object) {
  KdfParams params;
  params.alg = requireText(object, "alg");
  params.opsLimit = requireInteger(object, "opsLimit");
  params.memLimit = requireInteger(object, "memLimit");
  if (!kdfParamsInRange(params)) throw CryptoFailure("key derivation parameters out of range");
  return params;
}

Json KdfParams::toJson() const {
  Json out = Json::object();
  out["alg"] = alg;
  out["opsLimit"] = opsLimit;
  out["memLimit"] = memLimit;
  return out;
}

std::string KdfParams::toString() const {
  // The shift drops any part of a MiB: 268435456 prints as 256, and the minimum of 8192 bytes
  // prints as 0.
  return "KdfParams(" + alg + ", ops " + std::to_string(opsLimit) + ", mem " +
         std::to_string(memLimit >> 20) + " MiB)";
}

KdfParams primaryKdfParams() {
  return KdfParams{kArgon2id13, 3, 268435456};
}
KdfParams lowMemoryKdfParams() {
  // A quarter of the primary memory (64 MiB instead of 256), with one more pass.
  return KdfParams{kArgon2id13, 4, 67108864};
}

// Both ends of each range are allowed.
bool kdfParamsInRange(const KdfParams& params) {
  return params.opsLimit >= kMinOpsLimit && params.opsLimit <= kMaxOpsLimit &&
         params.memLimit >= kMinMemLimit && params.memLimit <= kMaxMemLimit;
}

void checkKdfAlgorithm(const KdfParams& params) {
  if (params.alg != kArgon2id13) throw CryptoFailure("unsupported key derivation algorithm");
}

}  // namespace ombrel::crypto
