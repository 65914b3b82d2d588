/*
 * Reads, checks and writes the key bundle, the JSON record that holds a library's wrapped keys.
 * Bytes pass through parse to fromJson, which checks every field before it builds the object, and
 * toJson and toBytes lead the other way. All construction ends in the one constructor, which keeps
 * the low-memory fields complete or absent, so a bundle made by parsing, by copyWith or from plain
 * Fields obeys the same rule. A bundle has no setters; copyWith returns a new one.
 */
#include "core_crypto/src/key_bundle.h"

#include <stdexcept>

#include "core_base/src/base64.h"
#include "core_base/src/utf16.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/field_readers.h"

namespace ombrel::crypto {

namespace {

// Equal to crypto_pwhash_SALTBYTES, the length newKdfSalt produces; if the two differed, a newly
// created bundle could not be read back.
constexpr size_t kSaltLength = 16;
constexpr size_t kPublicKeyLength = 32;
constexpr size_t kWrapNonceLength = 24;
constexpr size_t kWrapCipherLength = 48;

// Checks the decoded sizes here, so a truncated wrap is reported with its field name while parsing
// and not later as a failed unwrap, which unlocking would report as a wrong passphrase.
Wrapped readBundleWrap(const Json& object, std::string_view name) {
  Wrapped wrapped = Wrapped::fromJson(requireObject(object, name));
  if (wrapped.n.size() != kWrapNonceLength || wrapped.c.size() != kWrapCipherLength)
    throw CryptoFailure("field \"" + std::string(name) + "\" has the wrong length");
  return wrapped;
}

KdfParams readKdf(const Json& object, std::string_view name) {
  return KdfParams::fromJson(requireObject(object, name));
}

Bytes readSalt(const Json& object, std::string_view name) {
  return requireLength(requireBase64(object, name), kSaltLength, name);
}

}  // namespace

bool isLibraryId(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

KeyBundleV1::KeyBundleV1(Fields fields) : f_(std::move(fields)) {
  // kdfLow stands for the whole group: the two others must agree with it. hasLowMemoryWrap and
  // toJson rely on this when they test kdfLow alone and then use the others.
  bool low = f_.kdfLow.has_value();
  if (f_.kdfSaltLow.has_value() != low || f_.masterKeyByKekLow.has_value() != low)
    throw std::invalid_argument("low-memory wrap must be complete or absent");
}

KeyBundleV1 KeyBundleV1::parse(ByteView bytes) {
  std::optional<Json> json;
  // The bytes must be valid UTF-8 before the JSON parser sees them. Bad UTF-8 and bad JSON both
  // leave `json` empty and end in the same failure.
  if (isValidUtf8(toString(bytes))) json = parseJson(toString(bytes));
  if (!json) throw CryptoFailure("key bundle is not valid JSON");
  return fromJson(*json);
}

KeyBundleV1 KeyBundleV1::fromJson(const Json& object) {
  if (!object.is_object()) throw CryptoFailure("key bundle is not a JSON object");
  int64_t version = requireInteger(object, "v");
  // Checked before the other fields, so a bundle of version 2 fails with its version number and
  // not with a complaint about some field.
  if (version != 1) throw CryptoFailure("unsupported key bundle version " + std::to_string(version));
  // A field counts as present when its key exists, even with a null value. One or two of the three
  // keys fail here as a CryptoFailure, before the constructor could answer with
  // std::invalid_argument.
  bool low =
      object.contains("kdfLow") || object.contains("kdfSaltLow") || object.contains("masterKeyByKekLow");
  if (low &&
      !(object.contains("kdfLow") && object.contains("kdfSaltLow") && object.contains("masterKeyByKekLow")))
    throw CryptoFailure("low-memory wrap of the key bundle is incomplete");

  Fields f;
  f.libraryId = requireText(object, "libraryId");
  if (!isLibraryId(f.libraryId)) throw CryptoFailure("field \"libraryId\" is not a library id");
  f.createdAtMs = requireInteger(object, "createdAtMs");
  f.kdf = readKdf(object, "kdf");
  f.kdfSalt = readSalt(object, "kdfSalt");
  f.masterKeyByKek = readBundleWrap(object, "masterKeyByKek");
  f.masterKeyByRecoveryKey = readBundleWrap(object, "masterKeyByRecoveryKey");
  f.recoveryKeyByMasterKey = readBundleWrap(object, "recoveryKeyByMasterKey");
  f.identityPublicKey =
      requireLength(requireBase64(object, "identityPublicKey"), kPublicKeyLength, "identityPublicKey");
  f.identityPrivateKeyByMasterKey = readBundleWrap(object, "identityPrivateKeyByMasterKey");
  if (low) {
    f.kdfLow = readKdf(object, "kdfLow");
    f.kdfSaltLow = readSalt(object, "kdfSaltLow");
    f.masterKeyByKekLow = readBundleWrap(object, "masterKeyByKekLow");
  }
  auto generation = object.find("generation");
  // A missing or null generation keeps the default 0; a negative or non-integer one is refused.
  if (generation != object.end() && !generation->is_null()) {
    if (!isInt64(*generation) || generation->get<int64_t>() < 0)
      throw CryptoFailure("field \"generation\" is not a valid generation");
    f.generation = generation->get<int64_t>();
  }
  return KeyBundleV1(std::move(f));
}

Json KeyBundleV1::toJson() const {
  Json out = Json::object();
  out["v"] = v;
  out["libraryId"] = f_.libraryId;
  out["createdAtMs"] = f_.createdAtMs;
  out["kdf"] = f_.kdf.toJson();
  out["kdfSalt"] = base64Encode(f_.kdfSalt);
  out["masterKeyByKek"] = f_.masterKeyByKek.toJson();
  out["masterKeyByRecoveryKey"] = f_.masterKeyByRecoveryKey.toJson();
  out["recoveryKeyByMasterKey"] = f_.recoveryKeyByMasterKey.toJson();
  out["identityPublicKey"] = base64Encode(f_.identityPublicKey);
  out["identityPrivateKeyByMasterKey"] = f_.identityPrivateKeyByMasterKey.toJson();
  // The constructor's rule makes the two dereferences below valid whenever kdfLow is set.
  if (f_.kdfLow) {
    out["kdfLow"] = f_.kdfLow->toJson();
    out["kdfSaltLow"] = base64Encode(*f_.kdfSaltLow);
    out["masterKeyByKekLow"] = f_.masterKeyByKekLow->toJson();
  }
  // Zero is left out, and fromJson reads a missing generation as 0, so the value survives a round
  // trip.
  if (f_.generation > 0) out["generation"] = f_.generation;
  return out;
}

Bytes KeyBundleV1::toBytes() const {
  // The namespace is spelled out because the member toBytes hides the free function of the same
  // name.
  return ombrel::toBytes(compactJson(toJson()));
}

bool KeyBundleV1::sameIdentity(const KeyBundleV1& other) const {
  // copyWith leaves the identity key alone, so a bundle still matches its earlier self after a
  // passphrase change.
  return f_.identityPublicKey == other.f_.identityPublicKey;
}

KeyBundleV1 KeyBundleV1::copyWith(int64_t generation, KdfParams kdf, std::optional<KdfParams> kdfLow,
                                  Bytes kdfSalt, std::optional<Bytes> kdfSaltLow, Wrapped masterKeyByKek,
                                  std::optional<Wrapped> masterKeyByKekLow) const {
  // Starts from a full copy, so the library id, creation time, recovery wraps and identity fields
  // carry over. The constructor checks the low-memory arguments again and throws if only some of
  // them are given.
  Fields f = f_;
  f.generation = generation;
  f.kdf = std::move(kdf);
  f.kdfLow = std::move(kdfLow);
  f.kdfSalt = std::move(kdfSalt);
  f.kdfSaltLow = std::move(kdfSaltLow);
  f.masterKeyByKek = std::move(masterKeyByKek);
  f.masterKeyByKekLow = std::move(masterKeyByKekLow);
  return KeyBundleV1(std::move(f));
}

}  // namespace ombrel::crypto
