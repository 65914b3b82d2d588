#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "features/folder_import/scan/folder_scanner.h"
#include "features/upload/pipeline/drop_inbox.h"
#include "features/upload/pipeline/enqueue.h"

namespace ombrel::files {

inline constexpr const char* kPlainFileSourceKind = "plain_file";

// Puts plain files into the upload queue of a Files folder: copies them into the drop inbox first, so the
// queue never depends on the chosen file staying where it was. One importer serves one import; its caller
// reads `queued` and `problems` when it is done. Calls block on the disk and the index.
class PlainFileImporter {
 public:
  PlainFileImporter(folder_import::ScanContext scan, const DropInbox& inbox,
                    std::optional<int64_t> operationId)
      : scan_(scan), inbox_(inbox), operationId_(operationId) {}

  // Into the folder, or into the Files root (made when missing) for none. Nothing at all for no paths.
  void importFiles(const std::vector<std::filesystem::path>& paths,
                   const std::optional<std::string>& intoFolderId = std::nullopt);
  // Candidates ready already (a zip made of a dropped folder), without staging; the number queued.
  int64_t enqueueCandidates(const std::vector<SourceCandidate>& candidates,
                            const std::optional<std::string>& folderId);
  // The Files root's id, made when missing.
  std::string defaultFolder();

  int64_t queued() const { return queued_; }
  const std::vector<ImportProblem>& problems() const { return problems_; }

 private:
  folder_import::ScanContext scan_;
  const DropInbox& inbox_;
  std::optional<int64_t> operationId_;
  std::vector<ImportProblem> problems_;
  int64_t queued_ = 0;
};

// The line that ends "Add files": "3 files queued", with ", 2 could not be added" when some failed.
std::string plainFilesQueuedText(int64_t queued, size_t problems);

}  // namespace ombrel::files
