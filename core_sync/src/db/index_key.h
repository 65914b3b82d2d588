#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "core_base/src/bytes.h"

namespace ombrel::sync::db {

// The 32-byte key of an index, held as 64 lowercase hexadecimal characters in libsodium's guarded memory
// and wiped when the key is dropped. No copy of it is ever logged or kept in a std::string.
class IndexKey {
 public:
  // Throws std::invalid_argument "index key must be 32 bytes of lowercase hex" on a malformed key.
  static std::shared_ptr<const IndexKey> fromHex(std::string_view hex);
  static std::shared_ptr<const IndexKey> fromBytes(ByteView raw);

  ~IndexKey();
  IndexKey(const IndexKey&) = delete;
  IndexKey& operator=(const IndexKey&) = delete;

  // The raw-key blob literal x'...' (67 characters), valid while the key lives.
  std::string_view literal() const { return {buffer_, kLiteralSize}; }

  static constexpr size_t kLiteralSize = 67;

 private:
  IndexKey();
  char* buffer_;  // the literal and a NUL
};

inline constexpr const char* kMalformedKey = "index key must be 32 bytes of lowercase hex";

}  // namespace ombrel::sync::db
