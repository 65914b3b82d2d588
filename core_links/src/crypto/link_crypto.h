#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_crypto/src/guarded_key.h"
#include "core_crypto/src/kdf_params.h"
#include "core_crypto/src/kdf_runner.h"
#include "core_crypto/src/wrapped.h"
#include "core_links/src/formats/link_state.h"

namespace ombrel::links {

// Derivation cost of a link password: paid once per password change on the device, and by every visitor.
crypto::KdfParams linkPasswordParams();

// The cryptography particular to shared links: sealed manifests, file keys wrapped under the link key,
// names of the published copies and the link key locked under a password. Every call blocks; key bytes
// are held in guarded memory for one call only and disposed on every path. Failures are the crypto
// layer's CryptoFailure.
class LinkCrypto {
 public:
  // Password keys are derived by `kdf`, which must outlive this object.
  explicit LinkCrypto(const crypto::KdfRunner& kdf);

  template <typename Body>
  static auto withKey(ByteView keyBytes, Body&& body)
      -> std::invoke_result_t<Body, const crypto::GuardedKey&> {
    crypto::GuardedKey key = crypto::GuardedKey::fromBytes(keyBytes);
    return body(static_cast<const crypto::GuardedKey&>(key));
  }

  // "links/<id>/manifest": what the sealed manifest is bound to.
  static std::string manifestContext(std::string_view linkId);

  Bytes sealManifest(std::string_view jsonText, ByteView linkKey, std::string_view linkId) const;
  // Fails when the bytes were not sealed under this key for this link.
  std::string openManifest(ByteView sealed, ByteView linkKey, std::string_view linkId) const;

  crypto::Wrapped wrapFileKey(ByteView linkKey, const crypto::GuardedKey& fileKey) const;
  // Many file keys under one guarded copy of the link key, unlocked once for them all: `body` gets a
  // function that wraps one file key.
  template <typename Body>
  static auto withKeyWrapper(ByteView linkKey, Body&& body) {
    return withKey(linkKey, [&](const crypto::GuardedKey& key) {
      crypto::GuardedKey::ReadScope scope(key);
      return body([&](const crypto::GuardedKey& fileKey) { return crypto::wrapKey(fileKey, key); });
    });
  }
  // The file keys moved from one link key to another, in the same order.
  std::vector<crypto::Wrapped> rewrapFileKeys(const std::vector<crypto::Wrapped>& wrapped,
                                              ByteView oldLinkKey, ByteView newLinkKey) const;

  // 32 hexadecimal characters: the keyed BLAKE2b of "<file id>/<slot object name>" under the name key.
  std::string slotName(ByteView nameKey, std::string_view fileId, LinkSlot slot) const;
  std::vector<std::string> slotNames(ByteView nameKey,
                                     const std::vector<std::pair<std::string, LinkSlot>>& pairs) const;

  // Argon2id of the password with the link's 16-byte salt; the caller disposes the key.
  crypto::GuardedKey passwordKey(std::string_view password, ByteView salt) const;
  // The lock object's bytes: the link key wrapped under the password key.
  Bytes lockKey(ByteView linkKey, std::string_view password, ByteView salt) const;
  // The link key a lock object holds, as a visitor's page finds it; a wrong password fails. A lock that
  // does not read fails with storage::FormatError "link lock".
  crypto::GuardedKey unlockKey(ByteView lock, std::string_view password, ByteView salt) const;

 private:
  const crypto::KdfRunner& kdf_;
};

}  // namespace ombrel::links
