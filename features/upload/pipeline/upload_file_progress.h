#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_sync/src/db/library_db_fwd.h"

namespace ombrel {

// The steps of one file's upload, in their order.
enum class UploadPhase { opening, checking, preparing, encrypting, uploading, finishing, retrying };

// What one running (or deferred) row shows of its own progress. Every change makes a new record.
struct UploadFileProgress {
  int64_t rowId = 0;
  std::string name;
  std::optional<std::string> fileId;
  std::optional<std::string> mediaKind;
  int64_t queuedSize = 0;
  int64_t partsDone = 0;
  int64_t sizeBytes = 0;
  UploadPhase phase = UploadPhase::opening;
  int64_t stepDone = 0;
  int64_t stepTotal = 0;
  int64_t sentBytes = 0;
  int64_t sendTotal = 0;
  std::optional<int64_t> retryAtMs;
  std::optional<std::string> lastError;
  bool passedCheck = false;

  static UploadFileProgress fromRow(const std::optional<UploadFileProgress>& previous,
                                    const sync::db::UploadQueueRow& row);
  UploadFileProgress withStage(UploadPhase stage, int64_t done, int64_t total) const;
  UploadFileProgress retrying(int64_t retryAtMs, const std::string& lastError) const;
  // The sent bytes scaled to plain bytes of the file.
  int64_t plainSent() const;
  // Share of the file sent, 0..1; 0 when the size is unknown.
  double sendFraction() const;
  // The last path component of the name, or "Unnamed file".
  std::string displayName() const;

  bool operator==(const UploadFileProgress&) const = default;
};

// The bytes processed locally (hashed or encrypted) that one stage report adds, from the row's last local
// stage, which the call then updates (cleared when the new stage is not local).
struct LocalStage {
  UploadPhase phase;
  int64_t done;
  int64_t total;
};
int64_t localBytesDelta(std::optional<LocalStage>& last, UploadPhase phase, int64_t done, int64_t total);

}  // namespace ombrel
