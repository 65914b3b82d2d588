#pragma once

// The image-text model through ONNX Runtime: a caption or an RGBA picture becomes a unit vector in one
// space, so a text vector's dot product with a picture's scores how well the text describes it.
// Used from one thread (its worker's); terminate() alone may come from another.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/onnx_native/onnx_session.h"
#include "features/clip/engine/clip_inference.h"
#include "features/clip/text/clip_tokenizer.h"

namespace ombrel {

class ClipEngine final : public ClipInference {
 public:
  // Loads the parts given. A text model without its tokenizer is an invalid argument; a bad tokenizer
  // fails before the runtime is touched; a file the runtime refuses fails with OnnxRuntimeError and
  // leaves nothing open.
  static std::unique_ptr<ClipEngine> open(const std::optional<std::string>& textModelPath, int threads,
                                          const std::optional<std::string>& tokenizerJson,
                                          const std::optional<std::string>& visionModelPath);
  ~ClipEngine() override { release(); }

  // ClipModelMissing when the part is not loaded.
  std::vector<float> embedText(const std::string& text) override;
  // rgba: width x height pixels, at least width * height * 4 bytes.
  std::vector<float> embedImage(std::span<const uint8_t> rgba, int width, int height) override;

  bool hasText() const { return text_.has_value(); }
  bool hasVision() const { return vision_.has_value(); }

  // Ends the run in progress and every later one (the worker's kill).
  void terminate() override { runOptions_.terminate(); }
  void release();

 private:
  ClipEngine(OnnxEnvironment env, OnnxSessionOptions options, OnnxRunOptions runOptions)
      : env_(std::move(env)), options_(std::move(options)), runOptions_(std::move(runOptions)) {}
  std::vector<float> run(OnnxSession& session, const char* inputName, const OrtValueHandle* value);

  OnnxEnvironment env_;
  OnnxSessionOptions options_;
  OnnxRunOptions runOptions_;
  std::optional<OnnxSession> vision_;
  std::optional<OnnxSession> text_;
  std::optional<ClipTokenizer> tokenizer_;
  std::optional<NativeTensor> imageInput_;
  std::optional<NativeTensor> textInput_;
};

}  // namespace ombrel
