/*
 * Turns paths or ready candidates into upload queue entries for one folder, falling back to the
 * Files root when none is given. importFiles() stages the paths in the inbox first, while
 * enqueueCandidates() goes straight to the queue. Both add to the same running count, which the
 * closing text can report along with the problems.
 */
#include "features/files/importer/plain_file_importer.h"

#include "core_sync/src/db/upload_tables.h"

namespace ombrel::files {

std::string PlainFileImporter::defaultFolder() {
  LibrarySourceCollections sources(scan_.db, scan_.deviceId, scan_.keys, scan_.writer);
  return sync::db::ensureFilesRoot(sources);
}

void PlainFileImporter::importFiles(const std::vector<std::filesystem::path>& paths,
                                    const std::optional<std::string>& intoFolderId) {
  if (paths.empty()) return;
  // Resolved before staging, so the root may be created even if no path turns out usable.
  const std::string folder = intoFolderId ? *intoFolderId : defaultFolder();
  StageResult staged = inbox_.stage(paths);
  // Collected before the early return below, so an import in which every path failed still reports
  // why.
  for (auto& problem : staged.problems)
    problems_.push_back(std::move(problem));
  if (staged.candidates.empty()) return;
  queued_ += enqueueUploads(scan_.db, staged.candidates, folder, operationId_, kPlainFileSourceKind,
                            std::nullopt, scan_.clock.nowMs());
}

int64_t PlainFileImporter::enqueueCandidates(const std::vector<SourceCandidate>& candidates,
                                             const std::optional<std::string>& folderId) {
  if (candidates.empty()) return 0;
  const std::string folder = folderId ? *folderId : defaultFolder();
  const int64_t added = enqueueUploads(scan_.db, candidates, folder, operationId_, kPlainFileSourceKind,
                                       std::nullopt, scan_.clock.nowMs());
  // The total grows across calls, while the return value covers this call alone.
  queued_ += added;
  return added;
}

std::string plainFilesQueuedText(int64_t queued, size_t problems) {
  // Only 1 takes the singular; 0 gives "0 files queued".
  std::string text = std::to_string(queued) + (queued == 1 ? " file queued" : " files queued");
  if (problems > 0) text += ", " + std::to_string(problems) + " could not be added";
  return text;
}

}  // namespace ombrel::files
