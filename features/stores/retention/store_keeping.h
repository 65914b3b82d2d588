#pragma once

// What an S3 bucket keeps after a delete, in the user's words: the headline and body of a store page's
// "After a delete" section, and the bucket's answer as a watched value.

#include <optional>
#include <string>

#include "core_storage/src/s3/bucket_retention.h"
#include "features/stores/records/library_stores.h"

#include "core/container/provider_container.h"

namespace ombrel::stores {

struct KeepingText {
  std::optional<std::string> headline;
  std::string body;
  bool operator==(const KeepingText&) const = default;
};

inline constexpr const char* kKeepingHeader = "After a delete";

// The section's texts for a bucket's answer.
KeepingText retentionSummary(const storage::BucketRetention& retention);
// While asking, and when asking failed (with the error's user text, when it has one).
KeepingText keepingWhileAsking();
KeepingText keepingAfterFailure(const std::optional<std::string>& errorText);
// The paragraph below the section for a store that is not the home and keeps everything; none otherwise.
std::optional<std::string> keepingNote(const StoreEntry& entry);
// Whether the section shows at all: only for a store opened on S3.
bool showsKeeping(const StoreEntry& entry);

// The bucket's retention, or none for a store that is not on S3; network failures fail.
extern const FutureProviderFamily<std::optional<storage::BucketRetention>, std::string>
    storeRetentionProvider;

}  // namespace ombrel::stores
