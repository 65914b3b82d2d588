#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_media/src/byte_source.h"

namespace ombrel::media {

// A width and height as a HEIF property states them.
struct HeifExtent {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The items of a HEIF (ISO base media) file as its top-level meta box lists them: their types, properties,
// references and where their bytes lie. Every walk is bounded; whatever does not parse is left out.
class HeifItems {
 public:
  // Nothing when the file has no readable top-level meta box within its first boxes. The source must outlive
  // the answer: item data is read from it.
  static std::optional<HeifItems> read(const ByteSource& source);

  std::optional<uint32_t> primary() const { return primary_; }
  // The item's four-character type ("hvc1", "grid", "Exif"); empty for an item the file does not list.
  std::string type(uint32_t item) const;
  std::optional<uint32_t> firstOfType(std::string_view type) const;
  // The targets of the item's references of one type, in order ("dimg": a grid's tiles).
  std::vector<uint32_t> references(uint32_t from, std::string_view type) const;
  // The items that reference `to` with `type` ("auxl": the alpha plane of an image).
  std::vector<uint32_t> referencing(uint32_t to, std::string_view type) const;
  // The item's spatial extent ("ispe") property.
  std::optional<HeifExtent> spatialExtent(uint32_t item) const;
  // The item's bytes; nothing when they are not where the file says or would exceed maxBytes.
  std::optional<Bytes> data(uint32_t item, uint64_t maxBytes) const;

 private:
  struct Extent {
    uint64_t offset = 0;
    uint64_t length = 0;
  };
  struct Location {
    int method = 0;  // 0 in the file, 1 in the meta box's idat
    std::vector<Extent> extents;
  };
  struct Reference {
    std::string type;
    uint32_t from = 0;
    uint32_t to = 0;
  };

  explicit HeifItems(const ByteSource& source) : source_(&source) {}
  void readMeta();
  void readItemInfo(size_t a, size_t b);
  void readLocations(size_t a, size_t b);
  void readReferences(size_t a, size_t b);
  void readProperties(size_t a, size_t b);
  uint64_t readN(size_t at, int bytes) const;

  const ByteSource* source_;
  Bytes meta_;  // the meta box's payload
  size_t idatA_ = 0, idatB_ = 0;
  std::optional<uint32_t> primary_;
  std::map<uint32_t, std::string> types_;
  std::map<uint32_t, Location> locations_;
  std::vector<Reference> references_;
  std::vector<std::optional<HeifExtent>> properties_;  // by index in ipco, from 0
  std::map<uint32_t, std::vector<uint16_t>> associations_;
};

}  // namespace ombrel::media
