/*
 * Turns the rows of failed uploads into what the page shows: groups with a heading, an explanation
 * and buttons, plus the labels of single rows. A row's error code is looked up in one table, which
 * supplies the wording, the suggested fix, the retry policy and, by its order, the order of the
 * groups. The functions change nothing; they compute their results from their arguments and that
 * table.
 */
#include "features/diagnostics/failed_uploads/failed_upload_text.h"

#include <algorithm>
#include <array>

#include "core/ui/relative_time.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/oplog/sync_progress.h"

namespace ombrel::diagnostics {
namespace {

using Fix = FailedUploadFix;

// retryable makes Retry the leading, emphasised button. offersRetry matters only when retryable is
// false: it decides whether a plain Retry is still shown after the fix.
struct KnownUploadFailure {
  const char* code;
  const char* title;
  const char* text;
  std::optional<Fix> fix;
  bool retryable;
  bool offersRetry = true;
};

// In the order the groups are shown.
const std::array<KnownUploadFailure, 13> kKnownFailures{{
    {"source_gone", "File not reachable",
     "It moved, was deleted, or its disk is not plugged in. Plug the disk back in and retry, or remove the "
     "file from the queue.",
     Fix::watchedFolders, false},
    {"icloud_only", "Only in iCloud",
     "The import was set not to download from iCloud. Import again with the download on. Nothing in Photos "
     "changed.",
     Fix::applePhotos, false},
    {"icloud_download", "iCloud download failed",
     "Check the connection and that this Mac is signed in to iCloud, then retry. Nothing in Photos changed.",
     std::nullopt, true},
    {"photos_access", "No access to Photos",
     "macOS does not let this app read Photos. Allow it under Privacy & Security, Photos, then retry.",
     Fix::photosAccess, false},
    {"collection_missing", "Album deleted",
     "The album these were going to is gone. Remove them here, or rescan the folder to queue them again.",
     std::nullopt, false},
    {"decode", "Not a readable photo or video",
     "The file is damaged, or it is something else with a photo's extension.", std::nullopt, false, false},
    {"crypto", "Encryption failed",
     "This should not happen. Retry, and if it comes back the log has the reason.", Fix::log, true},
    {"store", "Refused by the %1",
     "The %1 said no. It may be full, or the key may have lost its write access.", Fix::log, true},
    {"network", "No connection", "The %1 could not be reached, even after several attempts.", std::nullopt,
     true},
    {"io", "Disk error", "The file could not be read, or this device had no room for the encrypted copy.",
     std::nullopt, true},
    {"changing", "Changed while uploading",
     "Something was still writing the file. Retry once it is finished.", std::nullopt, true},
    {"no_source", "Cannot be read here",
     "This device has no way to read files from where these came from. Remove them here and add them on the "
     "device that holds them.",
     std::nullopt, false},
    {"unknown", "Unexpected error",
     "Something unexpected happened. Retry, and if it comes back the log has the reason.", Fix::log, true},
}};

// The texts name where uploads go as "%1"; it becomes the home's word for it.
std::string withPlace(const char* text, const std::string& place) {
  std::string out = text;
  // The search resumes after the inserted word, so a place that itself contained "%1" would not be
  // expanded again and the loop ends. With "bucket", "Refused by the %1" becomes "Refused by the
  // bucket".
  for (size_t at = out.find("%1"); at != std::string::npos; at = out.find("%1", at + place.size()))
    out.replace(at, 2, place);
  return out;
}

// The position serves both as the index of the explanation and as the group's rank, so moving a
// table entry moves its group on the page.
std::optional<size_t> knownFailurePosition(const std::string& code) {
  for (size_t i = 0; i < kKnownFailures.size(); ++i)
    if (code == kKnownFailures[i].code) return i;
  return std::nullopt;
}

// A single row gets the bare word, "Retry"; twelve rows give "Retry 12".
std::string failedCountLabel(const char* word, size_t rows) {
  return rows == 1 ? std::string(word) : std::string(word) + " " + sync::groupedCount(int64_t(rows));
}

}  // namespace

FailedUploadExplanation failedUploadText(const std::string& code, const std::string& place) {
  if (auto at = knownFailurePosition(code)) {
    const auto& known = kKnownFailures[*at];
    return {withPlace(known.title, place), withPlace(known.text, place), known.fix, known.retryable,
            known.offersRetry};
  }
  // A code the table lacks is still shown: it becomes the title itself, with Retry leading and the
  // log as the fix.
  return {code, "The upload failed with the code \"" + code + "\". The log has the reason.", Fix::log, true};
}

// A missing and an empty error both become "unknown", which is a table entry, so such rows share a
// group with those that carry that code.
std::string failureCodeOf(const UploadQueueRow& row) {
  const auto& error = row.lastError();
  return error && !error->empty() ? *error : std::string("unknown");
}

std::string fixLabel(FailedUploadFix fix) {
  switch (fix) {
    case Fix::watchedFolders:
      return "Watched folders";
    case Fix::applePhotos:
      return "Import from Photos";
    case Fix::photosAccess:
      return "Open System Settings";
    case Fix::log:
      return "Open log";
  }
  // Reached only by a value outside the enumerators above.
  return {};
}

std::optional<std::string> fixRoute(FailedUploadFix fix) {
  switch (fix) {
    case Fix::watchedFolders:
      return "/settings/folders";
    case Fix::applePhotos:
      return "/settings/apple-photos";
    case Fix::photosAccess:
      // This fix has no page inside the app, so the caller has to handle an empty route.
      return std::nullopt;
    case Fix::log:
      return "/diagnostics/log";
  }
  return std::nullopt;
}

std::string fixName(FailedUploadFix fix) {
  switch (fix) {
    case Fix::watchedFolders:
      return "watchedFolders";
    case Fix::applePhotos:
      return "applePhotos";
    case Fix::photosAccess:
      return "photosAccess";
    case Fix::log:
      return "log";
  }
  return {};
}

// Rows keep their incoming order within a group; only the groups are sorted.
std::vector<FailedUploadGroup> groupFailedUploads(const std::vector<UploadQueueRow>& rows) {
  std::vector<FailedUploadGroup> groups;
  std::map<std::string, size_t> byCode;
  for (const auto& row : rows) {
    const std::string code = failureCodeOf(row);
    // groups.size() is the index a new group is about to get, and emplace leaves an existing entry
    // alone. For codes a, b, a the map holds a at 0 and b at 1, and the third row joins group 0.
    auto [at, added] = byCode.emplace(code, groups.size());
    if (added) groups.push_back({code, {}});
    groups[at->second].rows.push_back(row);
  }
  std::stable_sort(groups.begin(), groups.end(), [](const FailedUploadGroup& a, const FailedUploadGroup& b) {
    // Codes outside the table rank one past its end: "network" is 8, "unknown" is 12 and an
    // unlisted code is 13, so unlisted codes come last.
    const auto pa = knownFailurePosition(a.code).value_or(kKnownFailures.size());
    const auto pb = knownFailurePosition(b.code).value_or(kKnownFailures.size());
    if (pa != pb) return pa < pb;
    // Only unlisted codes can tie, since each code has a single group; they are ordered
    // alphabetically.
    return pa == kKnownFailures.size() && a.code < b.code;
  });
  return groups;
}

bool isFailedRow(const UploadQueueRow& row) {
  return row.status() == sync::db::queue_status::failed;
}

// Leaves out a part that is zero: 3 and 2 give "3 failed, 2 queued again", 0 and 2 give "2 queued
// again", and two zeros give empty text.
std::string failedUploadsSummary(int64_t failed, int64_t queuedAgain) {
  std::string text;
  if (failed > 0) text = sync::groupedCount(failed) + " failed";
  if (queuedAgain > 0) text += (text.empty() ? "" : ", ") + sync::groupedCount(queuedAgain) + " queued again";
  return text;
}

std::string newestOnlyNote() {
  return "Showing the newest " + sync::groupedCount(sync::db::kFailedUploadsLimit) +
         ". Retry or Remove these and the next ones show.";
}

std::string groupHeading(const FailedUploadExplanation& explanation, size_t rows) {
  return explanation.title + ", " + std::to_string(rows);
}

std::string retryLabel(size_t rows) {
  return failedCountLabel("Retry", rows);
}

std::string removeLabel(size_t rows) {
  return failedCountLabel("Remove", rows);
}

// At most one button is emphasised. "store" gives Retry emphasised, then the log, then Remove;
// "source_gone" gives its fix emphasised, then a plain Retry, then Remove; "decode" has neither
// fix nor retry, so only an emphasised Remove is left.
std::vector<GroupButton> groupButtons(const FailedUploadExplanation& explanation, size_t rows,
                                      const std::vector<FailedUploadFix>& fixes) {
  std::optional<GroupButton> fix;
  // A fix appears only when the caller lists it as available on this computer; otherwise the other
  // buttons are chosen without it.
  if (explanation.fix && std::ranges::count(fixes, *explanation.fix) > 0)
    fix = GroupButton{"fix", fixLabel(*explanation.fix), !explanation.retryable};
  GroupButton retry{"retry", retryLabel(rows), explanation.retryable};
  GroupButton remove{"remove", removeLabel(rows), false};
  std::vector<GroupButton> buttons;
  if (explanation.retryable) {
    buttons.push_back(retry);
    if (fix) buttons.push_back(*fix);
  } else {
    if (fix) buttons.push_back(*fix);
    if (explanation.offersRetry) buttons.push_back(retry);
  }
  // With nothing else to do, removing is what is left to suggest.
  remove.emphasised = buttons.empty();
  // Remove is added last so that the emptiness test above sees only the other buttons.
  buttons.push_back(remove);
  return buttons;
}

std::string retriedToast(int64_t changed) {
  // Zero means no row was changed by the retry, which is reported as already under way and not as
  // an error.
  if (changed == 0) return "Already uploading again";
  if (changed == 1) return "1 file queued again";
  return sync::groupedCount(changed) + " files queued again";
}

std::pair<std::string, std::string> removeQuestion(size_t rows) {
  if (rows == 1)
    return {
        "Remove this file from the queue?",
        "It is not uploaded. Nothing in the library or on disk changes, and a rescan of its folder queues it "
        "again."};
  return {"Remove " + sync::groupedCount(int64_t(rows)) + " files from the queue?",
          "They are not uploaded. Nothing in the library or on disk changes, and a rescan of their folders "
          "queues them again."};
}

// For these two kinds the source id is a file path, which failedRowSource relies on when it cuts
// out the folder.
bool hasLocalPath(const UploadQueueRow& row) {
  return row.sourceKind() == "macos_file" || row.sourceKind() == "folder_file";
}

// With home "/home/me/", the path "/home/me/pics/a.jpg" gives "~/pics" and "/home/me/a.jpg" gives
// "~". Rows without a local path show their album's name, or failing that a word for the kind of
// source.
std::string failedRowSource(const UploadQueueRow& row, const std::map<std::string, std::string>& albumNames,
                            const std::string& home) {
  if (hasLocalPath(row)) {
    const std::string& path = row.sourceId();
    const size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    // For a file directly under the root, "/a.jpg", the cut leaves nothing, so the root is put
    // back.
    if (slash == 0) folder = "/";
    std::string base = home;
    // Trailing slashes would defeat the comparisons below. The size test keeps a home of "/"
    // intact, and that home is then not abbreviated.
    while (base.size() > 1 && base.ends_with('/'))
      base.pop_back();
    if (!base.empty() && base != "/") {
      if (folder == base) return "~";
      // The added slash makes the match end at a folder boundary: with home "/home/me", the folder
      // "/home/meg" is not taken as inside it.
      if (folder.starts_with(base + "/")) return "~/" + folder.substr(base.size() + 1);
    }
    return folder;
  }
  auto named = albumNames.find(row.collectionId());
  if (named != albumNames.end()) return named->second;
  const std::string& kind = row.sourceKind();
  if (kind == "android_asset") return "Camera roll";
  if (kind == "staged_file") return "Dropped files";
  if (kind == "apple_photo") return "Photos";
  // A kind without a wording here is shown as stored.
  return kind;
}

std::string failedRowWhen(const UploadQueueRow& row, int64_t nowMs) {
  // The suffix goes to every status other than failed, so a row waiting for its retry can be told
  // from one still failed.
  return relativeTime(row.updatedMs(), nowMs) + (isFailedRow(row) ? "" : ", queued again");
}

std::string failedRowTitle(const UploadQueueRow& row) {
  return row.displayName().empty() ? std::string("Unnamed file") : row.displayName();
}

}  // namespace ombrel::diagnostics
