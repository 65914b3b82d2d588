#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::geotag {

// A recorded track as five columns of equal length, point i at index i, in ascending time.
struct GpxTrack {
  // The track's own name: the first name read directly inside a trk or rte element.
  std::optional<std::string> name;
  std::vector<int64_t> times;  // epoch ms, UTC
  std::vector<double> lats;
  std::vector<double> lons;
  std::vector<double> eles;  // NaN where the point had no usable elevation
  std::vector<int32_t> segments;
  // Points with a position but no usable time; they are not in the columns.
  int64_t untimed = 0;
  // Reading stopped at the point cap.
  bool truncated = false;

  size_t length() const { return times.size(); }
  bool isEmpty() const { return times.empty(); }
  int64_t startMs() const { return times.front(); }
  int64_t endMs() const { return times.back(); }
};

inline constexpr size_t kGpxMaxPoints = 500'000;
inline constexpr int64_t kGpxMaxFileBytes = 64ll * 1024 * 1024;

// Never fails: malformed markup is passed over; text without a usable point gives an empty track. Reading
// stops after `maxPoints` timed points.
GpxTrack parseGpx(std::string_view utf8, size_t maxPoints = kGpxMaxPoints);
// The UTC instant of a GPX time text, or none when it is not one.
std::optional<int64_t> parseGpxTime(std::string_view text);

// A track the user has opened, named by its own name or else by its file's base name.
struct OpenTrack {
  std::string name;
  std::shared_ptr<const GpxTrack> track;
};

// A file that cannot serve as a track; the message is a sentence for the user.
class GpxProblem : public std::runtime_error {
 public:
  explicit GpxProblem(std::string message) : std::runtime_error("GpxProblem"), message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// Refuses a file over 64 MiB before reading it.
void checkTrackSize(const std::string& path);
// Blocking: reads and parses the file (at most 64 MiB, also when it grows meanwhile). Throws GpxProblem
// for a file that is too large or has no usable point; file-system errors pass as std::system_error.
OpenTrack readTrackFile(const std::string& path);

}  // namespace ombrel::geotag
