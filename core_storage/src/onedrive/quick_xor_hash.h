#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core_base/src/bytes.h"

namespace ombrel::storage {

// The 160-bit XOR-and-shift content hash OneDrive reports for every file ("quickXorHash"), fed
// in order in pieces of any size.
class QuickXorHash {
 public:
  void update(ByteView bytes);
  // The 20 bytes of the hash of everything fed so far.
  Bytes digest() const;
  // The digest in standard base64, as OneDrive writes it.
  std::string base64() const;
  int64_t length() const { return length_; }

 private:
  std::array<uint8_t, 20> cells_{};
  int64_t length_ = 0;
  int bit_ = 0;  // where the next byte starts, modulo 160
};

}  // namespace ombrel::storage
