#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Leftovers of a cancelled import's rows: staged copies and temporary files.
namespace ombrel::sync::db {

// Deletes the folder holding a staged file when, with every link resolved, it is a real folder directly
// inside one of the inbox folders. Symbolic links (the folder itself or the path through it) and anything
// elsewhere are refused. Answers whether the folder was deleted; failures answer false.
bool deleteStagedFolder(const std::filesystem::path& stagedFile,
                        const std::vector<std::filesystem::path>& inboxes);

// Deletes each staged folder (as above), then each temporary file; failures are ignored.
void deleteLeftovers(const std::vector<std::string>& stagedPaths,
                     const std::vector<std::filesystem::path>& tempFiles,
                     const std::vector<std::filesystem::path>& inboxes);

}  // namespace ombrel::sync::db
