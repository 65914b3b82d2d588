#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "features/upload/pipeline/upload_source.h"

namespace ombrel::folder_import {

class FolderFileSource;

inline constexpr const char* kLocalFileLogScope = "local_file";
// How many of a file's recorded watched-folder paths are looked at.
inline constexpr int kLocalSourceIdsLooked = 8;

// Finds the copies of library files that lie in this computer's watched folders, through the folder file
// source registered for watched-folder photos: each recorded path of the file is mapped onto where its
// folder lies now, with the folder held open for previews meanwhile, and only a file that stays inside its
// folder counts. Blocking (it asks the index and the disk): call it off the UI thread.
class LocalFileLocator {
 public:
  // Gives true when it used the file at that path.
  using Action = std::function<bool(const std::string& path)>;
  // The upload-queue row of a file still waiting to upload, when it is one.
  using PendingRow = std::function<std::optional<int64_t>(const std::string& fileId)>;

  // `source`: the source registered under the watched-folder photos' kind; any other finds nothing.
  LocalFileLocator(std::shared_ptr<sync::db::LibraryDb> db, std::shared_ptr<UploadSource> source,
                   PendingRow pendingRow = {});

  // The watched-folder paths of a library file: those of its first recorded source items, then that of
  // its waiting queue row.
  std::vector<std::string> sourceIdsOf(const std::string& fileId) const;
  // Runs `action` on the file of one recorded path where its folder lies now; false when no watched
  // folder holds it, nothing is there, or the action did not use it.
  bool tryOne(const Action& action, const std::string& sourceId) const;
  // tryOne with its failures logged: they find nothing.
  bool withSourceFile(const std::string& sourceId, const Action& action) const;
  // The first of the file's paths that `action` used; false when none. Any failure is logged and finds
  // nothing.
  bool withLocalFile(const std::string& fileId, const Action& action) const;
  bool hasLocalFile(const std::string& fileId) const;

 private:
  std::shared_ptr<sync::db::LibraryDb> db_;
  std::shared_ptr<FolderFileSource> source_;
  PendingRow pendingRow_;
};

}  // namespace ombrel::folder_import
