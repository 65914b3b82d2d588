/*
 * Keeps a list of folders in memory and mirrors it to a JSON file. The file is read on first use;
 * after that the copy in memory answers reads, and put, remove and update all go through change,
 * which computes the new list, saves it, swaps it in and then calls the listeners. Two mutexes
 * share the work: changing_ keeps changes in single file from start to end, while mutex_ guards
 * the list and the listeners for short moments, so readers do not wait for the disk during a save.
 */
#include "features/folder_import/control/watched_folders.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core_base/src/base64.h"
#include "features/folder_import/scan/scan_index_store.h"

namespace ombrel::folder_import {
namespace fs = std::filesystem;

namespace {

std::optional<int64_t> wholeNumber(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int64_t>();
  double value = it->get<double>();
  if (!std::isfinite(value) || std::fabs(value) > 9.0e18) return std::nullopt;
  return static_cast<int64_t>(std::trunc(value));
}

// A missing key or a non-boolean value matches neither true nor false, so the caller sets the
// default: asking for true defaults to false, and negating a question for false defaults to true.
bool exactly(const Json& object, const char* key, bool wanted) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>() == wanted;
}

// Trailing slashes are dropped first, so /p/Holiday/ gives Holiday. A lone slash is kept by the
// trimming and then gives an empty name.
std::string baseNameOf(const std::string& path) {
  auto trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.pop_back();
  auto slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

}  // namespace

Json watchedFolderToJson(const WatchedFolder& folder) {
  Json out = Json::object();
  out["bookmarkId"] = folder.id;
  out["path"] = folder.path;
  out["displayName"] = folder.displayName;
  // The key is written even when there is no bookmark, because the reader skips an entry that
  // lacks it.
  out["bookmark"] = folder.bookmark.value_or("");
  out["lastScanMs"] = folder.lastScanMs ? Json(*folder.lastScanMs) : Json(nullptr);
  out["lastScanFound"] = folder.lastScanFound;
  out["lastScanQueued"] = folder.lastScanQueued;
  out["lastScanRemoved"] = folder.lastScanRemoved;
  out["lastScanError"] = folder.lastScanError ? Json(*folder.lastScanError) : Json(nullptr);
  if (folder.content == FolderContent::files) out["content"] = "files";
  if (folder.oneTime) out["oneTime"] = true;
  if (folder.scanFinished) out["scanFinished"] = true;
  if (!folder.watchAutomatically) out["watchAutomatically"] = false;
  if (folder.parentCollectionId) out["parentCollectionId"] = *folder.parentCollectionId;
  if (folder.skipGenerated) out["skipGenerated"] = true;
  return out;
}

std::optional<WatchedFolder> watchedFolderFromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto id = jsonText(value, "bookmarkId");
  auto path = jsonText(value, "path");
  auto bookmark = jsonText(value, "bookmark");
  if (!id || !path || !bookmark) return std::nullopt;
  WatchedFolder folder;
  folder.id = *id;
  folder.path = *path;
  folder.displayName = jsonText(value, "displayName").value_or(baseNameOf(*path));
  folder.bookmark = *bookmark;
  folder.lastScanMs = wholeNumber(value, "lastScanMs");
  folder.lastScanFound = wholeNumber(value, "lastScanFound").value_or(0);
  folder.lastScanQueued = wholeNumber(value, "lastScanQueued").value_or(0);
  folder.lastScanRemoved = wholeNumber(value, "lastScanRemoved").value_or(0);
  folder.lastScanError = jsonText(value, "lastScanError");
  // Any other text, or none, reads as photos, which is why the writer names only files.
  folder.content = jsonText(value, "content") == "files" ? FolderContent::files : FolderContent::photos;
  folder.oneTime = exactly(value, "oneTime", true);
  folder.scanFinished = exactly(value, "scanFinished", true);
  folder.watchAutomatically = !exactly(value, "watchAutomatically", false);
  folder.parentCollectionId = jsonText(value, "parentCollectionId");
  folder.skipGenerated = exactly(value, "skipGenerated", true);
  return folder;
}

WatchedFoldersStore WatchedFoldersStore::inSupportFolder(const std::filesystem::path& support) {
  // The move has to come before the first load, or the list under the old name would be missed.
  moveToNewName(support / kOldWatchedFoldersFile, support / kWatchedFoldersFile);
  return WatchedFoldersStore(support / kWatchedFoldersFile);
}

