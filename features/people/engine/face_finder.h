#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core_base/src/bytes.h"

namespace ombrel::people {

// One face as the engine reports it: the box as fractions of the picture's width (x, w) and height
// (y, h), not clamped; a quality in [0, 1]; the unit-length embedding.
struct FaceResult {
  double x = 0, y = 0, w = 0, h = 0;
  double quality = 0;
  std::vector<float> vec;
  bool operator==(const FaceResult&) const = default;
};

// What a face worker runs: the face engine, or a stand-in in tests. Used from the worker's thread,
// one picture at a time.
class FaceFinder {
 public:
  virtual ~FaceFinder() = default;
  // The faces of width × height RGBA pixels, best first.
  virtual std::vector<FaceResult> findFaces(ByteView rgba, int width, int height) = 0;
  // From another thread while findFaces may run: makes the run in progress end with a failure soon.
  // The finder is not used for pictures afterwards.
  virtual void terminate() = 0;
};

// Opens a finder from the two models' bytes with `threads` threads per run; throws what opening failed
// on (OnnxRuntimeUnavailable when the runtime library itself is missing).
using FaceFinderOpener =
    std::function<std::unique_ptr<FaceFinder>(Bytes detector, Bytes embedder, int threads)>;

}  // namespace ombrel::people
