#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_base/src/cancel_token.h"
#include "core_media/src/burst/burst_frames.h"
#include "core_media/src/edit/edited_exif.h"

// One picture from the frames of a burst: aligned to the reference frame, then averaged to lower noise, or
// fused when their exposures differ. Single-threaded and blocking: it runs on the "burst merge" worker.
namespace ombrel::media {

// What the burst merge job hands the worker for one merge.
struct MergeTask {
  // One buffer a frame: straight RGBA, all decoded at width x height, in capture-time order.
  std::vector<Bytes> frames;
  int64_t width = 0;
  int64_t height = 0;
  // One a frame: log2(exposure time x ISO / f-number^2), or none.
  std::vector<std::optional<double>> exposures;
  int64_t referenceIndex = 0;
  // Only the worker's entry uses these: the facts written into the JPEG and where it goes.
  std::optional<EditedExif> exif;
  std::string outputPath;
  int analysisEdge = 1280;
};

struct BurstMergeResult {
  Bytes rgba;
  int width = 0;
  int height = 0;
  // The frames in the picture, the reference included.
  int framesUsed = 1;
  bool fused = false;
};

// A merge argument that cannot be used: `name` is the argument, `value` what it was.
class MergeArgumentError : public std::invalid_argument {
 public:
  MergeArgumentError(std::string name, std::string message, int64_t value);
  const std::string& name() const { return name_; }
  const std::string& message() const { return message_; }
  int64_t value() const { return value_; }

 private:
  std::string name_;
  std::string message_;
  int64_t value_;
};

// Progress in 0..1, never above 1.
using MergeProgress = std::function<void(double)>;

// Throws MergeArgumentError for a reference that is not a whole frame, and Cancelled when `stop` fires
// (checked after each frame and each band; nothing is handed back then).
BurstMergeResult mergeBurst(const MergeTask& task, const MergeProgress& port, const CancelToken& stop = {});
BurstMergeResult mergeFrames(const std::vector<burst::MergeFrame>& frames, const MergeProgress& report,
                             int64_t referenceIndex, const CancelToken& stop = {});

BurstMergeResult referenceResult(const burst::MergeFrame& reference);

struct ShrunkPixels {
  Bytes rgba;
  int width = 0;
  int height = 0;
};
// Box-reduced to at most 1280 on the long side; as it is when already that small. Throws
// std::invalid_argument when the pixels do not hold the picture.
ShrunkPixels shrinkToFit(ByteView rgba, int width, int height);
// A quality-85 JPEG of the shrunk result, or nothing when it cannot be made.
std::optional<Bytes> mergePreview(const BurstMergeResult& result);

}  // namespace ombrel::media
