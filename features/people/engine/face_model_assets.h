#pragma once

#include <string>
#include <utility>

#include "core_base/src/bytes.h"
#include "features/people/engine/face_errors.h"

namespace ombrel::people {

// A model file that could not be read whole.
class FaceModelUnreadable : public FaceError {
 public:
  explicit FaceModelUnreadable(const std::string& message) : FaceError("FileSystemException", message) {}
};

// Where the app carries its face models: share/ombrel/assets/models/ beside the running program's folder
// (the program in bin/, the models in ../share/...), as its bundled libraries sit in lib/ there.
std::string faceModelsDir();

// Both models read whole, detector first, from `dir` (faceModelsDir() when empty). Throws
// FaceModelUnreadable for a missing or unreadable file, which a worker's start reports as models that
// did not load.
std::pair<Bytes, Bytes> readFaceModels(const std::string& dir = {});

}  // namespace ombrel::people
