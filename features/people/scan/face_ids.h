#pragma once

#include <optional>
#include <string>
#include <vector>

#include "features/people/engine/face_math.h"

namespace ombrel::people {

// "<file id>/<x>,<y>,<w>,<h>": the box's fractions times 1000, rounded half away from zero.
std::string faceIdFor(const std::string& fileId, const FaceBox& box);
// The box an id encodes; nothing unless exactly four integers follow the first "/".
std::optional<FaceBox> boxOfFaceId(const std::string& faceId);
// A rescanned face keeps the id of an assigned face of its file that it overlaps by more than 0.5 (the
// largest overlap, the first on a tie), so the user's assignment stays with it; else a new id.
std::string chooseFaceId(const std::string& fileId, const FaceBox& box,
                         const std::vector<std::string>& assigned);

}  // namespace ombrel::people
