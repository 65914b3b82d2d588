/*
 * Turns text or an image into a normalized embedding with ONNX models, either of which may be left
 * out. Opening builds the sessions and the tokenizer; each embed call then fills an input tensor
 * that is kept between calls and hands it to one shared run step. Because those tensors are
 * reused, two calls of the same kind must not overlap.
 */
#include "features/clip/engine/clip_engine.h"

#include <stdexcept>

#include "features/clip/engine/pixel_values.h"
#include "features/clip/model/clip_part.h"
#include "features/people/contracts/l2_normalize.h"

namespace ombrel {

std::unique_ptr<ClipEngine> ClipEngine::open(const std::optional<std::string>& textModelPath, int threads,
                                             const std::optional<std::string>& tokenizerJson,
                                             const std::optional<std::string>& visionModelPath) {
  // Checked before any native object is made. The reverse is allowed: a tokenizer without a text
  // model is simply not parsed.
  if (textModelPath && !tokenizerJson) throw std::invalid_argument("the text model needs its tokenizer");
  std::optional<ClipTokenizer> tokenizer;
  if (textModelPath) tokenizer = ClipTokenizer::fromJson(*tokenizerJson);

  // Whatever is made before a failure is released by its own destructor, sessions before options and env.
  OnnxEnvironment env = OnnxEnvironment::create("clip");
  OnnxSessionOptions options = OnnxSessionOptions::create();
  options.setIntraOpThreads(threads);
  options.setInterOpThreads(1);
  options.setGraphOptimization(GraphOptimization::extended);
  std::optional<OnnxSession> vision;
  if (visionModelPath) vision = OnnxSession::open(env, *visionModelPath, options);
  std::optional<OnnxSession> text;
  if (textModelPath) text = OnnxSession::open(env, *textModelPath, options);
  OnnxRunOptions runOptions = OnnxRunOptions::create();

  // The environment and options move into the engine only after both sessions have been opened
  // with them.
  std::unique_ptr<ClipEngine> engine(
      new ClipEngine(std::move(env), std::move(options), std::move(runOptions)));
  engine->vision_ = std::move(vision);
  engine->text_ = std::move(text);
  engine->tokenizer_ = std::move(tokenizer);
  return engine;
}

// A session exists only if its tokenizer was loaded too, so the check on text_ also covers the
// tokenizer_ access below.
std::vector<float> ClipEngine::embedText(const std::string& text) {
  if (!text_) throw ClipModelMissing(ClipPart::text);
  std::array<int64_t, ClipTokenizer::kLength> ids = tokenizer_->encode(text);
  if (!textInput_)
    textInput_ = NativeTensor::allocate({1, static_cast<int64_t>(ClipTokenizer::kLength)}, sizeof(int64_t),
                                        static_cast<int>(TensorElement::int64));
  // The encoder gives exactly kLength ids, the tensor's size, so each call overwrites all ids of
  // the one before.
  std::copy(ids.begin(), ids.end(), textInput_->asInt64List().begin());
  return run(*text_, "input_ids", textInput_->value());
}

std::vector<float> ClipEngine::embedImage(std::span<const uint8_t> rgba, int width, int height) {
  if (!vision_) throw ClipModelMissing(ClipPart::vision);
  if (!imageInput_)
    imageInput_ = NativeTensor::allocate({1, 3, kClipImageSide, kClipImageSide}, sizeof(float),
                                         static_cast<int>(TensorElement::float32));
  // Pixels are written straight into the tensor's own memory, whatever the source size, so no
  // second buffer is needed.
  writePixelValues(rgba, width, height, imageInput_->asFloat32List());
  return run(*vision_, "pixel_values", imageInput_->value());
}

std::vector<float> ClipEngine::run(OnnxSession& session, const char* inputName, const OrtValueHandle* value) {
  OnnxInput inputs[] = {{inputName, value}};
  const char* outputs[] = {"pooler_output"};
  std::vector<OnnxValue> results = session.run(runOptions_, inputs, outputs);
  if (results.empty() || !results[0].handle()) throw std::runtime_error("the model gave no output");
  // The model's text half may answer in float16: read exactly, never as float32 bits.
  if (results[0].info().elementType == static_cast<int>(TensorElement::float32))
    return l2Normalize(floatOutputView(results[0].handle()));
  // Both returns build their vector while results still owns the output tensor.
  return l2Normalize(floatOutputValues(results[0].handle()));
}

// Sessions go before the options and the environment they were opened with. Afterwards both embed
// calls throw ClipModelMissing, as their sessions are empty.
void ClipEngine::release() {
  if (imageInput_) imageInput_->release();
  if (textInput_) textInput_->release();
  imageInput_.reset();
  textInput_.reset();
  vision_.reset();
  text_.reset();
  tokenizer_.reset();
  options_.release();
  runOptions_.release();
  env_.release();
}

}  // namespace ombrel
