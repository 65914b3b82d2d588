/*
 * Tells row keys apart by their prefix and turns sets of keys or folders into plans for the
 * commands. A key without a known prefix is taken as a file id. The deletion plan sorts the files
 * of the doomed folders into those to trash and those that merely leave, and the move request
 * gathers what the chosen rows stand for. Both are built from the index and change nothing in it.
 */
#include "features/files/commands/files_keys.h"

#include <charconv>
#include <unordered_set>

namespace ombrel::files {

bool isFolderKey(std::string_view key) {
  // A key shorter than the prefix compares as unequal, since substr stops at the end of the text.
  return key.substr(0, 4) == kFolderKeyPrefix;
}

std::string folderIdOf(std::string_view key) {
  // The size test matters: substr throws when it starts past the end. The prefix itself is not
  // checked here.
  return std::string(key.size() >= 4 ? key.substr(4) : "");
}

bool isQueueKey(std::string_view key) {
  return key.substr(0, 6) == kQueueKeyPrefix;
}

std::optional<int64_t> queueIdOf(std::string_view key) {
  if (!isQueueKey(key)) return std::nullopt;
  auto digits = key.substr(6);
  int64_t id = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // "queue:12x" stops before the end and a number too large for 64 bits sets the error, so both
  // give none.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return id;
}

std::string folderKey(const std::string& folderId) {
  return kFolderKeyPrefix + folderId;
}

std::string queueKey(int64_t id) {
  return kQueueKeyPrefix + std::to_string(id);
}

std::vector<std::string> fileIdsOf(const std::vector<std::string>& keys) {
  std::vector<std::string> ids;
  for (const auto& key : keys)
    if (!isFolderKey(key) && !isQueueKey(key)) ids.push_back(key);
  return ids;
}

int64_t FilesDeletion::staying() const {
  std::unordered_set<std::string> ids;
  for (const auto& [folder, list] : removals)
    ids.insert(list.begin(), list.end());
  return static_cast<int64_t>(ids.size());
}

FilesDeletion deletionPlanFor(const FilesIndex& index, const std::vector<std::string>& folderIds) {
  FilesDeletion plan;
  // Chosen folders may lie inside one another; the set keeps each id once.
  for (const auto& id : folderIds)
    for (auto& each : index.tree().descendants(id))
      plan.folderSet.insert(std::move(each));
  std::unordered_set<std::string> met;
  for (const auto& folder : plan.folderSet) {
    for (const PlainFileRow* each : index.filesIn(folder)) {
      const PlainFileRow& file = *each;
      // A file listed in several doomed folders is settled at its first meeting, so its bytes are
      // added once.
      if (!met.insert(file.id).second) continue;
      bool stays = false;
      // One known folder or root outside the plan is enough to keep the file. An id the index does
      // not know keeps nothing. A file in doomed A and surviving B goes to removals[A], not to the
      // trash.
      for (const auto& id : file.collectionIds)
        if (!plan.folderSet.count(id) && (index.folders().count(id) || index.roots().count(id))) stays = true;
      if (stays) {
        for (const auto& id : file.collectionIds)
          if (plan.folderSet.count(id)) plan.removals[id].push_back(file.id);
      } else {
        plan.trashIds.push_back(file.id);
        plan.trashBytes += file.sizeBytes;
      }
    }
  }
  plan.folderCount = static_cast<int64_t>(plan.folderSet.size());
  for (const auto& folder : plan.folderSet) {
    plan.queuedCount += index.queuedCount(folder);
    plan.queuedBytes += index.queuedBytes(folder);
  }
  return plan;
}

FilesMoveRequest moveRequestFor(const std::vector<std::string>& keys, const FilesListing& listing,
                                const FilesIndex& index, const FolderKey& shown) {
  FilesMoveRequest request;
  std::optional<std::string> name;
  int found = 0;
  for (const auto& key : keys) {
    const FilesRow* row = listing.find(key);
    // A key whose row is no longer listed is left out.
    if (!row) continue;
    if (const auto* folder = std::get_if<FolderRowItem>(row)) {
      request.folderIds.push_back(folder->folder->id);
      // Gathered so that a folder cannot be moved into its own subtree.
      for (auto& id : index.tree().descendants(folder->folder->id))
        request.blocked.insert(std::move(id));
      request.sources.insert(folder->folder->parentId);
      name = folder->folder->name;
    } else if (const auto* file = std::get_if<PlainRowItem>(row)) {
      request.files.push_back({*file->listedIn, file->file->id});
      request.sources.insert(*file->listedIn);
      name = file->file->name;
    } else if (const auto* waiting = std::get_if<WaitingRowItem>(row)) {
      request.queueIds.push_back(waiting->file.id);
      request.sources.insert(shown);
      name = waiting->file.name;
    } else {
      continue;
    }
    ++found;
  }
  // One name can label the request just when a single row was asked for and found.
  if (keys.size() == 1 && found == 1) request.label = name;
  return request;
}

Json fileNamePatch(const std::string& name) {
  return Json{{"fileName", name}};
}

}  // namespace ombrel::files
