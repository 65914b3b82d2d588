/*
 * Clears out the folder of plain copies inside the cache directory. The public sweeps differ only
 * in the predicate they hand to sweepEntries, which lists the folder, picks entries and deletes
 * them through removeQuietly.
 */
#include "features/library/originals/opened_folder.h"

#include <string>
#include <system_error>
#include <vector>

namespace ombrel::library {

namespace fs = std::filesystem;

fs::path openedFolder(const fs::path& cacheDir) {
  return cacheDir / "opened";
}

void removeQuietly(const fs::path& path) {
  std::error_code error;
  // remove_all never follows a link it meets: the link itself goes.
  fs::remove_all(path, error);
}

namespace {

template <class Wanted>
void sweepEntries(const fs::path& cacheDir, Wanted wanted) {
  const fs::path folder = openedFolder(cacheDir);
  std::error_code error;
  // symlink_status does not follow links, so an opened folder that is itself a link is left alone,
  // as is a missing one.
  if (!fs::is_directory(fs::symlink_status(folder, error))) return;
  // Paths are collected before anything is deleted, so the directory is not changed while it is
  // being iterated.
  std::vector<fs::path> doomed;
  try {
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::error_code kindError;
      const bool realFolder = !entry.is_symlink(kindError) && entry.is_directory(kindError);
      if (wanted(entry.path(), realFolder)) doomed.push_back(entry.path());
    }
  } catch (const fs::filesystem_error&) {
    return;  // a listing that fails ends the sweep
  }
  for (const auto& path : doomed)
    removeQuietly(path);
}

}  // namespace

void sweepOpenedFolder(const fs::path& cacheDir, const std::optional<fs::path>& keep, bool all) {
  sweepEntries(cacheDir, [&](const fs::path& path, bool realFolder) {
    // `all` wins over `keep` and also takes plain files and links, which the name test below
    // passes over.
    if (all) return true;
    const bool handoff = realFolder && path.filename().string().starts_with("handoff-");
    return handoff && !(keep && path == *keep);
  });
}

void removeEmergencyKits(const fs::path& cacheDir) {
  sweepEntries(cacheDir, [](const fs::path& path, bool realFolder) {
    return realFolder && path.filename().string().starts_with("kit-");
  });
}

}  // namespace ombrel::library
