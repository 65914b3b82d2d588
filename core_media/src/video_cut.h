#pragma once

// A stretch of a video copied into a new file without encoding it again: the streams' packets go as they
// are into the container the target's extension names. The copy starts at the key frame at or before the
// start, so it may begin a little early.

#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace ombrel::media {

// The streams cannot go into the target's container as they are.
class CutUnsupported : public std::runtime_error {
 public:
  CutUnsupported() : std::runtime_error("CutUnsupported") {}
};

// The source could not be read or the copy not written.
class CutFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes the stretch [startMs, endMs) of `source` to `target`, which must not exist yet; nothing is left
// at `target` on failure. Blocking.
void cutVideo(const std::filesystem::path& source, const std::filesystem::path& target, int64_t startMs,
              int64_t endMs);

}  // namespace ombrel::media
