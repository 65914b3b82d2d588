#include "features/files/index/files_index.h"

#include <algorithm>
#include <thread>
#include <unordered_set>

#include "core_base/src/json.h"
#include "core_base/src/utf16.h"
#include "features/search/words/lower_case.h"

namespace ombrel::files {
namespace {

bool isLiveFolderRow(const sync::db::CollectionRow& row) {
  return row.kind() == kFileFolderKind && !row.deletedHlc() && !row.createdHlc().empty();
}

std::string trimmedName(const std::optional<std::string>& name) {
  if (!name) return kUnnamedFolder;
  const std::string& text = *name;
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  size_t from = 0, to = text.size();
  while (from < to && isSpace(text[from]))
    ++from;
  while (to > from && isSpace(text[to - 1]))
    --to;
  if (from == to) return kUnnamedFolder;
  return text.substr(from, to - from);
}

int64_t integerOr0(const Json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_unsigned()) return static_cast<int64_t>(value.get<uint64_t>());
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (d > -9.2e18 && d < 9.2e18) return static_cast<int64_t>(d);
  }
  return 0;
}

std::vector<std::string> collectionIdsOf(const Json& value) {
  std::vector<std::string> ids;
  const Json* list = &value;
  Json parsed;
  if (value.is_string()) {
    // A list that arrives as its text.
    parsed = Json::parse(value.get_ref<const std::string&>(), nullptr, false);
    list = &parsed;
  }
  if (!list->is_array()) return ids;
  std::unordered_set<std::string> seen;
  for (const auto& id : *list)
    if (id.is_string() && seen.insert(id.get<std::string>()).second) ids.push_back(id.get<std::string>());
  return ids;
}

PlainFileRow plainFileOf(const Json& element) {
  if (!element.is_array() || element.empty() || !element[0].is_string())
    throw FilesIndexError("a plain file of the list has no text id");
  PlainFileRow row;
  row.id = element[0].get<std::string>();
  auto at = [&](size_t i) -> const Json& {
    static const Json none;
    return i < element.size() ? element[i] : none;
  };
  if (at(1).is_string()) row.name = at(1).get<std::string>();
  row.sizeBytes = integerOr0(at(2));
  row.captureMs = integerOr0(at(3));
  row.trashed = integerOr0(at(4)) == 1;
  row.collectionIds = collectionIdsOf(at(5));
  row.lowerName = lowerCased(row.name);
  return row;
}

// Lower-cased name by code units, then id; no locale.
template <class T>
bool nameOrder(const T& a, const T& b) {
  int byName = compareUtf16(a.lowerName, b.lowerName);
  if (byName != 0) return byName < 0;
  return compareUtf16(a.id, b.id) < 0;
}

bool holdsEveryWord(const std::string& lowerName, const std::vector<std::string>& words) {
  for (const auto& word : words)
    if (lowerName.find(word) == std::string::npos) return false;
  return true;
}

template <class T>
void sortMatches(std::vector<FilesMatch<T>>& matches) {
  std::sort(matches.begin(), matches.end(),
            [](const auto& a, const auto& b) { return nameOrder(a.item, b.item); });
}

}  // namespace

const FilesIndexPtr& FilesIndex::empty() {
  static const FilesIndexPtr none = std::make_shared<const FilesIndex>(std::make_shared<const Built>());
  return none;
}

