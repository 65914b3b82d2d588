/*
 * Folds bytes into a 20-byte XOR ring and mixes in the total length only when a digest is taken,
 * so a digest can be read midway and feeding can go on.
 */
#include "core_storage/src/onedrive/quick_xor_hash.h"

#include "core_base/src/base64.h"

namespace ombrel::storage {

void QuickXorHash::update(ByteView bytes) {
  int bit = bit_;
  for (uint8_t b : bytes) {
    // Each byte lands 11 bits after the previous one in a 160-bit ring.
    unsigned v = static_cast<unsigned>(b) << (bit % 8);
    size_t cell = static_cast<size_t>(bit / 8);
    cells_[cell] ^= static_cast<uint8_t>(v & 0xFF);
    // The shift of up to 7 bits spills into the next cell, and cell 19 spills into cell 0.
    cells_[(cell + 1) % cells_.size()] ^= static_cast<uint8_t>(v >> 8);
    bit += 11;
    if (bit >= 160) bit -= 160;
  }
  bit_ = bit;
  length_ += static_cast<int64_t>(bytes.size());
}

Bytes QuickXorHash::digest() const {
  Bytes out(cells_.begin(), cells_.end());
  auto length = static_cast<uint64_t>(length_);
  for (size_t i = 0; i < 8; ++i)
    out[12 + i] ^= static_cast<uint8_t>(length >> (8 * i));
  return out;
}

std::string QuickXorHash::base64() const {
  return base64Encode(digest());
}

}  // namespace ombrel::storage
