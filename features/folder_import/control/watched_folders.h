#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/json.h"
#include "features/folder_import/scan/folder_scanner.h"

namespace ombrel::folder_import {

inline constexpr const char* kWatchedFoldersFile = "watched_folders.json";
// Its name in earlier versions.
inline constexpr const char* kOldWatchedFoldersFile = "macos_folders.json";

// One folder as the list file writes it; flags at their defaults are left out.
Json watchedFolderToJson(const WatchedFolder& folder);
// None when a required key is missing or of the wrong type.
std::optional<WatchedFolder> watchedFolderFromJson(const Json& value);

// The list of folders in one JSON file of the application-support folder.
class WatchedFoldersStore {
 public:
  explicit WatchedFoldersStore(std::filesystem::path file) : file_(std::move(file)) {}
  // The list of the support folder, taking over an earlier version's file first.
  static WatchedFoldersStore inSupportFolder(const std::filesystem::path& support);

  // A missing, unreadable or malformed file reads as an empty list; malformed entries are skipped.
  std::vector<WatchedFolder> load() const;
  // The whole list through a flushed temporary file renamed over the old one. Throws std::system_error.
  void save(const std::vector<WatchedFolder>& folders) const;
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

// The folders the library fills from. Changes run one at a time and are saved before anyone sees them;
// reads are safe from any thread (the upload sources read it from the worker's).
class WatchedFolders {
 public:
  using Folders = std::vector<WatchedFolder>;
  using Listener = std::function<void(const Folders&)>;

  explicit WatchedFolders(WatchedFoldersStore store) : store_(std::move(store)) {}

  Folders list() const;
  std::optional<WatchedFolder> byId(const std::string& id) const;

  // Applies `change` to the list; a different result is saved, then published to the listeners (on the
  // caller's thread). A failed save throws and leaves the list as it was. True when the list changed.
  bool change(const std::function<Folders(Folders)>& change);
  // Replaces any folder of the same id and puts this one last.
  bool put(const WatchedFolder& folder);
  bool remove(const std::string& id);
  bool update(const std::string& id, const std::function<WatchedFolder(WatchedFolder)>& edit);

  // Told each list after a change until the handle goes.
  std::shared_ptr<void> listen(Listener listener);

 private:
  void loadLocked() const;

  WatchedFoldersStore store_;
  mutable std::mutex changing_;
  mutable std::mutex mutex_;
  mutable std::optional<Folders> folders_;
  std::shared_ptr<std::map<int, Listener>> listeners_ = std::make_shared<std::map<int, Listener>>();
  int nextListener_ = 0;
};

// The folders that are not one-time imports, in list order.
std::vector<WatchedFolder> standingFolders(const std::vector<WatchedFolder>& folders);

// The first text after every text that starts with `prefix`: its last byte raised by one.
std::string rangeEnd(const std::string& prefix);

}  // namespace ombrel::folder_import
