#pragma once

// The face engine: the face detector and the face embedder on ONNX Runtime, one picture at a time.
// One lives in each face worker; its input tensors are reused between pictures.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/onnx_native/onnx_native.h"
#include "core/onnx_native/onnx_session.h"
#include "features/people/engine/face_finder.h"
#include "features/people/engine/face_math.h"

namespace ombrel::people {

// The published models the app carries, by their file names under assets/models/.
inline constexpr const char* kFaceDetectorAsset = "face_detection_yunet_2023mar.onnx";
inline constexpr const char* kFaceEmbedderAsset = "face_recognition_sface_2021dec_int8.onnx";

class FaceEngine final : public FaceFinder {
 public:
  // Makes both sessions from the models' bytes with `threads` threads per run. Fails with the runtime's
  // error (OnnxRuntimeUnavailable when its library is missing), having released whatever it made.
  static std::unique_ptr<FaceEngine> open(ByteView detector, ByteView embedder, int threads);
  ~FaceEngine() override;

  // The faces at least 40 pixels on their shorter side, best first, each with its embedding. Throws
  // FaceInputError for pixels that do not fit their size, FaceOutputError for a model that answers with
  // missing or wrongly sized outputs, OnnxRuntimeError for a failed run.
  std::vector<FaceResult> findFaces(ByteView rgba, int width, int height) override;
  // Detections in picture pixels, highest score first.
  std::vector<DetectedFace> detect(ByteView rgba, int width, int height);
  // The unit-length embedding of the face with these landmarks (picture pixels).
  std::vector<float> embed(ByteView rgba, int width, int height, const Landmarks& landmarks);
  void terminate() override;

 private:
  struct Parts;
  explicit FaceEngine(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

// Opens the real engine for a face worker; the model bytes are let go once the sessions hold them.
FaceFinderOpener faceEngineOpener();

}  // namespace ombrel::people
