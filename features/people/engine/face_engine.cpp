/*
 * Finds the faces in an RGBA picture and turns each into an embedding, with two ONNX models.
 * findFaces runs detect once for the picture, then embed for each face that is large enough, using
 * the landmarks the detector gave. Both models share one Parts, whose input tensors are made on
 * first use and overwritten by the next call, so calls must not overlap. terminate() is the
 * exception: it is meant to come from another thread during a run.
 */
#include "features/people/engine/face_engine.h"

#include <algorithm>
#include <cmath>

#include "features/people/contracts/l2_normalize.h"
#include "features/people/engine/face_errors.h"

namespace ombrel::people {

// open() fills this by position, so a member added or moved here must be moved in its braces too.
// Both sessions run with the one set of run options.
struct FaceEngine::Parts {
  OnnxEnvironment env;
  OnnxSessionOptions options;
  OnnxSession detector;
  OnnxSession embedder;
  OnnxRunOptions run;
  std::string detectorInput, embedderInput;
  std::vector<std::string> detectorOutputs, embedderOutputs;
  std::optional<NativeTensor> detectorIn, embedderIn;

  ~Parts() {
    // Tensors, sessions, options, run options, environment: the order the runtime wants them gone.
    if (detectorIn) detectorIn->release();
    if (embedderIn) embedderIn->release();
    detector.release();
    embedder.release();
    options.release();
    run.release();
    env.release();
  }
};

namespace {

std::string firstInputOf(const OnnxSession& session, const char* model) {
  auto names = session.inputNames();
  if (names.empty()) throw FaceOutputError(std::string("the ") + model + " model takes no input");
  return names.front();
}

// The pointers borrow from the strings, so the names must stay alive and unchanged until the run
// is over.
std::vector<const char*> namePointers(const std::vector<std::string>& names) {
  std::vector<const char*> pointers;
  for (const auto& name : names)
    pointers.push_back(name.c_str());
  return pointers;
}

// The outputs come back in the order their names were asked for, so a name's position is also its
// value's. The span looks into that value's memory and is good only while the values live.
std::span<const float> faceOutputNamed(const std::vector<std::string>& names, std::vector<OnnxValue>& values,
                                       const std::string& name) {
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) throw FaceOutputError("the detector has no output " + name);
  return floatOutputView(values[static_cast<size_t>(it - names.begin())].handle());
}

}  // namespace

std::unique_ptr<FaceEngine> FaceEngine::open(ByteView detector, ByteView embedder, int threads) {
  // Each object releases itself if a later step fails.
  auto env = OnnxEnvironment::create("faces");
  auto options = OnnxSessionOptions::create();
  options.setIntraOpThreads(threads);
  options.setInterOpThreads(1);
  options.setGraphOptimization(GraphOptimization::all);
  auto detectorSession = OnnxSession::openFromBytes(env, detector, options);
  auto embedderSession = OnnxSession::openFromBytes(env, embedder, options);
  auto run = OnnxRunOptions::create();
  auto parts = std::unique_ptr<Parts>(new Parts{std::move(env),
                                                std::move(options),
                                                std::move(detectorSession),
                                                std::move(embedderSession),
                                                std::move(run),
                                                {},
                                                {},
                                                {},
                                                {},
                                                {},
                                                {}});
  // From here on the parts own every handle, so a throw below releases them through ~Parts in its
  // fixed order.
  parts->detectorInput = firstInputOf(parts->detector, "detector");
  parts->embedderInput = firstInputOf(parts->embedder, "embedder");
  parts->detectorOutputs = parts->detector.outputNames();
  parts->embedderOutputs = parts->embedder.outputNames();
  // embed() takes the first output name without looking, so a model with none has to be refused
  // here. The detector's outputs are looked up by name in each detect().
  if (parts->embedderOutputs.empty()) throw FaceOutputError("the embedder model gives no output");
  return std::unique_ptr<FaceEngine>(new FaceEngine(std::move(parts)));
}

