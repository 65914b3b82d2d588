/*
 * Declares digest helpers that return raw bytes or hex text, plus an incremental hasher used as
 * update() calls followed by one finish().
 */
#pragma once

#include <string>

#include "core_base/src/bytes.h"

namespace ombrel::storage {

Bytes sha256(ByteView data);
Bytes md5(ByteView data);
Bytes hmacSha256(ByteView key, ByteView data);
std::string sha256Hex(ByteView data);
std::string md5Hex(ByteView data);

// Incremental SHA-256 for bodies that arrive in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(ByteView data);
  Bytes finish();

 private:
  // Holds an OpenSSL EVP_MD_CTX, untyped so that includers need no OpenSSL headers.
  void* context_;
};

}  // namespace ombrel::storage
