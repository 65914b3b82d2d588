/*
 * Merges a burst of RGBA frames into one picture and makes a small JPEG preview of a result.
 * mergeBurst pairs buffers with exposures for mergeFrames, which checks the reference, aligns the
 * other frames of its size to it and keeps those that pass Check. Kept frames go to fuseFrames
 * when one of them is bracketed and to averageFrames otherwise; with none kept, the reference's
 * pixels come back unchanged.
 */
#include "core_media/src/burst/burst_merge.h"

#include <algorithm>
#include <cmath>

#include "core_media/src/burst/burst_check.h"
#include "core_media/src/burst/burst_modes.h"
#include "core_media/src/edit/edit_rendering.h"

namespace ombrel::media {
namespace {

constexpr int64_t kMostReferencePixels = int64_t(1) << 31;

// Divides the buffer size instead of multiplying the sides, so large dimensions cannot overflow
// the test. The width must be above 0; mergeFrames tests that before its first call.
bool holdsFrame(const burst::MergeFrame& frame, int64_t width, int64_t height) {
  return frame.width == width && frame.height == height &&
         frame.rgba.size() / 4 / size_t(width) >= size_t(height);
}

// A huge exposure in the metadata makes log2 infinite: such a frame's exposure is not known.
std::optional<double> finiteExposure(std::optional<double> exposure) {
  return exposure && std::isfinite(*exposure) ? exposure : std::nullopt;
}

}  // namespace

MergeArgumentError::MergeArgumentError(std::string name, std::string message, int64_t value)
    : std::invalid_argument("ArgumentError: " + name + " " + message + " (" + std::to_string(value) + ")"),
      name_(std::move(name)),
      message_(std::move(message)),
      value_(value) {}

BurstMergeResult referenceResult(const burst::MergeFrame& reference) {
  BurstMergeResult result;
  result.width = int(reference.width);
  result.height = int(reference.height);
  const size_t bytes = size_t(reference.width) * size_t(reference.height) * 4;
  // Drops any bytes beyond width x height x 4. Nothing is checked here: the caller must know the
  // buffer holds that much.
  result.rgba.assign(reference.rgba.begin(), reference.rgba.begin() + std::ptrdiff_t(bytes));
  return result;
}

BurstMergeResult mergeBurst(const MergeTask& task, const MergeProgress& port, const CancelToken& stop) {
  std::vector<burst::MergeFrame> frames;
  frames.reserve(task.frames.size());
  for (size_t i = 0; i < task.frames.size(); ++i)
    frames.push_back({task.frames[i], task.width, task.height,
                      i < task.exposures.size() ? task.exposures[i] : std::nullopt});
  const MergeProgress report = [&port](double p) {
    if (port) port(std::min(p, 1.0));
  };
  return mergeFrames(frames, report, task.referenceIndex, stop);
}

BurstMergeResult mergeFrames(const std::vector<burst::MergeFrame>& frames, const MergeProgress& report,
                             int64_t referenceIndex, const CancelToken& stop) {
  using namespace burst;
  const auto notWhole = [&] {
    return MergeArgumentError("reference", "is not a whole frame", referenceIndex);
  };
  if (referenceIndex < 0 || uint64_t(referenceIndex) >= frames.size()) throw notWhole();
  const MergeFrame& reference = frames[size_t(referenceIndex)];
  const int64_t w = reference.width, h = reference.height;
  if (w <= 0 || h <= 0 || w > kMostReferencePixels / h || !holdsFrame(reference, w, h)) throw notWhole();
  const auto progress = [&](double p) {
    if (report) report(std::min(p, 1.0));
  };

  std::vector<size_t> candidates;
  // Frames of another size or with too few bytes are passed over without an error; only the
  // reference must be whole.
  for (size_t i = 0; i < frames.size(); ++i)
    if (i != size_t(referenceIndex) && holdsFrame(frames[i], w, h)) candidates.push_back(i);
  if (candidates.empty() || w < 64 || h < 64) {
    progress(1.0);
    return referenceResult(reference);
  }

  const int width = int(w), height = int(h);
  Scan refScan = Scan::of(reference.rgba.data(), width, height);
  Pyramid refPyramid = planesOf(reference.rgba.data(), width, height, 1);
  const std::optional<double> refExposure = finiteExposure(reference.exposure);
  std::vector<Aligned> kept;
  for (size_t done = 0; done < candidates.size(); ++done) {
    const MergeFrame& frame = frames[candidates[done]];
    const Scan scan = Scan::of(frame.rgba.data(), width, height);
    const std::optional<double> exposure = finiteExposure(frame.exposure);
    // Exposures are log2 values, so their difference is in stops: a frame at 5 against a reference
    // at 3 gives +2. If either is unknown, the difference is measured from the scans.
    const std::optional<double> knownEv =
        exposure && refExposure ? std::optional<double>(*exposure - *refExposure) : std::nullopt;
    const double ev = knownEv ? *knownEv : measureEv(refScan, scan);
    const double gain = gainFor(ev);
    const uint8_t* pixels = frame.rgba.data();
    // From a gain of 1 up, the reference pyramid built before the loop serves. Below 1 the
    // reference planes are built again for this frame, as both sides then take the gain as last
    // argument.
    Field field = gain >= 1
                      ? alignTiles(refPyramid, planesOf(pixels, width, height, gain, 1), std::abs(ev) > 0.3)
                      : alignTiles(planesOf(reference.rgba.data(), width, height, 1, gain),
                                   planesOf(pixels, width, height, gain, gain), std::abs(ev) > 0.3);
    if (std::abs(ev) > 0.3) fitAffine(field);
    // Gets knownEv and not ev, so a difference that was only measured arrives as unknown.
    Check check = Check::measure(refScan, reference.rgba.data(), scan, frame.rgba.data(), field, knownEv);
    if (check.kept()) {
      MergeFrame keptFrame = frame;
      keptFrame.exposure = exposure;
      kept.push_back({keptFrame, std::move(field), check});
    }
    stop.throwIfCancelled();
    // Alignment fills the first 0.3 of the scale: with four candidates, the second one reports
    // 0.15.
    progress(0.3 * double(done + 1) / double(candidates.size()));
  }
  if (kept.empty()) {
    progress(1.0);
    return referenceResult(reference);
  }
  // The merge needs the room the alignment planes no longer do.
  refPyramid = Pyramid();
  // One bracketed frame is enough to send all kept frames to fusion. refScan can be moved from
  // because this branch returns; averageFrames below still needs it.
  if (std::any_of(kept.begin(), kept.end(), [](const Aligned& a) { return a.check.bracketed(); }))
    return fuseFrames(reference, std::move(refScan), kept, progress, stop);
  clampBlockNoise(kept);
  return averageFrames(reference, refScan, kept, progress, stop);
}

ShrunkPixels shrinkToFit(ByteView rgba, int width, int height) {
  if (width <= 0 || height <= 0 || rgba.size() / 4 / size_t(width) < size_t(height))
    throw std::invalid_argument("pixels do not hold the picture");
  const int m = std::max(width, height);
  if (m <= 1280)
    return {Bytes(rgba.begin(), rgba.begin() + std::ptrdiff_t(size_t(width) * size_t(height) * 4)), width,
            height};
  // 4000 x 3000 becomes 1280 x 960. The minimum of 1 matters for thin pictures: 10000 x 3 would
  // round to a height of 0.
  const int W = std::max(int(std::round(double(width) * 1280 / m)), 1);
  const int H = std::max(int(std::round(double(height) * 1280 / m)), 1);
  ShrunkPixels out{Bytes(size_t(W) * size_t(H) * 4), W, H};
  std::vector<uint64_t> sums(size_t(W) * 4), counts(static_cast<size_t>(W));
  int from = 0;
  for (int j = 0; j < H; ++j) {
    // Each band starts where the last one ended and the final one ends at height, so every source
    // row counts once. From 3000 rows to 960, the first band takes rows 0 to 2 and the eighth
    // takes 21 to 24.
    const int to = int(int64_t(height) * (j + 1) / H);
    std::fill(sums.begin(), sums.end(), 0);
    std::fill(counts.begin(), counts.end(), 0);
    for (int y = from; y < to; ++y) {
      const uint8_t* p = rgba.data() + size_t(y) * size_t(width) * 4;
      for (int x = 0; x < width; ++x, p += 4) {
        const size_t o = size_t(int64_t(W) * x / width);
        for (size_t c = 0; c < 4; ++c)
          sums[o * 4 + c] += p[c];
        ++counts[o];
      }
    }
    for (size_t o = 0; o < size_t(W); ++o)
      for (size_t c = 0; c < 4; ++c) {
        // Boxes differ in size, so each column divides by its own count. Adding n / 2 rounds to
        // nearest: a sum of 11 over 4 pixels gives 13 / 4 = 3, not 2.
        const uint64_t n = counts[o];
        out.rgba[(size_t(j) * size_t(W) + o) * 4 + c] = n ? uint8_t((sums[o * 4 + c] + n / 2) / n) : 0;
      }
    from = to;
  }
  return out;
}

std::optional<Bytes> mergePreview(const BurstMergeResult& result) {
  // A result without pixels makes shrinkToFit throw; that and a failed encode both end as no
  // preview.
  try {
    ShrunkPixels small = shrinkToFit(result.rgba, result.width, result.height);
    RasterImage image{small.width, small.height, 4, std::move(small.rgba)};
    return renderEditedJpeg(image, std::nullopt, 85);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace ombrel::media
