#pragma once

// The rules that decide from the index alone whether a local original may even be tried: pure
// functions over the facts the engine reads.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "features/library/cleanup/folder_files.h"

namespace ombrel::cleanup {

using library::FreeItem;
using library::FreeReason;
using library::FreeRefusal;
using library::HashedItem;

// What the index knows of one source item and its library file.
struct FreeFacts {
  std::string sourceId;
  std::optional<std::string> fileId;
  std::optional<std::string> sourceHash;
  std::optional<int64_t> backedUpMs;
  bool hasRow = false;
  std::optional<std::string> createdHlc;
  bool hasMeta = false;
  std::optional<std::string> deletedHlc;
  std::optional<int64_t> trashedMs;
  std::optional<std::string> contentHash;
  std::optional<int64_t> sizeBytes;
  std::optional<int64_t> originalBytes;
  std::optional<int64_t> fileEncVersion;
  std::optional<std::string> pairId;
  std::optional<std::string> pairRole;
  std::optional<int64_t> captureMs;
  std::optional<int64_t> tzOffsetMin;

  bool operator==(const FreeFacts&) const = default;
};

enum class LibraryState { live, trashed, deleted, unknown };

struct ContentDecision {
  std::vector<FreeFacts> targets;
  std::optional<FreeReason> reason;
};

struct RemovedDecision {
  std::optional<FreeReason> reason;
  bool liveCopy = false;
  bool operator==(const RemovedDecision&) const = default;
};

bool isCompleteRecord(const FreeFacts& facts);

// The reason of a local item whose library file should be live, or none.
std::optional<FreeReason> liveFreeReason(const FreeFacts* facts,
                                         const std::optional<std::string>& queueStatus, bool unpushed);

// `partners`: the visible members of the file's pair (same pair id, no role).
LibraryState libraryStateOf(const FreeFacts& facts, const std::vector<FreeFacts>& partners);

RemovedDecision decideRemoved(const FreeFacts* facts, bool liveCopy,
                              const std::optional<std::string>& queueStatus, LibraryState state,
                              const std::optional<std::string>& hashNow);

ContentDecision decideContentCandidates(const std::vector<std::pair<FreeFacts, LibraryState>>& candidates,
                                        bool deletedSource, const std::optional<std::string>& queueStatus,
                                        const std::set<std::string>& unpushedFileIds);

// For every item without a reason whose pair id is that of an item with one: its key mapped to
// partnerStays, so the two halves of a pair go together or not at all.
template <class Item>
std::map<std::string, FreeReason> partnerRefusals(
    const std::vector<Item>& items, const std::function<std::string(const Item&)>& keyOf,
    const std::function<std::optional<std::string>(const Item&)>& pairOf,
    const std::function<std::optional<FreeReason>(const Item&)>& reasonOf) {
  std::set<std::string> staying;
  for (const auto& item : items)
    if (auto pair = pairOf(item); pair && reasonOf(item)) staying.insert(*pair);
  std::map<std::string, FreeReason> refused;
  for (const auto& item : items)
    if (auto pair = pairOf(item); pair && !reasonOf(item) && staying.count(*pair))
      refused.emplace(keyOf(item), FreeReason::partnerStays);
  return refused;
}

// Batches of at most `limit` items that never split a pair (a pair larger than the limit gets a batch
// of its own); groups keep the order they were first met in.
std::vector<std::vector<FreeItem>> batchKeepingPairs(const std::vector<FreeItem>& items, size_t limit);

}  // namespace ombrel::cleanup
