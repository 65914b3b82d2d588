#pragma once
// The bookkeeping of one publication's copies: what to copy, and why some copies were not made.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core_links/src/formats/link_report.h"
#include "core_links/src/formats/link_state.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::links {

// Part copies are needed from this size on; without them the provider refuses the copy.
inline constexpr int64_t kPartCopyFrom = 5'368'709'120;

struct CopyJob {
  std::string fileId;
  LinkSlot slot = LinkSlot::thumbS;
  std::string name;  // under links/<id>/
  int64_t size = 0;  // of the source object
  bool operator==(const CopyJob&) const = default;
};

struct Copied {
  std::set<std::pair<std::string, LinkSlot>> skipped;
  std::set<std::string> missing;
  std::optional<LinkSkipReason> originalReason;
  std::optional<std::string> originalCode;
  std::optional<std::string> thumbError;
  bool elsewhere = false;

  // The first specific reason for an original wins over a plain refusal and is never hidden by a later one.
  void recordSkip(const CopyJob& job, LinkSkipReason reason, const std::optional<std::string>& code);
};

// Appends the job for one slot of a file unless there is nothing to copy or the previous manifest already
// names the copy under the name it has now.
void need(std::vector<CopyJob>& jobs, const std::string& fileId, LinkSlot slot, int64_t size,
          const std::string& name, const std::optional<std::string>& publishedName);

LinkSkipReason skipReasonFor(const storage::StoreException& error, int64_t size);

// The provider's code, else the status as text, else "refused".
std::string errorCodeText(const storage::StoreException& error);

}  // namespace ombrel::links
