#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/storage_queries.h"
#include "core_sync/src/oplog/collection_tree.h"

namespace ombrel::files {

using FolderKey = std::optional<std::string>;  // a folder's id; none for the top level
using sync::db::QueuedPlainFiles;

inline constexpr const char* kFileFolderKind = "file_folder";
inline constexpr const char* kFileRootKind = "file_root";
inline constexpr const char* kUnnamedFolder = "Folder";
// Builds of a text this long or longer run on a worker.
inline constexpr size_t kWorkerBuildChars = 100'000;

struct PlainFileRow {
  std::string id;
  std::string name;
  int64_t sizeBytes = 0;
  int64_t captureMs = 0;
  bool trashed = false;
  std::vector<std::string> collectionIds;
  // The name lower-cased once, for sorting and search.
  std::string lowerName;
  bool operator==(const PlainFileRow&) const = default;
};

struct FilesFolder {
  std::string id;
  std::string name;
  std::optional<std::string> parentId;
  int64_t fileCount = 0;
  int64_t trashedCount = 0;
  std::string lowerName;
  bool operator==(const FilesFolder&) const = default;
};

struct WaitingPlainFile {
  int64_t id = 0;
  std::string name;
  int64_t sizeBytes = 0;
  bool failed = false;
  bool operator==(const WaitingPlainFile&) const = default;
};

// The list of plain files or the folder rows could not be read: the Files screen shows it failed.
class FilesIndexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One search result, pointing into the index that found it, which must outlive it: the match, the path text
// of the folder holding it (null at the top level) and that folder's key (an empty key at the top level).
template <class T>
struct FilesMatch {
  const T* item = nullptr;
  const std::string* path = nullptr;
  const FolderKey* folderId = nullptr;
};

class FilesIndex;
using FilesIndexPtr = std::shared_ptr<const FilesIndex>;

// The in-memory picture of the Files area, derived from the index and never written back. Immutable: a
// merge of queued groups shares the built part with the index it came from.
class FilesIndex : public std::enable_shared_from_this<FilesIndex> {
 public:
  // The part built from the plain files and the folder rows. Every untrashed file is held once, in `rows`;
  // the lists and `fileById` point into it, so a built part is never copied.
  struct Built {
    Built() = default;
    Built(const Built&) = delete;
    Built& operator=(const Built&) = delete;

    std::map<std::string, FilesFolder> folders;
    std::set<std::string> roots;
    std::map<FolderKey, std::vector<FilesFolder>> children;
    std::vector<PlainFileRow> rows;
    std::map<FolderKey, std::vector<const PlainFileRow*>> files;
    // The keys of `files` in the order they were first filled.
    std::vector<FolderKey> filesOrder;
    sync::CollectionTree tree;
    std::unordered_map<std::string_view, const PlainFileRow*> fileById;
    std::set<std::string> folderIds;
    // Each live folder's path text ("A / B"), for search results.
    std::unordered_map<std::string, std::string> pathTexts;
    // What a search reads, in the order it answers (by lower-cased name, then id), so that a search only
    // filters: every listed file once, under the first place it is listed, with that folder's path text;
    // its lower-cased name in `searchText` from `searchStarts[i]` up to the line end that follows it. A
    // query word never holds a line end, so it can only match inside one name.
    struct SearchEntry {
      const PlainFileRow* file;
      const FolderKey* folder;
      const std::string* path;
    };
    std::vector<SearchEntry> searchEntries;
    std::string searchText;
    std::vector<uint32_t> searchStarts;
    // Every live folder in the same order, with the path text of its parent.
    std::vector<FilesMatch<FilesFolder>> folderEntries;
  };

  // The one shared index of nothing: a reader tells by identity that no index has arrived yet.
  static const FilesIndexPtr& empty();

  // Decodes the JSON list of plain files and builds over the folder and root rows. FilesIndexError when the
  // text is not a list or an element's id is not text.
  static FilesIndexPtr build(std::string_view plainFilesJson,
                             const std::vector<sync::db::CollectionRow>& rows);
  // The same merged with queued groups; the same index when both are empty.
  FilesIndexPtr withQueued(const std::vector<QueuedPlainFiles>& groups) const;

  const std::map<std::string, FilesFolder>& folders() const { return built_->folders; }
  const std::set<std::string>& roots() const { return built_->roots; }
  const std::map<FolderKey, std::vector<FilesFolder>>& children() const { return built_->children; }
  const std::map<FolderKey, std::vector<const PlainFileRow*>>& files() const { return built_->files; }
  const std::vector<FolderKey>& filesOrder() const { return built_->filesOrder; }
  const sync::CollectionTree& tree() const { return built_->tree; }
  size_t fileCount() const { return built_->fileById.size(); }
  const std::set<std::string>& folderIds() const { return built_->folderIds; }
  const std::map<FolderKey, std::vector<QueuedPlainFiles>>& queued() const { return queued_; }
  const std::map<std::string, int64_t>& queuedDeepMap() const { return queuedDeep_; }

  std::vector<FilesFolder> subfolders(const FolderKey& folderId) const;
  const std::vector<const PlainFileRow*>& filesIn(const FolderKey& folderId) const;
  int64_t queuedCount(const FolderKey& folderId) const;
  int64_t queuedBytes(const FolderKey& folderId) const;
  int64_t queuedFailed(const FolderKey& folderId) const;
  std::vector<std::string> queuedCollections(const FolderKey& folderId) const;
  int64_t queuedDeep(const std::string& folderId) const;
  std::vector<FilesFolder> pathOf(const std::string& folderId) const;
  std::optional<std::string> pathText(const FolderKey& folderId) const;
  const PlainFileRow* fileById(const std::string& id) const;
  // Hidden while browsing and searching: no untrashed file, some trashed one and nothing queued below it.
  bool hides(const FilesFolder& folder) const;

  // Folders and files whose own name holds every word of the (trimmed) query, each sorted; the matches
  // point into this index.
  std::vector<FilesMatch<FilesFolder>> searchFolders(std::string_view query) const;
  std::vector<FilesMatch<PlainFileRow>> searchFiles(std::string_view query) const;

  explicit FilesIndex(std::shared_ptr<const Built> built) : built_(std::move(built)) {}

 private:
  std::shared_ptr<const Built> built_;
  std::map<FolderKey, std::vector<QueuedPlainFiles>> queued_;
  std::map<std::string, int64_t> queuedDeep_;
};

// The query words: the query lower-cased and cut at runs of white space.
// The blanks a name's trim and a search's word split skip: ASCII and Unicode spaces and line ends.
bool isNameSpace(char32_t c);
std::vector<std::string> filesQueryWords(std::string_view query);

// True when a build of this text belongs on a worker.
inline bool buildsOnWorker(std::string_view plainFilesJson) {
  return plainFilesJson.size() >= kWorkerBuildChars;
}

// Runs a build somewhere else and hands back its result or its failure.
using FilesBuildRunner = std::function<std::future<FilesIndexPtr>(std::function<FilesIndexPtr()>)>;
// A thread of its own per build.
FilesBuildRunner threadBuildRunner();

// Builds at once on this thread below the worker threshold, else through `runner` with its own copies of
// the text and the rows. The future holds the index or the build's failure.
std::future<FilesIndexPtr> startFilesIndexBuild(std::string plainFilesJson,
                                                std::vector<sync::db::CollectionRow> rows,
                                                const FilesBuildRunner& runner = threadBuildRunner());

}  // namespace ombrel::files
