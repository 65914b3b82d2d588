/*
 * Seals and opens blobs with XChaCha20-Poly1305, laid out as a version byte, the nonce, then the
 * ciphertext with its tag. The context is authenticated but not stored in the blob, so opening
 * needs the same context as well as the same key. Each way of opening ends in openInto, which
 * checks the blob before slicing it and writes the plain bytes at an offset in a buffer.
 */
#include "core_crypto/src/sealed_blob.h"

#include <sodium.h>

#include <stdexcept>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/sodium.h"

namespace ombrel::crypto {

namespace {
constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// Ties the minimum length to the layout: 1 + 24 + 16 = 41 bytes, the size of a sealed empty blob.
static_assert(1 + kNonce + kTag == kSealedBlobMinLength);
}  // namespace

Bytes sealBlob(ByteView plain, const GuardedKey& key, std::string_view context) {
  ensureSodium();
  if (key.length() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES)
    throw CryptoFailure("blob seal received a malformed key");
  Bytes blob(1 + kNonce + plain.size() + kTag);
  blob[0] = kSealedBlobVersion;
  // A new random nonce for each blob, since repeating one under the same key would break the
  // cipher's protection.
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

namespace {

void openInto(ByteView blob, ByteView key, std::string_view context, Bytes& out, size_t offset) {
  ensureSodium();
  // Must come before the slicing and the size arithmetic below, which would otherwise go below
  // zero and wrap.
  if (blob.size() < kSealedBlobMinLength) throw CryptoFailure("sealed blob is too short");
  if (blob[0] != kSealedBlobVersion) throw CryptoFailure("unsupported blob version");
  if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES)
    throw CryptoFailure("blob open received a malformed key");
  if (offset > out.size()) throw std::out_of_range("blob open: offset past the buffer");
  ByteView cipher = blob.subspan(1 + kNonce);
  // Drops whatever `out` held past the offset: a 10-byte buffer with offset 4 and a 141-byte blob
  // becomes 104 bytes. Resizing may move the buffer, so `blob` must not point into `out`.
  out.resize(offset + cipher.size() - kTag);
  ByteView ad = asBytes(context);
  unsigned long long written = 0;
  int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(out.data() + offset, &written, nullptr, cipher.data(),
                                                      cipher.size(), ad.data(), ad.size(), blob.data() + 1,
                                                      key.data());
  if (rc != 0) {
    // Cuts the buffer back to the bytes before the offset, so no output of a failed open is left
    // in it.
    out.resize(offset);
    throw CryptoFailure("sealed blob failed authentication");
  }
}

}  // namespace

Bytes openBlob(ByteView blob, ByteView key, std::string_view context) {
  Bytes plain;
  openInto(blob, key, context, plain, 0);
  return plain;
}

void openBlobInto(ByteView blob, const GuardedKey& key, std::string_view context, Bytes& out, size_t offset) {
  key.withBytes([&](ByteView k) { openInto(blob, k, context, out, offset); });
}

}  // namespace ombrel::crypto
