#pragma once

#include <filesystem>
#include <optional>

namespace ombrel::library {

// The one folder of plain copies handed to other applications: `<cache>/opened`. Names no disk entry.
std::filesystem::path openedFolder(const std::filesystem::path& cacheDir);

// Deletes from the opened folder: the hand-off folders ("handoff-...") but `keep`, and with `all` every
// entry. Links are removed as links, never followed. A missing folder is no work; an entry that cannot be
// deleted is skipped. Blocking: callers run it off the UI thread.
void sweepOpenedFolder(const std::filesystem::path& cacheDir,
                       const std::optional<std::filesystem::path>& keep, bool all);

// Deletes the emergency kit folders ("kit-...") of the opened folder.
void removeEmergencyKits(const std::filesystem::path& cacheDir);

// Deletes `path` and what it holds; a link goes as a link. Errors are ignored.
void removeQuietly(const std::filesystem::path& path);

}  // namespace ombrel::library
