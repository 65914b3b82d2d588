#pragma once

// The body of the "burst merge" worker: merge the frames, make the tone preview, write the JPEG. Blocking
// and single-threaded; the job runs it on the image pool and waits without blocking the app.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "core_base/src/bytes.h"
#include "core_base/src/cancel_token.h"
#include "core_media/src/burst/burst_merge.h"

namespace ombrel::bursts {

struct MergeDone {
  int64_t width = 0;
  int64_t height = 0;
  // Frames in the picture, the reference included.
  int64_t used = 1;
  bool fused = false;
  // Size of the written JPEG.
  int64_t bytes = 0;
  // A reduced JPEG for the automatic tone.
  std::optional<Bytes> tonePreview;
};

// Why a merge gave no picture: "file" (with `diskFull` for ENOSPC), "uncaught", "ended", or the name of
// the error's type.
class MergeFailed : public std::exception {
 public:
  MergeFailed(std::string reason, bool diskFull) : reason_(std::move(reason)), diskFull_(diskFull) {
    text_ = "MergeFailed: " + reason_;
  }
  const std::string& reason() const { return reason_; }
  bool diskFull() const { return diskFull_; }
  const std::string& message() const { return reason_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string reason_;
  bool diskFull_;
  std::string text_;
};

// Frames decode at most at this many pixels; a larger reference is saved at about 12 MP.
inline constexpr int64_t kMergeMostPixels = 12'192'768;

struct MergeSize {
  int64_t width = 0;
  int64_t height = 0;
  bool operator==(const MergeSize&) const = default;
};

// Decoded pixels of a frame: no data when it decoded at another size than asked.
struct MergePixels {
  MergeSize decoded;
  MergeSize original;
  std::optional<Bytes> data;
};

// Decodes one original upright: at `asked` when given (only the size, without data, when it decodes at
// another), else at its own size, reduced to about 12 MP when larger; only the original size when it is
// not `expectedOriginal`. Blocking; nothing when it does not decode.
std::optional<MergePixels> decodeMergeFrame(const std::filesystem::path& path, std::optional<MergeSize> asked,
                                            std::optional<MergeSize> expectedOriginal);

// Writes `bytes` to `path` in one go and flushes it to disk. Throws MergeFailed "file", disk-full on
// ENOSPC.
void writeFlushed(const std::string& path, ByteView bytes);

// Runs the whole merge on the calling thread. The frames are taken (moved from `task`) and dropped once
// merged. Throws Cancelled when `stop` fires (checked by the merge and before encoding and writing), and
// MergeFailed for every other failure.
MergeDone mergeMain(media::MergeTask task, const media::MergeProgress& onProgress, const CancelToken& stop);

}  // namespace ombrel::bursts
