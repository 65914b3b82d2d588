#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/bytes.h"

#include "core_base/src/cancel_token.h"

namespace ombrel::media {

// Takes single frames out of videos. The thumbnailer asks for one frame at a time and may give up waiting;
// `cancel` is then set and the source should stop soon and write nothing more.
class VideoFrameSource {
 public:
  virtual ~VideoFrameSource() = default;
  // Saves the frame at `timeMs` (nothing: the source's default frame) of `videoPath` to `outputPath` as a
  // JPEG of `quality` that fits within maxEdge x maxEdge, turned upright. True when the frame was written.
  // May throw.
  virtual bool saveFrame(const std::string& videoPath, std::optional<int64_t> timeMs,
                         const std::string& outputPath, int maxEdge, int quality,
                         const CancelToken& cancel) = 0;
};

// Frames through the FFmpeg libraries. The default frame is the first one the stream decodes to; a time past
// the end gives the last frame.
class FfmpegVideoFrames final : public VideoFrameSource {
 public:
  bool saveFrame(const std::string& videoPath, std::optional<int64_t> timeMs, const std::string& outputPath,
                 int maxEdge, int quality, const CancelToken& cancel) override;
};

// A strip of `count` frames of `videoPath` taken at evenly spaced times ((i + 0.5) / count of its length),
// each a JPEG of `quality` turned upright and at most `height` high and 4 x `height` wide, in time order.
// Frames that do not decode are left out; a file that is no readable video gives none. Blocking.
std::vector<Bytes> stripFrames(const std::string& videoPath, int count, int height, int quality,
                               const CancelToken& cancel);

}  // namespace ombrel::media