FilesIndexPtr FilesIndex::build(std::string_view plainFilesJson,
                                const std::vector<sync::db::CollectionRow>& rows) {
  Json list = Json::parse(plainFilesJson, nullptr, false);
  if (list.is_discarded() || !(list.is_array() || list.is_null()))
    throw FilesIndexError("the list of plain files is not a JSON list");

  auto built = std::make_shared<Built>();
  built->tree = sync::CollectionTree(rows);
  std::set<std::string> live;
  for (const auto& row : rows) {
    if (isLiveFolderRow(row)) live.insert(row.id());
    if (row.kind() == kFileRootKind) built->roots.insert(row.id());
  }

  // Ancestors that are live folders, per folder, looked up once.
  std::unordered_map<std::string, std::vector<std::string>> above;
  auto ancestorsOf = [&](const std::string& id) -> const std::vector<std::string>& {
    auto it = above.find(id);
    if (it != above.end()) return it->second;
    std::vector<std::string> chain;
    for (auto& each : built->tree.pathTo(id))
      if (live.count(each)) chain.push_back(std::move(each));
    return above.emplace(id, std::move(chain)).first->second;
  };

  std::unordered_map<std::string, int64_t> untrashed, trashed;
  auto listIn = [&](const FolderKey& key, const PlainFileRow& row) {
    auto [it, added] = built->files.try_emplace(key);
    if (added) built->filesOrder.push_back(key);
    it->second.push_back(row);
  };
  std::vector<std::string> fileFolders;
  std::unordered_set<std::string> counted;
  if (list.is_array()) {
    for (const auto& element : list) {
      PlainFileRow row = plainFileOf(element);
      fileFolders.clear();
      counted.clear();
      bool inRoot = false;
      for (const auto& id : row.collectionIds) {
        if (live.count(id)) fileFolders.push_back(id);
        if (built->roots.count(id)) inRoot = true;
      }
      auto& counts = row.trashed ? trashed : untrashed;
      for (const auto& folder : fileFolders) {
        if (counted.insert(folder).second) ++counts[folder];
        for (const auto& up : ancestorsOf(folder))
          if (counted.insert(up).second) ++counts[up];
      }
      if (row.trashed) continue;
      if (fileFolders.empty() || inRoot) listIn(std::nullopt, row);
      for (const auto& folder : fileFolders)
        listIn(folder, row);
      std::string id = row.id;
      built->fileById.insert_or_assign(std::move(id), std::move(row));
    }
  }

  for (const auto& row : rows) {
    if (!isLiveFolderRow(row) || built->folders.count(row.id())) continue;
    FilesFolder folder;
    folder.id = row.id();
    folder.name = trimmedName(row.name());
    folder.lowerName = lowerCased(folder.name);
    auto parent = built->tree.parents().find(row.id());
    if (parent != built->tree.parents().end() && live.count(parent->second)) folder.parentId = parent->second;
    if (auto it = untrashed.find(folder.id); it != untrashed.end()) folder.fileCount = it->second;
    if (auto it = trashed.find(folder.id); it != trashed.end()) folder.trashedCount = it->second;
    built->children[folder.parentId].push_back(folder);
    built->folderIds.insert(folder.id);
    built->folders.emplace(folder.id, std::move(folder));
  }
  for (auto& [key, list] : built->children)
    std::sort(list.begin(), list.end(), nameOrder<FilesFolder>);
  for (auto& [key, list] : built->files)
    std::sort(list.begin(), list.end(), nameOrder<PlainFileRow>);
  return std::make_shared<const FilesIndex>(std::move(built));
}

FilesIndexPtr FilesIndex::withQueued(const std::vector<QueuedPlainFiles>& groups) const {
  if (groups.empty() && queued_.empty()) return shared_from_this();
  auto merged = std::make_shared<FilesIndex>(built_);
  for (const auto& group : groups) {
    FolderKey key;
    if (built_->folderIds.count(group.collectionId)) key = group.collectionId;
    merged->queued_[key].push_back(group);
    if (!key) continue;
    merged->queuedDeep_[*key] += group.count;
    for (const auto& up : built_->tree.pathTo(*key))
      merged->queuedDeep_[up] += group.count;
  }
  return merged;
}

std::vector<FilesFolder> FilesIndex::subfolders(const FolderKey& folderId) const {
  std::vector<FilesFolder> shown;
  auto it = built_->children.find(folderId);
  if (it == built_->children.end()) return shown;
  for (const auto& folder : it->second)
    if (!hides(folder)) shown.push_back(folder);
  return shown;
}

bool FilesIndex::hides(const FilesFolder& folder) const {
  return folder.fileCount == 0 && folder.trashedCount != 0 && queuedDeep(folder.id) <= 0;
}

const std::vector<PlainFileRow>& FilesIndex::filesIn(const FolderKey& folderId) const {
  static const std::vector<PlainFileRow> none;
  auto it = built_->files.find(folderId);
  return it == built_->files.end() ? none : it->second;
}

int64_t FilesIndex::queuedCount(const FolderKey& folderId) const {
  int64_t sum = 0;
  if (auto it = queued_.find(folderId); it != queued_.end())
    for (const auto& group : it->second)
      sum += group.count;
  return sum;
}

int64_t FilesIndex::queuedBytes(const FolderKey& folderId) const {
  int64_t sum = 0;
  if (auto it = queued_.find(folderId); it != queued_.end())
    for (const auto& group : it->second)
      sum += group.bytes;
  return sum;
}

