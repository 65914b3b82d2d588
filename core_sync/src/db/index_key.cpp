/*
 * Turns a key given as hexadecimal text or raw bytes into an SQLCipher raw-key literal in
 * libsodium's guarded memory. fromBytes converts to hexadecimal and goes through fromHex, so the
 * literal is built in one place.
 */
#include "core_sync/src/db/index_key.h"

#include <sodium.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace ombrel::sync::db {

namespace {

constexpr size_t kBufferSize = IndexKey::kLiteralSize + 1;

void ensureSodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

IndexKey::IndexKey() {
  ensureSodium();
  buffer_ = static_cast<char*>(sodium_malloc(kBufferSize));
  if (buffer_ == nullptr) throw std::bad_alloc();
  std::memset(buffer_, 0, kBufferSize);
}

IndexKey::~IndexKey() {
  sodium_free(buffer_);  // wipes before freeing
}

std::shared_ptr<const IndexKey> IndexKey::fromHex(std::string_view hex) {
  bool valid = hex.size() == 64;
  for (char c : hex)
    valid = valid && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  if (!valid) throw std::invalid_argument(kMalformedKey);
  std::shared_ptr<IndexKey> key(new IndexKey());
  char* literal = key->buffer_;
  literal[0] = 'x';
  literal[1] = '\'';
  std::memcpy(literal + 2, hex.data(), 64);
  // The literal takes 2 + 64 + 1 = 67 characters; the byte after it keeps the zero from the
  // constructor as the closing NUL.
  literal[66] = '\'';
  return key;
}

std::shared_ptr<const IndexKey> IndexKey::fromBytes(ByteView raw) {
  if (raw.size() != 32) throw std::invalid_argument(kMalformedKey);
  ensureSodium();
  // These digits are as secret as the key, so they get guarded memory too and are freed on both
  // ways out.
  char* hex = static_cast<char*>(sodium_malloc(65));
  if (hex == nullptr) throw std::bad_alloc();
  sodium_bin2hex(hex, 65, raw.data(), raw.size());
  try {
    auto key = fromHex(std::string_view(hex, 64));
    sodium_free(hex);
    return key;
  } catch (...) {
    sodium_free(hex);
    throw;
  }
}

}  // namespace ombrel::sync::db
