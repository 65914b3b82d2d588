#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/upload_operation_queries.h"

namespace ombrel {

using sync::db::UploadOperationSummary;

// One file an import still holds, as its files sheet lists it.
struct UploadOperationFile {
  int64_t id = 0;
  std::string displayName{};
  int64_t sizeBytes = 0;
  std::string status{};
  std::optional<std::string> fileId{};
  std::optional<std::string> mediaKind{};
  std::optional<std::string> lastError{};
  // Multipart parts already sent.
  int64_t parts = 0;
  bool operator==(const UploadOperationFile&) const = default;
};

// "1 file", "0 files", "1,234 files".
std::string filesText(int64_t count);
// The one line under an import's name: its origin, what it reads, what is left and what failed.
std::string describeOperation(const UploadOperationSummary& summary, bool reading, int64_t nowMs);

struct FileStatusLine {
  std::string text;
  bool error = false;
  bool operator==(const FileStatusLine&) const = default;
};
// The status line of a row of the files sheet; `failure` words a failed row's last error.
FileStatusLine operationFileStatus(const UploadOperationFile& file,
                                   const std::function<std::string(const std::string&)>& failure);
// The last path component, or "Unnamed file".
std::string shownFileName(const std::string& displayName);

// The words of the dialog that asks before an import is cancelled.
struct CancelDialogText {
  std::string title;
  std::string first;
  std::optional<std::string> rescan;
  std::optional<std::string> uploaded;
  std::optional<std::string> removeTitle;
  bool operator==(const CancelDialogText&) const = default;
};
CancelDialogText cancelDialogText(const UploadOperationSummary& summary);

// Cancels an import: marks it cancelled, then removes its rows and, when asked, what it uploaded.
class UploadOperationCanceller {
 public:
  virtual ~UploadOperationCanceller() = default;
  virtual void cancelOperation(int64_t operationId, bool removeUploaded,
                               std::function<void(std::exception_ptr)> done) = 0;
};

// Pages of an import's unfinished files, read off the UI thread and answered on it.
class OperationFilesReads {
 public:
  virtual ~OperationFilesReads() = default;
  virtual void page(int64_t operationId, int64_t afterId, int limit,
                    std::function<void(std::vector<UploadOperationFile>)> done,
                    std::function<void(std::exception_ptr)> failed) = 0;
};

namespace sync::db {
class LibraryDb;
}
// The page query on the open index: rows after `afterId` that are not done or duplicates, by id.
std::vector<UploadOperationFile> readOperationFilesPage(sync::db::LibraryDb& db, int64_t operationId,
                                                        int64_t afterId, int limit);

}  // namespace ombrel
