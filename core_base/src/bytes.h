/*
 * Converts between text and bytes, and stores 32-bit values low byte first whatever the machine's
 * own byte order.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// The view borrows the text's memory, so that memory must outlive it; toBytes makes a copy.
inline ByteView asBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
inline Bytes toBytes(std::string_view text) {
  ByteView view = asBytes(text);
  return {view.begin(), view.end()};
}
inline std::string toString(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Bytes concatBytes(std::initializer_list<ByteView> parts);

// Lower-case hexadecimal.
std::string toHex(ByteView bytes);
// Takes digits of either case; nullopt for an odd length or any other character.
std::optional<Bytes> fromHex(std::string_view hex);

// `out` needs room for four bytes: 0x01020304 is stored as 04 03 02 01.
inline void putUint32Le(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value >> 16);
  out[3] = static_cast<uint8_t>(value >> 24);
}
inline uint32_t readUint32Le(const uint8_t* in) {
  // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never shifts
  // into an int's sign bit.
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

}  // namespace ombrel
