#pragma once

// The words of the failed-uploads page: what each failure code means, how rows group under their codes,
// and the labels, counts and questions of the page. Plain logic, tested without a window.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_queue_queries.h"

namespace ombrel::diagnostics {

using sync::db::UploadQueueRow;

// A way to mend a failure outside the page.
enum class FailedUploadFix { watchedFolders, applePhotos, photosAccess, log };

struct FailedUploadExplanation {
  std::string title;
  std::string text;
  std::optional<FailedUploadFix> fix;
  // Whether retrying can help: it makes Retry the suggested action.
  bool retryable = false;
  // False where a retry would only fail the same way (a file that cannot be decoded): no Retry is offered.
  bool offersRetry = true;
  bool operator==(const FailedUploadExplanation&) const = default;
};

// The explanation of a failure code; a code it does not know is titled with the code itself. `place` is
// the home's word for where uploads go ("bucket", "folder"; see homeStoreWord).
FailedUploadExplanation failedUploadText(const std::string& code, const std::string& place);
// The code a row groups under: its last error, "unknown" without one.
std::string failureCodeOf(const UploadQueueRow& row);
// The fix's button text and the route it opens (none for the system settings).
std::string fixLabel(FailedUploadFix fix);
std::optional<std::string> fixRoute(FailedUploadFix fix);
std::string fixName(FailedUploadFix fix);

struct FailedUploadGroup {
  std::string code;
  std::vector<UploadQueueRow> rows;
};
// Rows grouped by code in their order; known codes in the explanations' order, then the others by name.
std::vector<FailedUploadGroup> groupFailedUploads(const std::vector<UploadQueueRow>& rows);

// A row counts as failed by its status; otherwise it failed before and is queued again.
bool isFailedRow(const UploadQueueRow& row);

// "3 failed, 1 queued again" (each part only above 0).
std::string failedUploadsSummary(int64_t failed, int64_t queuedAgain);
// The note above the groups when the list was cut at its limit.
std::string newestOnlyNote();
// "File not reachable, 3".
std::string groupHeading(const FailedUploadExplanation& explanation, size_t rows);

struct GroupButton {
  std::string action;  // "fix", "retry" or "remove"
  std::string label;
  bool emphasised = false;
  bool operator==(const GroupButton&) const = default;
};
// The buttons under a group's text, the suggested one emphasised. `fixes` says which fixes can be
// offered here; the others are left out.
std::vector<GroupButton> groupButtons(const FailedUploadExplanation& explanation, size_t rows,
                                      const std::vector<FailedUploadFix>& fixes);
std::string retryLabel(size_t rows);
std::string removeLabel(size_t rows);

std::string retriedToast(int64_t changed);
// Title and text of the question before rows leave the queue.
std::pair<std::string, std::string> removeQuestion(size_t rows);

// Where a row's file came from: its folder (under "~" inside `home`) or its album, else a word for its
// kind.
std::string failedRowSource(const UploadQueueRow& row, const std::map<std::string, std::string>& albumNames,
                            const std::string& home);
// When the row last changed, and whether it is queued again.
std::string failedRowWhen(const UploadQueueRow& row, int64_t nowMs);
std::string failedRowTitle(const UploadQueueRow& row);
// Whether a row's file sits in a folder of this computer (it can be shown and its path copied).
bool hasLocalPath(const UploadQueueRow& row);

}  // namespace ombrel::diagnostics
