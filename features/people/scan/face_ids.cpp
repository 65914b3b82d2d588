/*
 * Writes a face's box into its id and reads it back, so a new scan can compare its boxes with
 * faces already assigned using nothing but their ids.
 */
#include "features/people/scan/face_ids.h"

#include <charconv>
#include <cmath>

namespace ombrel::people {

std::string faceIdFor(const std::string& fileId, const FaceBox& box) {
  auto part = [](double value) {
    // A box of 0.25, 0.25, 0.5, 0.5 in file "a" gives "a/250,250,500,500".
    return std::to_string(static_cast<long long>(std::llround(value * 1000.0)));
  };
  return fileId + "/" + part(box.x) + "," + part(box.y) + "," + part(box.w) + "," + part(box.h);
}

std::optional<FaceBox> boxOfFaceId(const std::string& faceId) {
  size_t slash = faceId.find('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string_view rest(faceId);
  rest.remove_prefix(slash + 1);
  double values[4];
  for (int i = 0; i < 4; ++i) {
    size_t comma = rest.find(',');
    // The last piece takes all that is left, so a fifth number is refused: for "1,2,3,4,5" it is
    // "4,5", where parsing stops at the comma, short of the end.
    std::string_view piece = i < 3 ? rest.substr(0, comma) : rest;
    if ((i < 3 && comma == std::string_view::npos) || piece.empty()) return std::nullopt;
    long long number = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    values[i] = static_cast<double>(number) / 1000.0;
    if (i < 3) rest.remove_prefix(comma + 1);
  }
  return FaceBox{values[0], values[1], values[2], values[3]};
}

std::string chooseFaceId(const std::string& fileId, const FaceBox& box,
                         const std::vector<std::string>& assigned) {
  const std::string* best = nullptr;
  double bestOverlap = 0.5;
  for (const auto& id : assigned) {
    auto old = boxOfFaceId(id);
    // An assigned id that holds no box can't be compared and is passed over.
    if (!old) continue;
    double overlap = boxOverlap(*old, box);
    if (overlap > bestOverlap) {
      bestOverlap = overlap;
      best = &id;
    }
  }
  return best ? *best : faceIdFor(fileId, box);
}

}  // namespace ombrel::people
