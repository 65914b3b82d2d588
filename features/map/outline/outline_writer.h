#pragma once

#include <cstdint>
#include <vector>

namespace ombrel {

// The world outline's number codes, for the asset generator and test fixtures.
inline void appendOutlineVarint(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 128) {
    out.push_back(static_cast<uint8_t>((value & 127) | 128));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

inline void appendOutlineZigzag(std::vector<uint8_t>& out, int64_t value) {
  appendOutlineVarint(out,
                      value >= 0 ? static_cast<uint64_t>(value) * 2 : static_cast<uint64_t>(-value) * 2 - 1);
}

}  // namespace ombrel
