#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_base/src/bytes.h"
#include "core_base/src/json.h"
#include "core_crypto/src/kdf_params.h"
#include "core_crypto/src/wrapped.h"

namespace ombrel::crypto {

// The object key of the bundle in the library's home store.
inline constexpr char kKeyBundleObjectKey[] = "keys/bundle.v1";

// True for 1 to 64 ASCII letters, digits or "-".
bool isLibraryId(std::string_view text);

// The library's key bundle, version 1: what turns a passphrase or recovery phrase into the master key.
class KeyBundleV1 {
 public:
  struct Fields {
    std::string libraryId;
    int64_t createdAtMs = 0;
    KdfParams kdf;
    Bytes kdfSalt;
    Wrapped masterKeyByKek;
    Wrapped masterKeyByRecoveryKey;
    Wrapped recoveryKeyByMasterKey;
    Bytes identityPublicKey;
    Wrapped identityPrivateKeyByMasterKey;
    // The low-memory wrap: all three or none.
    std::optional<KdfParams> kdfLow;
    std::optional<Bytes> kdfSaltLow;
    std::optional<Wrapped> masterKeyByKekLow;
    int64_t generation = 0;
    bool operator==(const Fields&) const = default;
  };

  // Throws std::invalid_argument when the low-memory fields are neither all present nor all absent.
  explicit KeyBundleV1(Fields fields);

  static KeyBundleV1 parse(ByteView bytes);
  static KeyBundleV1 fromJson(const Json& object);
  Json toJson() const;
  // The compact UTF-8 JSON text stored under the bundle's object key.
  Bytes toBytes() const;

  bool sameIdentity(const KeyBundleV1& other) const;

  // Exactly these seven fields replaced; an absent low-memory argument leaves the new bundle without it.
  KeyBundleV1 copyWith(int64_t generation, KdfParams kdf, std::optional<KdfParams> kdfLow, Bytes kdfSalt,
                       std::optional<Bytes> kdfSaltLow, Wrapped masterKeyByKek,
                       std::optional<Wrapped> masterKeyByKekLow) const;

  static constexpr int64_t v = 1;
  const std::string& libraryId() const { return f_.libraryId; }
  int64_t createdAtMs() const { return f_.createdAtMs; }
  const KdfParams& kdf() const { return f_.kdf; }
  const Bytes& kdfSalt() const { return f_.kdfSalt; }
  const Wrapped& masterKeyByKek() const { return f_.masterKeyByKek; }
  const Wrapped& masterKeyByRecoveryKey() const { return f_.masterKeyByRecoveryKey; }
  const Wrapped& recoveryKeyByMasterKey() const { return f_.recoveryKeyByMasterKey; }
  const Bytes& identityPublicKey() const { return f_.identityPublicKey; }
  const Wrapped& identityPrivateKeyByMasterKey() const { return f_.identityPrivateKeyByMasterKey; }
  const std::optional<KdfParams>& kdfLow() const { return f_.kdfLow; }
  const std::optional<Bytes>& kdfSaltLow() const { return f_.kdfSaltLow; }
  const std::optional<Wrapped>& masterKeyByKekLow() const { return f_.masterKeyByKekLow; }
  bool hasLowMemoryWrap() const { return f_.kdfLow.has_value(); }
  int64_t generation() const { return f_.generation; }
  const Fields& fields() const { return f_; }

  bool operator==(const KeyBundleV1&) const = default;

 private:
  Fields f_;
};

}  // namespace ombrel::crypto
