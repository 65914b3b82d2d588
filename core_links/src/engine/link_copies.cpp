/*
 * Builds the list of copies a publication has to make and turns a store's refusal into the reason
 * and text kept for its report. need fills the list; when a copy fails for good, skipReasonFor and
 * errorCodeText describe the failure and recordSkip files it under the job's slot.
 */
#include "core_links/src/engine/link_copies.h"

#include <array>
#include <string_view>

namespace ombrel::links {

void Copied::recordSkip(const CopyJob& job, LinkSkipReason reason, const std::optional<std::string>& code) {
  skipped.emplace(job.fileId, job.slot);
  if (job.slot == LinkSlot::original) {
    // A refusal followed by tooLarge ends as tooLarge; tooLarge followed by noPartCopy stays
    // tooLarge and keeps its own code.
    if (!originalReason || *originalReason == LinkSkipReason::refused) {
      // A refusal after a specific reason keeps the specific one.
      if (!originalReason || reason != LinkSkipReason::refused) {
        originalReason = reason;
        originalCode = code;
      }
    }
  } else if (!thumbError) {
    thumbError = code;
  }
}

void need(std::vector<CopyJob>& jobs, const std::string& fileId, LinkSlot slot, int64_t size,
          const std::string& name, const std::optional<std::string>& publishedName) {
  if (size <= 0) return;
  if (publishedName && *publishedName == name) return;
  jobs.push_back(CopyJob{fileId, slot, name, size});
}

LinkSkipReason skipReasonFor(const storage::StoreException& error, int64_t size) {
  const auto& code = error.code();
  const auto& status = error.status();
  if ((code && *code == "EntityTooLarge") || (status && *status == 413)) return LinkSkipReason::tooLarge;
  // Below kPartCopyFrom a 501 says nothing about part copies: for 1,000 bytes it counts as a plain
  // refusal, for 6,000,000,000 bytes as noPartCopy.
  if (size < kPartCopyFrom) return LinkSkipReason::refused;
  if (status && (*status == 501 || *status == 405)) return LinkSkipReason::noPartCopy;
  static constexpr std::array<std::string_view, 4> kUnsupported = {"NotImplemented", "NotSupported",
                                                                   "XNotImplemented", "MethodNotAllowed"};
  if (code)
    for (auto name : kUnsupported)
      if (*code == name) return LinkSkipReason::noPartCopy;
  return LinkSkipReason::refused;
}

std::string errorCodeText(const storage::StoreException& error) {
  if (error.code() && !error.code()->empty()) return *error.code();
  if (error.status()) return std::to_string(*error.status());
  return "refused";
}

}  // namespace ombrel::links