int64_t FilesIndex::queuedFailed(const FolderKey& folderId) const {
  int64_t sum = 0;
  if (auto it = queued_.find(folderId); it != queued_.end())
    for (const auto& group : it->second)
      sum += group.failed;
  return sum;
}

std::vector<std::string> FilesIndex::queuedCollections(const FolderKey& folderId) const {
  std::vector<std::string> ids;
  if (auto it = queued_.find(folderId); it != queued_.end())
    for (const auto& group : it->second)
      ids.push_back(group.collectionId);
  return ids;
}

int64_t FilesIndex::queuedDeep(const std::string& folderId) const {
  auto it = queuedDeep_.find(folderId);
  return it == queuedDeep_.end() ? 0 : it->second;
}

std::vector<FilesFolder> FilesIndex::pathOf(const std::string& folderId) const {
  std::vector<FilesFolder> path;
  auto ids = built_->tree.pathTo(folderId);
  ids.push_back(folderId);
  for (const auto& id : ids)
    if (auto it = built_->folders.find(id); it != built_->folders.end()) path.push_back(it->second);
  return path;
}

std::optional<std::string> FilesIndex::pathText(const FolderKey& folderId) const {
  if (!folderId) return std::nullopt;
  std::string text;
  for (const auto& folder : pathOf(*folderId)) {
    if (!text.empty()) text += " / ";
    text += folder.name;
  }
  return text;
}

const PlainFileRow* FilesIndex::fileById(const std::string& id) const {
  auto it = built_->fileById.find(id);
  return it == built_->fileById.end() ? nullptr : &it->second;
}

std::vector<std::string> filesQueryWords(std::string_view query) {
  std::vector<std::string> words;
  std::u16string lowered = lowerCased(toUtf16(query));
  std::u16string word;
  auto flush = [&] {
    if (!word.empty()) words.push_back(fromUtf16(word));
    word.clear();
  };
  for (char16_t unit : lowered) {
    if (isNameSpace(unit))
      flush();
    else
      word.push_back(unit);
  }
  flush();
  return words;
}

std::vector<FilesMatch<FilesFolder>> FilesIndex::searchFolders(std::string_view query) const {
  std::vector<FilesMatch<FilesFolder>> matches;
  auto words = filesQueryWords(query);
  if (words.empty()) return matches;
  for (const auto& [key, list] : built_->children)
    for (const auto& folder : list) {
      if (hides(folder) || !holdsEveryWord(folder.lowerName, words)) continue;
      matches.push_back({folder, pathText(folder.parentId), folder.parentId});
    }
  sortMatches(matches);
  return matches;
}

std::vector<FilesMatch<PlainFileRow>> FilesIndex::searchFiles(std::string_view query) const {
  std::vector<FilesMatch<PlainFileRow>> matches;
  auto words = filesQueryWords(query);
  if (words.empty()) return matches;
  std::unordered_set<std::string> taken;
  for (const auto& key : built_->filesOrder) {
    const auto& list = built_->files.at(key);
    std::optional<std::optional<std::string>> path;
    for (const auto& file : list) {
      if (!holdsEveryWord(file.lowerName, words) || !taken.insert(file.id).second) continue;
      if (!path) path = pathText(key);
      matches.push_back({file, *path, key});
    }
  }
  sortMatches(matches);
  return matches;
}

FilesBuildRunner threadBuildRunner() {
  return [](std::function<FilesIndexPtr()> work) { return std::async(std::launch::async, std::move(work)); };
}

std::future<FilesIndexPtr> startFilesIndexBuild(std::string plainFilesJson,
                                                std::vector<sync::db::CollectionRow> rows,
                                                const FilesBuildRunner& runner) {
  if (buildsOnWorker(plainFilesJson))
    return runner(
        [text = std::move(plainFilesJson), rows = std::move(rows)] { return FilesIndex::build(text, rows); });
  std::promise<FilesIndexPtr> done;
  try {
    done.set_value(FilesIndex::build(plainFilesJson, rows));
  } catch (...) {
    done.set_exception(std::current_exception());
  }
  return done.get_future();
}

bool isNameSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0a:
    case 0x0b:
    case 0x0c:
    case 0x0d:
    case 0x20:
    case 0xa0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202f:
    case 0x205f:
    case 0x3000:
    case 0xfeff:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200a;
  }
}

}  // namespace ombrel::files