std::vector<WatchedFolder> WatchedFoldersStore::load() const {
  std::ifstream in(file_, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return {};
  // The list is small; a file far beyond any real list is not ours.
  auto parsed = parseJson(text.str(), JsonLimits{64 << 20, 16});
  if (!parsed || !parsed->is_object()) return {};
  auto folders = parsed->find("folders");
  if (folders == parsed->end() || !folders->is_array()) return {};
  std::vector<WatchedFolder> out;
  for (const auto& entry : *folders)
    if (auto folder = watchedFolderFromJson(entry)) out.push_back(std::move(*folder));
  return out;
}

void WatchedFoldersStore::save(const std::vector<WatchedFolder>& folders) const {
  Json body = Json::object();
  body["v"] = 2;
  body["folders"] = Json::array();
  for (const auto& folder : folders)
    body["folders"].push_back(watchedFolderToJson(folder));
  fs::create_directories(file_.parent_path());
  // The temporary file sits beside the target, so the rename stays within one file system and a
  // reader finds either the old list or the new one, not half of one.
  fs::path temp = file_;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << body.dump();
    out.flush();
    // Checked after the flush, since a buffered write may fail only then. Streams need not set
    // errno, so EIO stands in when it is 0.
    if (!out)
      throw std::system_error(errno ? errno : EIO, std::generic_category(), "writing the folder list");
  }
  fs::rename(temp, file_);
}

// The caller must hold mutex_. The file is read once; later edits to it from outside are not
// noticed.
void WatchedFolders::loadLocked() const {
  if (!folders_) folders_ = store_.load();
}

WatchedFolders::Folders WatchedFolders::list() const {
  std::lock_guard lock(mutex_);
  loadLocked();
  return *folders_;
}

std::optional<WatchedFolder> WatchedFolders::byId(const std::string& id) const {
  std::lock_guard lock(mutex_);
  loadLocked();
  for (const auto& folder : *folders_)
    if (folder.id == id) return folder;
  return std::nullopt;
}

// changing_ is held to the end, listeners included, so neither the passed function nor a listener
// may call change, put, remove or update on the same object: that would lock the mutex twice on
// one thread. Both may call list or byId, as mutex_ is free while they run.
bool WatchedFolders::change(const std::function<Folders(Folders)>& change) {
  std::lock_guard changing(changing_);
  // Here change is the parameter, not this method. The call to list also makes sure folders_ is
  // loaded before it is dereferenced below.
  Folders next = change(list());
  {
    std::lock_guard lock(mutex_);
    if (next == *folders_) return false;
  }
  // Saved before folders_ is assigned, so an exception leaves the list in memory untouched and no
  // listener is told.
  store_.save(next);
  // The listeners are called from a copy, so one may drop its handle or add another during the
  // loop. One removed after the copy was taken can still get this last call.
  std::map<int, Listener> listeners;
  {
    std::lock_guard lock(mutex_);
    folders_ = next;
    listeners = *listeners_;
  }
  for (auto& [key, listener] : listeners)
    listener(next);
  return true;
}

// Order is part of the comparison: putting an unchanged a into [a, b] gives [b, a] and is saved,
// while putting an unchanged last folder returns false.
bool WatchedFolders::put(const WatchedFolder& folder) {
  return change([&](Folders folders) {
    std::erase_if(folders, [&](const WatchedFolder& each) { return each.id == folder.id; });
    folders.push_back(folder);
    return folders;
  });
}

bool WatchedFolders::remove(const std::string& id) {
  return change([&](Folders folders) {
    std::erase_if(folders, [&](const WatchedFolder& each) { return each.id == id; });
    return folders;
  });
}

// The edited folder keeps its place in the list. An unknown id, or an edit that returns an equal
// folder, writes nothing and returns false.
bool WatchedFolders::update(const std::string& id, const std::function<WatchedFolder(WatchedFolder)>& edit) {
  return change([&](Folders folders) {
    for (auto& folder : folders)
      if (folder.id == id) folder = edit(folder);
    return folders;
  });
}

std::shared_ptr<void> WatchedFolders::listen(Listener listener) {
  std::lock_guard lock(mutex_);
  int key = nextListener_++;
  (*listeners_)[key] = std::move(listener);
  std::weak_ptr<std::map<int, Listener>> weak = listeners_;
  // The pointer is null and serves only for its deleter, which runs when the last copy of the
  // handle goes. The weak pointer lets a handle outlive this object: once the map is gone, the
  // deleter touches neither this nor mutex_.
  return std::shared_ptr<void>(nullptr, [this, weak, key](void*) {
    if (auto alive = weak.lock()) {
      std::lock_guard lock(mutex_);
      alive->erase(key);
    }
  });
}

std::vector<WatchedFolder> standingFolders(const std::vector<WatchedFolder>& folders) {
  std::vector<WatchedFolder> out;
  for (const auto& folder : folders)
    if (!folder.oneTime) out.push_back(folder);
  return out;
}

// Trailing 0xFF bytes cannot be raised, so they are dropped and the byte before them is raised
// instead: "a" followed by 0xFF gives "b". An empty prefix, or one of 0xFF bytes alone, gives an
// empty string, which means there is no upper bound.
std::string rangeEnd(const std::string& prefix) {
  std::string end = prefix;
  while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xFF)
    end.pop_back();
  if (!end.empty()) end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
  return end;
}

}  // namespace ombrel::folder_import
