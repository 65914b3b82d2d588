/*
 * Builds small media files in memory so that tests can state their exact bytes. The integer
 * writers and cat form the base; boxes, chunks and JPEG segments wrap a finished payload and
 * derive their size from it, so nested structures are built from the inside out. TiffBuilder
 * instead collects entries first and works out offsets only in build(), whose result can go into
 * exifSegment and then jpeg.
 */
#pragma once

// Byte builders for the media tests: boxes, atoms, chunks, TIFF blocks and JPEG segments.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/bytes.h"

namespace ombrel::media::testing {

inline Bytes be16(uint32_t v) {
  return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
inline Bytes be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
inline Bytes be64(uint64_t v) {
  return concatBytes({be32(static_cast<uint32_t>(v >> 32)), be32(static_cast<uint32_t>(v))});
}
inline Bytes le16(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}
inline Bytes le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
inline Bytes text(std::string_view s) {
  return toBytes(s);
}
inline Bytes zeros(size_t n) {
  return Bytes(n, 0);
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An ISO base media box (atom) with a 32-bit size.
inline Bytes box(std::string_view type, const Bytes& payload) {
  // The size includes the 8-byte header, so an empty box says 8. That count assumes a type of
  // exactly four characters, which is not checked.
  return cat({be32(static_cast<uint32_t>(8 + payload.size())), text(type), payload});
}
inline Bytes fullBox(std::string_view type, uint8_t version, const Bytes& payload) {
  return box(type, cat({Bytes{version, 0, 0, 0}, payload}));
}
// Compatible brands are given run together, four characters each: "mif1heic" is two of them.
inline Bytes ftyp(std::string_view major, std::string_view compatible = "") {
  return box("ftyp", cat({text(major), be32(0), text(compatible)}));
}

// A RIFF chunk, padded to an even length.
inline Bytes chunk(std::string_view id, const Bytes& data) {
  // The size field leaves out the pad byte: 3 bytes of data are recorded as 3, yet the chunk takes
  // 12 bytes.
  Bytes out = cat({text(id), le32(static_cast<uint32_t>(data.size())), data});
  if (data.size() % 2) out.push_back(0);
  return out;
}
inline Bytes list(std::string_view type, const Bytes& children) {
  return chunk("LIST", cat({text(type), children}));
}

// A big-endian TIFF block with IFD0 ("Image"), the Exif IFD ("EXIF") and the GPS IFD ("GPS").
class TiffBuilder {
 public:
  TiffBuilder& ascii(const std::string& group, uint16_t tag, std::string_view value) {
    Bytes data = text(value);
    // The closing zero is part of the value and of its count, so "N" has count 2.
    data.push_back(0);
    return add(group, tag, 2, static_cast<uint32_t>(data.size()), data);
  }
  TiffBuilder& shortValue(const std::string& group, uint16_t tag, uint16_t value) {
    return add(group, tag, 3, 1, be16(value));
  }
  TiffBuilder& byteValue(const std::string& group, uint16_t tag, uint8_t value) {
    return add(group, tag, 1, 1, Bytes{value});
  }
  TiffBuilder& rationals(const std::string& group, uint16_t tag,
                         std::vector<std::pair<uint32_t, uint32_t>> values) {
    Bytes data;
    for (auto [n, d] : values)
      data = cat({data, be32(n), be32(d)});
    return add(group, tag, 5, static_cast<uint32_t>(values.size()), data);
  }
  // The data must already be big-endian and match the type and count; neither is checked. Entries
  // keep the order of the calls and a repeated tag is written twice. Groups other than the three
  // named above are stored but not written by build().
  TiffBuilder& add(const std::string& group, uint16_t tag, uint16_t type, uint32_t count, const Bytes& data) {
    entries_[group].push_back({tag, type, count, data});
    return *this;
  }

  Bytes build() const {
    // Layout: header, IFD0, Exif IFD, GPS IFD, then the data area.
    auto ifdSize = [&](const std::string& g, size_t extra) {
      auto it = entries_.find(g);
      size_t n = (it == entries_.end() ? 0 : it->second.size()) + extra;
      // An IFD is a 2-byte entry count, 12 bytes per entry and a 4-byte offset to the next;
      // `extra` makes room for the pointer entries.
      return 2 + n * 12 + 4;
    };
    bool hasExif = entries_.count("EXIF"), hasGps = entries_.count("GPS");
    size_t ifd0 = 8;
    // Offsets count from the start of the block. With one Image entry and one GPS entry but no
    // Exif, IFD0 holds two entries in 30 bytes, so exifAt and gpsAt are both 38 and dataAt is 56.
    size_t exifAt = ifd0 + ifdSize("Image", hasExif + hasGps);
    size_t gpsAt = exifAt + (hasExif ? ifdSize("EXIF", 0) : 0);
    size_t dataAt = gpsAt + (hasGps ? ifdSize("GPS", 0) : 0);
    Bytes data;
    // Each call also appends its long values to the shared `data`, so all IFDs must be made before
    // that area is joined on at the end.
    auto ifd = [&](const std::string& g, std::vector<Entry> extra) {
      std::vector<Entry> all = extra;
      if (auto it = entries_.find(g); it != entries_.end())
        all.insert(all.end(), it->second.begin(), it->second.end());
      Bytes out = be16(static_cast<uint32_t>(all.size()));
      for (const Entry& e : all) {
        Bytes value = e.data;
        // Values of up to four bytes sit in the entry itself, left-aligned: the short 1 becomes 00
        // 01 00 00. Longer ones are replaced by their offset.
        if (value.size() <= 4) {
          value.resize(4, 0);
        } else {
          uint32_t at = static_cast<uint32_t>(dataAt + data.size());
          data.insert(data.end(), e.data.begin(), e.data.end());
          // Header and IFD sizes are even, so padding here keeps each value at an even offset.
          if (data.size() % 2) data.push_back(0);
          value = be32(at);
        }
        out = cat({out, be16(e.tag), be16(e.type), be32(e.count), value});
      }
      return cat({out, be32(0)});
    };
    std::vector<Entry> pointers;
    if (hasExif) pointers.push_back({0x8769, 4, 1, be32(static_cast<uint32_t>(exifAt))});
    if (hasGps) pointers.push_back({0x8825, 4, 1, be32(static_cast<uint32_t>(gpsAt))});
    // The pieces must follow in the order used for the offsets above; the header's 8 bytes put
    // IFD0 at 8.
    Bytes out = cat({text("MM"), be16(42), be32(8), ifd("Image", pointers)});
    if (hasExif) out = cat({out, ifd("EXIF", {})});
    if (hasGps) out = cat({out, ifd("GPS", {})});
    return cat({out, data});
  }

 private:
  struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    Bytes data;
  };
  std::map<std::string, std::vector<Entry>> entries_;
};

// A JPEG segment with its length.
inline Bytes segment(uint8_t marker, const Bytes& payload) {
  // The length field holds 16 bits, so a payload may have at most 65533 bytes; beyond that be16
  // drops the high bits.
  return cat({Bytes{0xFF, marker}, be16(static_cast<uint32_t>(payload.size() + 2)), payload});
}
inline Bytes sof0(uint16_t width, uint16_t height) {
  // The frame header stores height before width, the reverse of the parameters.
  return segment(0xC0,
                 cat({Bytes{8}, be16(height), be16(width), Bytes{3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}}));
}
// A JPEG with the given segments after the start-of-image marker, then a tiny scan and the end marker.
inline Bytes jpeg(std::initializer_list<Bytes> segments) {
  Bytes out{0xFF, 0xD8};
  for (const Bytes& s : segments)
    out = cat({out, s});
  return cat({out, segment(0xDA, Bytes{1, 1, 0, 0, 0x3F, 0}), Bytes{0x12, 0x34, 0xFF, 0xD9}});
}
inline Bytes exifSegment(const Bytes& tiff) {
  return segment(0xE1, cat({text(std::string_view("Exif\0\0", 6)), tiff}));
}
inline Bytes xmpSegment(std::string_view xmp) {
  // The 29 bytes include the zero that ends the identifier.
  return segment(0xE1, cat({text(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29)), text(xmp)}));
}

// A minimal MP4 movie: ftyp, moov with an mvhd, then mdat.
inline Bytes tinyMovie(std::string_view brand = "isom") {
  // 2000 units at 1000 per second make a two-second movie.
  Bytes mvhd = fullBox("mvhd", 0, cat({be32(0), be32(0), be32(1000), be32(2000), zeros(80)}));
  return cat({ftyp(brand, "isommp41"), box("moov", mvhd), box("mdat", zeros(24))});
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace ombrel::media::testing
