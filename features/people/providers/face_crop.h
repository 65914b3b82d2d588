#pragma once

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core_base/src/bytes.h"
#include "features/people/index/people_index.h"

namespace ombrel::people {

inline constexpr int kFaceCropSide = 192;
inline constexpr size_t kFaceCropCacheEntries = 400;

// The face's square, 1.35 times its larger side around its centre, drawn into 192 x 192 and encoded as
// PNG; transparent where the square reaches past the picture. Nothing when the picture does not decode.
std::optional<Bytes> cropFace(ByteView thumbnail, const FaceListRow& face);

using CropBytes = std::shared_ptr<const Bytes>;

// Face id -> crop, the least recently used first; at most 400 entries. Only the UI thread touches it.
class FaceCropCache {
 public:
  // Makes the entry the most recent.
  CropBytes take(const std::string& faceId);
  void put(const std::string& faceId, CropBytes crop);
  void clear();
  size_t size() const { return order_.size(); }

 private:
  std::list<std::pair<std::string, CropBytes>> order_;
  std::unordered_map<std::string, std::list<std::pair<std::string, CropBytes>>::iterator> byId_;
};

}  // namespace ombrel::people
