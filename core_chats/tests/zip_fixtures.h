/*
 * Builds zip archives in memory, field by field, so tests can forge values that ordinary zip tools
 * would not write. buildZip appends local headers and data to one string and central records to
 * another, then joins them and adds the end records. zip64Tail makes only the closing records, and
 * writeBytes puts the result on disk. The put functions build on each other and write the least
 * significant byte first, as zip requires.
 */
#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::chats::zip_test {

inline void put16(std::string& out, uint32_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char((v >> 8) & 0xFF));
}
// Low half first: 0x04034b50 comes out as 50 4B 03 04, the bytes "PK\3\4".
inline void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
inline void put64(std::string& out, uint64_t v) {
  put32(out, uint32_t(v));
  put32(out, uint32_t(v >> 32));
}

inline std::string rawDeflate(const std::string& data) {
  z_stream z{};
  // Negative window bits give raw deflate data without the zlib header and trailer, which is the
  // form zip entries hold.
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound covers the worst case, so the single Z_FINISH call below can complete; the unused
  // tail is cut off afterwards.
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

inline uint32_t crcOf(const std::string& data) {
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

// One entry of a hand-made zip; the overrides forge its central record.
struct Piece {
  // Tests set these members with designated initializers, which must follow the declaration order,
  // so reordering them breaks those tests.
  std::string name;
  std::string data;
  // Only 8 compresses the data; any other number is written to the headers while the data is
  // stored unchanged.
  int method = 0;
  uint16_t flags = 0;
  // An unset override means the true value, computed from the data or the layout.
  std::optional<uint32_t> crc;
  std::optional<uint32_t> size;
  std::optional<uint32_t> compressedSize;
  std::optional<uint32_t> offset;
  std::string extra;  // central extra field
};

// A zip as plain writers make it; `zip64` writes the Zip64 end record and locator with 0xFFFF counts.
inline std::string buildZip(const std::vector<Piece>& pieces, const std::string& comment = "",
                            bool zip64 = false) {
  std::string out, central;
  for (const auto& p : pieces) {
    std::string stored = p.method == 8 ? rawDeflate(p.data) : p.data;
    // Taken before the header is appended, so it is where this entry's local header starts.
    uint32_t offset = uint32_t(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, p.flags);
    put16(out, uint16_t(p.method));
    put32(out, 0);
    // The local header gets the true checksum and sizes even when the piece overrides them, so a
    // forged value is found only in the central record.
    put32(out, crcOf(p.data));
    put32(out, uint32_t(stored.size()));
    put32(out, uint32_t(p.data.size()));
    put16(out, uint16_t(p.name.size()));
    put16(out, 0);
    out += p.name;
    out += stored;
    put32(central, 0x02014b50);
    put16(central, 20);
    put16(central, 20);
    put16(central, p.flags);
    put16(central, uint16_t(p.method));
    put32(central, 0);
    put32(central, p.crc.value_or(crcOf(p.data)));
    put32(central, p.compressedSize.value_or(uint32_t(stored.size())));
    put32(central, p.size.value_or(uint32_t(p.data.size())));
    put16(central, uint16_t(p.name.size()));
    put16(central, uint16_t(p.extra.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, p.offset.value_or(offset));
    central += p.name;
    central += p.extra;
  }
  uint64_t dirOffset = out.size();
  out += central;
  if (zip64) {
    uint64_t recordOffset = out.size();
    put32(out, 0x06064b50);
    // The record's length without its signature and this field: 56 - 12 = 44.
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, pieces.size());
    put64(out, pieces.size());
    put64(out, central.size());
    put64(out, dirOffset);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, recordOffset);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // All-ones values tell a reader to take the number from the Zip64 record.
  put16(out, zip64 ? 0xFFFF : uint16_t(pieces.size()));
  put16(out, zip64 ? 0xFFFF : uint16_t(pieces.size()));
  put32(out, zip64 ? 0xFFFFFFFF : uint32_t(central.size()));
  put32(out, zip64 ? 0xFFFFFFFF : uint32_t(dirOffset));
  put16(out, uint16_t(comment.size()));
  out += comment;
  return out;
}

// An end record alone, for counts and sizes that a real directory would not fit.
inline std::string zip64Tail(uint64_t count, uint64_t dirSize, uint64_t dirOffset) {
  std::string out;
  put32(out, 0x06064b50);
  put64(out, 44);
  put16(out, 45);
  put16(out, 45);
  put32(out, 0);
  put32(out, 0);
  put64(out, count);
  put64(out, count);
  put64(out, dirSize);
  put64(out, dirOffset);
  put32(out, 0x07064b50);
  put32(out, 0);
  // The Zip64 record opens the string, so its offset is 0. Text put in front of the result makes
  // this locator wrong.
  put64(out, 0);
  put32(out, 1);
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, 0xFFFF);
  put16(out, 0xFFFF);
  put32(out, 0xFFFFFFFF);
  put32(out, 0xFFFFFFFF);
  put16(out, 0);
  return out;
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // caller opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace ombrel::chats::zip_test
