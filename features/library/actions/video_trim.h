#pragma once

// Cutting a stretch of a video for a hand-off or an export: the host copies it into a new file without
// encoding it again.

#include <qcoro/qcorotask.h>
#include <QObject>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/channel/method_channel.h"

namespace ombrel::library {

struct TrimRange {
  int64_t startMs = 0;
  int64_t endMs = 0;
  bool operator==(const TrimRange&) const = default;
};

// The trim screen's answer: a stretch, or none for the whole video (the caller goes on with the file as
// it is). A cancelled screen answers no choice at all.
struct TrimChoice {
  std::optional<TrimRange> range;
  bool operator==(const TrimChoice&) const = default;
};
inline const TrimChoice kWholeVideo{};

// Ends a trim with a sentence shown to the person as it is.
class TrimFailed : public std::runtime_error {
 public:
  explicit TrimFailed(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

inline constexpr const char* kTrimUnsupported = "This video cannot be cut without encoding it again.";
inline constexpr const char* kTrimNotDone = "The video could not be trimmed.";
inline constexpr const char* kTrimNeedsRebuild = "Needs a full rebuild";

// Opens the trim screen over a local video; tests answer it.
class TrimScreens {
 public:
  virtual ~TrimScreens() = default;
  // The person's choice; none when the screen was cancelled or went away.
  virtual QCoro::Task<std::optional<TrimChoice>> showTrimScreen(QObject* context, std::string actionLabel,
                                                                std::filesystem::path file) = 0;
};

// Cuts `range` of `source` into `folder`/`name` (the folder must exist); gives the file the host wrote.
QCoro::Task<std::filesystem::path> trimVideo(ChannelRegistry& channels, std::filesystem::path source,
                                             std::filesystem::path folder, std::string name, TrimRange range);

}  // namespace ombrel::library
