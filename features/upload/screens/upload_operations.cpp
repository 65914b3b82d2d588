/*
 * Words the state of an import for the upload screens and reads the pages of files behind its
 * files sheet. The current time and the wording of a failure come in as arguments.
 * readOperationFilesPage() does the database work here; operationFileStatus() and shownFileName()
 * can then word each row it returns, while describeOperation() and cancelDialogText() work from
 * the import's summary counts.
 */
#include "features/upload/screens/upload_operations.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>

#include "core/ui/size_format.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/table.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "features/upload/screens/upload_status_bar.h"
#include "features/upload/status/byte_text.h"

namespace ombrel {
namespace {

// 8 MiB, the size counted for each part sent when progress is worded.
constexpr int64_t kPartBytes = 8'388'608;

// Compares local calendar dates, not elapsed hours: a time of 23:50 is "yesterday" twenty minutes
// later. A creation time in the future gives a negative count and reads "today". Older days name
// the month in English whatever the system language, and leave out the year.
std::string dayWord(int64_t createdMs, int64_t nowMs) {
  const QDate created = QDateTime::fromMSecsSinceEpoch(createdMs).date();
  const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
  const qint64 days = created.daysTo(today);
  if (days <= 0) return "today";
  if (days == 1) return "yesterday";
  return "on " + QLocale(QLocale::English).toString(created, QStringLiteral("d MMM")).toStdString();
}

// The two standing sources, "watched" and "camera_roll", return before a day is worked out. A kind
// not listed here reads "Added" with its day.
std::string origin(const UploadOperationSummary& s, int64_t nowMs) {
  if (s.kind == "watched") return "Watched folder";
  if (s.kind == "camera_roll") return "Backup";
  const std::string day = dayWord(s.createdMs, nowMs);
  if (s.kind == "drop" || s.kind == "files") return "Dropped " + day;
  if (s.kind == "share") return "Shared " + day;
  if (s.kind == "link") return "From a link " + day;
  if (s.kind == "reimport") return "Re-imported " + day;
  if (s.kind == "apple_photos") return "Imported " + day;
  if (s.kind == "camera") return "From the camera " + day;
  if (s.kind == "merge") return "Merged " + day;
  if (s.kind == "chat") return "From a chat " + day;
  return "Added " + day;
}

bool zipping(const UploadOperationSummary& s) {
  return s.bookmarkId && s.bookmarkId->starts_with("zip:");
}

}  // namespace

std::string filesText(int64_t count) {
  return count == 1 ? "1 file" : uploadCount(count) + " files";
}

std::string describeOperation(const UploadOperationSummary& s, bool reading, int64_t nowMs) {
  // A cancelled import shows this line alone. Failed files count too: 3 pending, 1 working and 2
  // failed give "Cancelling, 6 files to remove".
  if (s.cancelled) return "Cancelling, " + filesText(s.pending + s.working + s.failed) + " to remove";
  std::vector<std::string> parts{origin(s, nowMs)};
  if (reading) parts.emplace_back(zipping(s) ? "zipping the folder" : "reading the folder");
  // Files being worked on still count as waiting. With 2 pending, 1 working and 1 failed, a drop
  // of today reads "Dropped today, 3 files", then the bytes left if there are any, then "1
  // failed".
  const int64_t waiting = s.pending + s.working;
  if (waiting > 0) parts.push_back(filesText(waiting));
  if (waiting > 0 && s.bytesToGo > 0) parts.push_back(formatBytes(s.bytesToGo) + " left");
  if (s.failed > 0) parts.push_back(uploadCount(s.failed) + " failed");
  std::string out;
  for (const auto& part : parts)
    out += (out.empty() ? "" : ", ") + part;
  return out;
}

std::string shownFileName(const std::string& displayName) {
  const auto slash = displayName.find_last_of('/');
  // A name without a slash is kept whole; one that ends in a slash leaves nothing and becomes
  // "Unnamed file".
  std::string last = slash == std::string::npos ? displayName : displayName.substr(slash + 1);
  return last.empty() ? "Unnamed file" : last;
}

FileStatusLine operationFileStatus(const UploadOperationFile& f,
                                   const std::function<std::string(const std::string&)>& failure) {
  // The order of these tests matters: a pending file with parts sent must be caught before the
  // tests that show only its size. This is the one case that sets the error flag, and `failure`
  // gets an empty string when no error was stored.
  if (f.status == "failed") return {failure(f.lastError.value_or("")), true};
  if (f.status == "pending" && f.parts > 0)
    return {formatTransferred(f.parts * kPartBytes, f.sizeBytes) + " sent"};
  if (f.status == "pending" && f.sizeBytes < 1) return {"Size not known yet"};
  if (f.status == "pending") return {formatBytes(f.sizeBytes)};
  if (f.status == "review") return {"Not in the library yet, waiting for a look"};
  // Every status not matched above ends here.
  return {"Uploading"};
}

CancelDialogText cancelDialogText(const UploadOperationSummary& s) {
  CancelDialogText t;
  t.title = "Cancel \"" + s.name + "\"?";
  const int64_t left = s.pending + s.working + s.failed;
  // Nothing queued while zipping means that only the unfinished zip is lost. The last case covers
  // an import with no files left to remove that isn't zipping.
  if (left == 0 && zipping(s))
    t.first = "The zip so far is deleted and nothing uploads. The folder stays as it is.";
  else if (left > 0)
    t.first = filesText(left) + ", " + formatBytes(s.bytesToGo) + ", " + (left == 1 ? "does" : "do") +
              " not upload. The originals on this device stay where they are.";
  else
    t.first = "The rest of the folder is not read, and nothing more uploads.";
  // For other kinds `rescan` stays unset, so the dialog can tell that there is no such line.
  if (s.kind == "watched" || s.kind == "reimport" || s.kind == "not_imported")
    t.rescan = "The next scan of this folder queues them again, unless it comes off Watched folders.";
  // `uploaded` and `removeTitle` are set together or not at all.
  if (s.done > 0) {
    t.uploaded = s.done == 1 ? "1 file is uploaded already and stays in the library."
                             : uploadCount(s.done) + " files are uploaded already and stay in the library.";
    t.removeTitle = s.done == 1 ? "Also remove the 1 already uploaded"
                                : "Also remove the " + uploadCount(s.done) + " already uploaded";
  }
  return t;
}

std::vector<UploadOperationFile> readOperationFilesPage(sync::db::LibraryDb& db, int64_t operationId,
                                                        int64_t afterId, int limit) {
  using sync::db::DbValue;
  return db.call([&](sync::db::DbContext& context) {
    // Paging goes by id, so rows that leave the queue between two pages don't shift the later
    // ones, as an offset would. json_array_length() raises an error on malformed JSON, hence the
    // json_valid() test; missing or invalid JSON counts as 0 parts.
    const auto rows = context.select(
        "SELECT id, display_name, size_bytes, status, file_id, media_kind, last_error, "
        "COALESCE(CASE WHEN json_valid(parts_json) THEN json_array_length(parts_json) END, 0) AS parts "
        "FROM upload_queue WHERE operation_id = ? AND id > ? AND status NOT IN (?, ?) ORDER BY id LIMIT ?",
        {DbValue(operationId), DbValue(afterId), DbValue(std::string(sync::db::queue_status::done)),
         DbValue(std::string(sync::db::queue_status::duplicate)), DbValue(int64_t(limit))});
    std::vector<UploadOperationFile> files;
    files.reserve(rows.size());
    auto text = [](const DbValue& v) -> std::optional<std::string> {
      if (sync::db::isNull(v)) return std::nullopt;
      return sync::db::convertText(v);
    };
    // A null size becomes 0, which operationFileStatus() words as "Size not known yet" for a
    // pending file without parts.
    auto integer = [](const DbValue& v) -> int64_t {
      return sync::db::isNull(v) ? 0 : sync::db::convertInteger(v, "operation file");
    };
    // The positions follow the column order of the SELECT, so the two must change together.
    for (const auto& row : rows)
      files.push_back(UploadOperationFile{.id = integer(row.at(0)),
                                          .displayName = text(row.at(1)).value_or(""),
                                          .sizeBytes = integer(row.at(2)),
                                          .status = text(row.at(3)).value_or(""),
                                          .fileId = text(row.at(4)),
                                          .mediaKind = text(row.at(5)),
                                          .lastError = text(row.at(6)),
                                          .parts = integer(row.at(7))});
    return files;
  });
}

}  // namespace ombrel