FaceEngine::FaceEngine(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

FaceEngine::~FaceEngine() = default;

// Ends a run of either model, as both use these run options. Nothing here takes it back, so the
// engine is finished afterwards.
void FaceEngine::terminate() {
  parts_->run.terminate();
}

std::vector<DetectedFace> FaceEngine::detect(ByteView rgba, int width, int height) {
  // Comes first, before any code reads pixels by the given width and height.
  checkPicture(rgba, width, height);
  const LetterboxPlan plan = letterboxPlan(width, height);
  // The shape is batch, channels, height, width. It does not depend on the picture, so one tensor
  // serves them all.
  if (!parts_->detectorIn)
    parts_->detectorIn = NativeTensor::allocate({1, 3, kDetectorSide, kDetectorSide}, sizeof(float),
                                                static_cast<int>(TensorElement::float32));
  fillDetectorInput(rgba, width, height, plan, parts_->detectorIn->asFloat32List());
  const OnnxInput input{parts_->detectorInput.c_str(), parts_->detectorIn->value()};
  auto names = namePointers(parts_->detectorOutputs);
  // The outputs are released when they go out of scope, on failure too.
  auto outputs = parts_->detector.run(parts_->run, {&input, 1}, names);
  std::vector<DetectedFace> candidates;
  // All strides add to one list, so that a face found at two of them can be reduced to one below.
  // A stride of 8 would read cls_8, obj_8, bbox_8 and kps_8.
  for (int stride : kStrides) {
    const std::string s = std::to_string(stride);
    StrideOutputs grid{faceOutputNamed(parts_->detectorOutputs, outputs, "cls_" + s),
                       faceOutputNamed(parts_->detectorOutputs, outputs, "obj_" + s),
                       faceOutputNamed(parts_->detectorOutputs, outputs, "bbox_" + s),
                       faceOutputNamed(parts_->detectorOutputs, outputs, "kps_" + s)};
    decodeStride(stride, grid, candidates);
  }
  std::vector<DetectedFace> faces;
  // Overlaps are settled in the detector's own square, and only the survivors are mapped back
  // through the letterbox plan.
  for (const auto& face : suppressOverlaps(candidates))
    faces.push_back(mapToPicture(face, width, height, plan));
  return faces;
}

std::vector<float> FaceEngine::embed(ByteView rgba, int width, int height, const Landmarks& landmarks) {
  const Similarity fit = fitSimilarity(landmarks);
  if (!parts_->embedderIn)
    parts_->embedderIn = NativeTensor::allocate({1, 3, kEmbedderSide, kEmbedderSide}, sizeof(float),
                                                static_cast<int>(TensorElement::float32));
  warpFace(rgba, width, height, fit, parts_->embedderIn->asFloat32List());
  const OnnxInput input{parts_->embedderInput.c_str(), parts_->embedderIn->value()};
  const char* first = parts_->embedderOutputs.front().c_str();
  // Only the first output is asked for, so front() is the embedding whatever else the model
  // offers.
  auto outputs = parts_->embedder.run(parts_->run, {&input, 1}, {&first, 1});
  auto values = floatOutputView(outputs.front().handle());
  if (values.empty()) throw FaceOutputError("the embedder gave an empty embedding");
  // The values are a view into outputs, which end with this function; l2Normalize returns a vector
  // of its own.
  return l2Normalize(values);
}

std::vector<FaceResult> FaceEngine::findFaces(ByteView rgba, int width, int height) {
  std::vector<FaceResult> results;
  for (const auto& face : detect(rgba, width, height)) {
    // Tested before embed(), so a small face costs no run of the second model.
    if (!largeEnough(face)) continue;
    // One infinite value from the model makes the norm infinite, and inf / inf is NaN, so
    // normalizing does not rule out what the next test looks for.
    auto vec = embed(rgba, width, height, face.landmarks);
    // A vector the index would refuse: the face is dropped, not the picture.
    if (!std::all_of(vec.begin(), vec.end(), [](float v) { return std::isfinite(v); })) continue;
    // Pixels become fractions of the picture: x = 160 in a width of 640 is stored as 0.25.
    results.push_back({face.x / width, face.y / height, face.w / width, face.h / height, faceQuality(face),
                       std::move(vec)});
  }
  return results;
}

FaceFinderOpener faceEngineOpener() {
  return [](Bytes detector, Bytes embedder, int threads) -> std::unique_ptr<FaceFinder> {
    // open() gets views of the bytes, which this lambda owns until it returns.
    auto engine = FaceEngine::open(detector, embedder, threads);
    return engine;
  };
}

}  // namespace ombrel::people
