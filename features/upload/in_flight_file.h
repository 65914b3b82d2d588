#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ombrel {

// The steps of one file's upload, in their order.
enum class InFlightPhase { opening, checking, preparing, encrypting, uploading, finishing, retrying };

// What the byte estimate and the upload status read of one running (or waiting-to-retry) file. The worker's
// own progress record of a file maps onto it field by field.
struct InFlightFile {
  int64_t rowId = 0;
  // The row's display name as queued.
  std::string name;
  std::optional<std::string> fileId;
  std::optional<std::string> mediaKind;
  // The row's size_bytes when it was taken, and the multipart parts it had recorded then.
  int64_t queuedSize = 0;
  int64_t partsDone = 0;
  int64_t sizeBytes = 0;
  InFlightPhase phase = InFlightPhase::opening;
  int64_t stepDone = 0;
  int64_t stepTotal = 0;
  // Bytes sent of sendTotal, which counts the encrypted form and so may exceed sizeBytes.
  int64_t sentBytes = 0;
  int64_t sendTotal = 0;
  std::optional<int64_t> retryAtMs;
  std::optional<std::string> lastError;
  bool passedCheck = false;

  // The sent bytes scaled to plain bytes of the file.
  int64_t plainSent() const;
  // Share of the file sent, 0..1; 0 when the size is unknown.
  double sendFraction() const;
  // The last path component of the name, or "Unnamed file".
  std::string displayName() const;

  bool operator==(const InFlightFile&) const = default;
};

}  // namespace ombrel
