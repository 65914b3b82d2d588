/*
 * Seals link manifests, wraps file keys under a link key, names published copies and locks a link
 * key under a password. Raw key bytes pass through withKey, which puts them in a GuardedKey for
 * the length of the call, and the crypto layer or libsodium does the work. lockKey and unlockKey
 * are a pair: the lock text carries the derivation cost, while the salt comes from the caller both
 * times.
 */
#include "core_links/src/crypto/link_crypto.h"

#include <sodium.h>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/sodium.h"
#include "core_links/src/formats/link_lock.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::links {

namespace {

constexpr size_t kSlotNameBytes = 16;

void checkNameKey(ByteView nameKey) {
  if (nameKey.size() < crypto_generichash_KEYBYTES_MIN || nameKey.size() > crypto_generichash_KEYBYTES_MAX)
    throw crypto::CryptoFailure("slot name received a malformed key");
}

// `input` is scratch space a batch reuses, so naming many copies allocates once.
std::string slotNameWith(ByteView nameKey, std::string_view fileId, LinkSlot slot, std::string& input) {
  input.assign(fileId).push_back('/');
  input.append(slotObjectName(slot));
  uint8_t hash[kSlotNameBytes];
  // The result depends on nothing but the name key, the id and the slot, so a name can be worked
  // out again at any time; a change to this input would give published copies other names.
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const uint8_t*>(input.data()), input.size(),
                     nameKey.data(), nameKey.size());
  return toHex(ByteView(hash, sizeof hash));
}

}  // namespace

crypto::KdfParams linkPasswordParams() {
  // 3 passes over 64 MiB (67108864 bytes). lockKey writes these numbers into the lock and
  // unlockKey derives with the ones it reads there, so the two need not agree on the current
  // values.
  return crypto::KdfParams{crypto::kArgon2id13, 3, 67108864};
}

LinkCrypto::LinkCrypto(const crypto::KdfRunner& kdf) : kdf_(kdf) {
  crypto::ensureSodium();
}

std::string LinkCrypto::manifestContext(std::string_view linkId) {
  // Sealing and opening must build the same text. The id in it keeps a manifest sealed for one
  // link from opening as another's, even under the same key.
  return "links/" + std::string(linkId) + "/manifest";
}

Bytes LinkCrypto::sealManifest(std::string_view jsonText, ByteView linkKey, std::string_view linkId) const {
  return withKey(linkKey, [&](const crypto::GuardedKey& key) {
    return crypto::sealBlob(asBytes(jsonText), key, manifestContext(linkId));
  });
}

std::string LinkCrypto::openManifest(ByteView sealed, ByteView linkKey, std::string_view linkId) const {
  return withKey(linkKey, [&](const crypto::GuardedKey& key) {
    return toString(crypto::openBlob(sealed, key, manifestContext(linkId)));
  });
}

crypto::Wrapped LinkCrypto::wrapFileKey(ByteView linkKey, const crypto::GuardedKey& fileKey) const {
  return withKey(linkKey, [&](const crypto::GuardedKey& key) { return crypto::wrapKey(fileKey, key); });
}

std::vector<crypto::Wrapped> LinkCrypto::rewrapFileKeys(const std::vector<crypto::Wrapped>& wrapped,
                                                        ByteView oldLinkKey, ByteView newLinkKey) const {
  return withKey(oldLinkKey, [&](const crypto::GuardedKey& oldKey) {
    return withKey(newLinkKey, [&](const crypto::GuardedKey& newKey) {
      std::vector<crypto::Wrapped> moved;
      moved.reserve(wrapped.size());
      for (const auto& one : wrapped) {
        // Each file key stays unwrapped for one turn of the loop. If one does not unwrap, the
        // exception ends the batch and no partial list is returned.
        crypto::GuardedKey fileKey = crypto::unwrapKey(one, oldKey);
        moved.push_back(crypto::wrapKey(fileKey, newKey));
      }
      return moved;
    });
  });
}

// Gives the same name as slotNames does for the same pair, since both go through slotNameWith.
std::string LinkCrypto::slotName(ByteView nameKey, std::string_view fileId, LinkSlot slot) const {
  return withKey(nameKey, [&](const crypto::GuardedKey& key) {
    return key.withBytes([&](ByteView bytes) {
      checkNameKey(bytes);
      std::string input;
      return slotNameWith(bytes, fileId, slot, input);
    });
  });
}

std::vector<std::string> LinkCrypto::slotNames(
    ByteView nameKey, const std::vector<std::pair<std::string, LinkSlot>>& pairs) const {
  return withKey(nameKey, [&](const crypto::GuardedKey& key) {
    // One read scope for the batch: the guarded page is unlocked once, not per name.
    crypto::GuardedKey::ReadScope scope(key);
    checkNameKey(scope.view());
    std::vector<std::string> names;
    names.reserve(pairs.size());
    std::string input;
    for (const auto& [fileId, slot] : pairs)
      names.push_back(slotNameWith(scope.view(), fileId, slot, input));
    return names;
  });
}

crypto::GuardedKey LinkCrypto::passwordKey(std::string_view password, ByteView salt) const {
  auto params = linkPasswordParams();
  crypto::checkPwhashLimits(password, salt, params);
  return kdf_.derive(password, salt, params);
}

Bytes LinkCrypto::lockKey(ByteView linkKey, std::string_view password, ByteView salt) const {
  crypto::GuardedKey passKey = passwordKey(password, salt);
  LinkLock lock;
  auto params = linkPasswordParams();
  lock.ops = params.opsLimit;
  lock.mem = params.memLimit;
  // The password key wraps the link key itself, so locking under another password leaves manifests
  // and wrapped file keys as they are.
  lock.key = withKey(linkKey, [&](const crypto::GuardedKey& key) { return crypto::wrapKey(key, passKey); });
  return toBytes(lock.toText());
}

crypto::GuardedKey LinkCrypto::unlockKey(ByteView lockBytes, std::string_view password, ByteView salt) const {
  auto lock = LinkLock::fromText(toString(lockBytes));
  if (!lock) throw storage::FormatError("link lock");
  crypto::KdfParams params{crypto::kArgon2id13, lock->ops, lock->mem};
  // The cost comes from the stored text, so it has to pass the limits before it decides how much
  // time and memory the derivation takes.
  crypto::checkPwhashLimits(password, salt, params);
  crypto::GuardedKey passKey = kdf_.derive(password, salt, params);
  // A wrong password still derives a key; the mistake shows here, when the wrap does not open
  // under it.
  return crypto::unwrapKey(lock->key, passKey);
}

}  // namespace ombrel::links
