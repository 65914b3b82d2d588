#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core_base/src/bytes.h"
#include "core_base/src/clock.h"
#include "core_media/src/raster_image.h"
#include "core_media/src/video_frames.h"

namespace ombrel::media {

inline constexpr int kDefaultLargeEdge = 1600;
inline constexpr int kSmallEdge = 320;
inline constexpr int kLargeQuality = 85;
inline constexpr int kSmallQuality = 80;
inline constexpr std::chrono::milliseconds kDecodeTimeout{30'000};
inline constexpr std::chrono::milliseconds kFrameTimeout{60'000};
inline constexpr uint64_t kFallbackMaxFileBytes = 201'326'592;  // 192 MiB
inline constexpr uint64_t kFallbackMaxPixels = 50'000'000;
inline constexpr std::chrono::seconds kLeftoverFrameAge{600};
inline constexpr char kFrameFolderPrefix[] = "ombrel_thumb_";
inline constexpr char kFrameFileName[] = "frame.jpg";

// The two thumbnails of a photo or video: JPEGs, the small one within 320 pixels, the large one within the
// requested edge; width and height are the large one's.
class ThumbnailSet {
 public:
  ThumbnailSet(Bytes small, Bytes large, int width, int height)
      : small_(std::move(small)), large_(std::move(large)), width_(width), height_(height) {}

  const Bytes& small() const { return small_; }
  const Bytes& large() const { return large_; }
  int width() const { return width_; }
  int height() const { return height_; }

  bool operator==(const ThumbnailSet&) const = default;

 private:
  Bytes small_;
  Bytes large_;
  int width_;
  int height_;
};

// The image could not be decoded in time, and the slower path could not decode it either: worth another try.
class ThumbnailTimeout : public std::exception {
 public:
  std::string message() const { return {}; }
  const char* what() const noexcept override { return "ThumbnailTimeout"; }
};

// The size that fits `width` x `height` into `edge` on its longer side, never upscaled; the longer side of a
// shrunk size is exactly `edge` and no side drops below 1. A side of 0 or less gives 1 x 1.
ImageDimensions fitLongEdge(int width, int height, int edge);

// Composites every pixel that is not opaque onto white, in place, and makes it opaque. RGBA, 4 bytes a pixel.
void flattenOnWhite(std::span<uint8_t> rgba);

// Encodes the large (quality 85, as given) and small (quality 80, within 320 pixels, area-averaged) JPEGs
// from an upright image already fitted to the large edge. The alpha of a 4-channel image is dropped: flatten
// first.
ThumbnailSet encodeThumbnailSet(RasterImage image);

// The slow path for any file: whole file and full frame in memory, hence its limits. Nothing on any failure.
std::optional<ThumbnailSet> fallbackThumbnails(const std::filesystem::path& path, int largeEdge,
                                               int orientation);
std::optional<ThumbnailSet> fallbackThumbnailsFromBytes(ByteView bytes, int largeEdge, int orientation);

// The fast path: decodes an image file straight to about fitLongEdge of its upright size and turns it
// upright. RGB, or straight RGBA when the image has alpha. Nothing on any failure.
std::optional<RasterImage> decodeToFit(const std::filesystem::path& path, int largeEdge, int orientation);

// While one lives, the large buffers that decodes hand on to the next ones are kept even at moments when no
// decode runs (they otherwise go when the last running decode ends): a caller that decodes many photos with
// gaps between them, as an upload does, holds one while it runs.
class DecodeBufferHold {
 public:
  DecodeBufferHold();
  ~DecodeBufferHold();
  DecodeBufferHold(const DecodeBufferHold&) = delete;
  DecodeBufferHold& operator=(const DecodeBufferHold&) = delete;
};

// The bytes of the decode buffers kept for the next decodes now.
size_t keptDecodeBufferBytes();

class Thumbnailer {
 public:
  // The EXIF orientation (1 to 8) of an image file; 1 when it has none.
  using OrientationLookup = std::function<int(const std::string& path)>;
  // Decodes an image file to its upright size fitted to the large edge; nothing when it cannot.
  using ScaledDecoder = std::function<std::optional<RasterImage>(const std::string& path, int largeEdge)>;

  struct Options {
    std::shared_ptr<VideoFrameSource> videoFrames;  // default: FfmpegVideoFrames
    OrientationLookup orientationOf;                // default: the file's EXIF orientation
    ScaledDecoder decoder;                          // default: decodeToFit with orientationOf
    Clock* clock = nullptr;                         // measures the time-outs; default: the system clock
    std::filesystem::path tempRoot;  // where frame folders go; default: the system's temp folder
  };

  Thumbnailer();
  explicit Thumbnailer(Options options);

  // A set for an image file, or nothing when it cannot be decoded. Throws ThumbnailTimeout when the fast
  // decoder ran out of time and the fallback could not decode the file either.
  std::optional<ThumbnailSet> imageThumbnails(const std::string& path,
                                              int largeEdge = kDefaultLargeEdge) const;

  // A set from a frame of a video (its default frame, then the frames at 100 ms and 1000 ms), or nothing.
  // Throws when the frame folder cannot be created.
  std::optional<ThumbnailSet> videoThumbnails(const std::string& path,
                                              int largeEdge = kDefaultLargeEdge) const;

  // A plain grey set fitted into 1600 pixels; 1600 x 1600 when the size is not known.
  static ThumbnailSet placeholder(int width, int height);

  // Deletes frame folders left in the temporary folder (by a crash) that are older than `olderThan`.
  static void sweepLeftoverFrames(std::chrono::seconds olderThan = kLeftoverFrameAge,
                                  const Clock& clock = SystemClock::instance(),
                                  const std::filesystem::path& tempRoot = {});

 private:
  std::shared_ptr<VideoFrameSource> videoFrames_;
  OrientationLookup orientationOf_;
  ScaledDecoder decoder_;
  Clock* clock_;
  std::filesystem::path tempRoot_;
};

}  // namespace ombrel::media
