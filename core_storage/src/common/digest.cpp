/*
 * Computes digests through OpenSSL, in one call for data held in memory or step by step through a
 * context for data in pieces. Results are raw bytes; the Hex variants pass them through toHex.
 */
#include "core_storage/src/common/digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace ombrel::storage {

namespace {

Bytes digest(const EVP_MD* md, ByteView data) {
  // OpenSSL writes the digest into a buffer big enough for its largest one and reports the real
  // length, to which the buffer is then cut: 32 bytes for SHA-256, 16 for MD5.
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr) != 1) {
    throw std::runtime_error("digest failed");
  }
  out.resize(length);
  return out;
}

}  // namespace

Bytes sha256(ByteView data) {
  return digest(EVP_sha256(), data);
}

Bytes md5(ByteView data) {
  return digest(EVP_md5(), data);
}

Bytes hmacSha256(ByteView key, ByteView data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  static const uint8_t kEmpty = 0;
  // An empty view may hold a null pointer, which OpenSSL's HMAC functions can take as "no key
  // given" instead of a key of length zero.
  if (!HMAC(EVP_sha256(), key.empty() ? &kEmpty : key.data(), static_cast<int>(key.size()), data.data(),
            data.size(), out.data(), &length)) {
    throw std::runtime_error("hmac failed");
  }
  out.resize(length);
  return out;
}

std::string sha256Hex(ByteView data) {
  return toHex(sha256(data));
}

std::string md5Hex(ByteView data) {
  return toHex(md5(data));
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("digest failed");
  }
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

void Sha256::update(ByteView data) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data.data(), data.size());
}

// Finalizing ends the context's calculation, so call this once, after the last update().
Bytes Sha256::finish() {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), out.data(), &length);
  out.resize(length);
  return out;
}

}  // namespace ombrel::storage
