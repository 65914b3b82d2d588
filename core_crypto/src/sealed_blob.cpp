#include "core_crypto/src/sealed_blob.h"

#include <sodium.h>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/sodium.h"

namespace ombrel::crypto {

namespace {
constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(1 + kNonce + kTag == kSealedBlobMinLength);
}  // namespace

Bytes sealBlob(ByteView plain, const GuardedKey& key, std::string_view context) {
  ensureSodium();
  if (key.length() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES)
    throw CryptoFailure("blob seal received a malformed key");
  Bytes blob(1 + kNonce + plain.size() + kTag);
  blob[0] = kSealedBlobVersion;
  randombytes_buf(blob.data() + 1, kNonce);
  ByteView ad = asBytes(context);
  unsigned long long written = 0;
  int rc = key.withBytes([&](ByteView k) {
    return crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + 1 + kNonce, &written, plain.data(),
                                                      plain.size(), ad.data(), ad.size(), nullptr,
                                                      blob.data() + 1, k.data());
  });
  if (rc != 0 || written != plain.size() + kTag) throw CryptoFailure("blob seal failed");
  return blob;
}

Bytes openBlob(ByteView blob, const GuardedKey& key, std::string_view context) {
  return key.withBytes([&](ByteView k) { return openBlob(blob, k, context); });
}

Bytes openBlob(ByteView blob, ByteView key, std::string_view context) {
  ensureSodium();
  if (blob.size() < kSealedBlobMinLength) throw CryptoFailure("sealed blob is too short");
  if (blob[0] != kSealedBlobVersion) throw CryptoFailure("unsupported blob version");
  if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES)
    throw CryptoFailure("blob open received a malformed key");
  ByteView cipher = blob.subspan(1 + kNonce);
  Bytes plain(cipher.size() - kTag);
  ByteView ad = asBytes(context);
  unsigned long long written = 0;
  int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &written, nullptr, cipher.data(),
                                                      cipher.size(), ad.data(), ad.size(), blob.data() + 1,
                                                      key.data());
  if (rc != 0) throw CryptoFailure("sealed blob failed authentication");
  return plain;
}

}  // namespace ombrel::crypto
