#include "core_sync/src/db/queue_batch.h"

namespace ombrel::sync::db {

bool deleteStagedFolder(const std::filesystem::path& stagedFile,
                        const std::vector<std::filesystem::path>& inboxes) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path slot = stagedFile.parent_path();
  if (slot.empty()) return false;
  // The slot itself must not be a link: deleting through it would reach its target.
  auto status = fs::symlink_status(slot, error);
  if (error || !fs::is_directory(status)) return false;
  fs::path real = fs::canonical(slot, error);
  if (error) return false;
  for (const auto& inbox : inboxes) {
    fs::path realInbox = fs::canonical(inbox, error);
    if (error) {
      error.clear();
      continue;
    }
    // The lexical path must name the slot inside this inbox too, so a link higher up cannot redirect it.
    fs::path lexical = fs::absolute(slot, error).lexically_normal();
    if (error) return false;
    fs::path lexicalInbox = fs::absolute(inbox, error).lexically_normal();
    if (error) return false;
    if (real.parent_path() != realInbox || real == realInbox) continue;
    if (lexical.parent_path() != lexicalInbox && lexical.parent_path() != realInbox) continue;
    fs::remove_all(real, error);
    return !error;
  }
  return false;
}

void deleteLeftovers(const std::vector<std::string>& stagedPaths,
                     const std::vector<std::filesystem::path>& tempFiles,
                     const std::vector<std::filesystem::path>& inboxes) {
  for (const auto& staged : stagedPaths)
    deleteStagedFolder(staged, inboxes);
  std::error_code error;
  for (const auto& temp : tempFiles) {
    // A temporary file is removed as the entry it is; a link is removed, never followed.
    std::filesystem::remove(temp, error);
    error.clear();
  }
}

}  // namespace ombrel::sync::db
