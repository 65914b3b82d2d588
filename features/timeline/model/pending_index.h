#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/timeline/model/timeline_entry.h"

namespace ombrel {

enum class PendingPhase { waiting, uploading, failed };

// The phase a queue row's status shows as.
PendingPhase pendingPhaseOf(const std::string& status);

// A queued file shown in the grids before it lands.
struct PendingItem {
  int64_t rowId = 0;
  TimelineEntry entry;
  std::string collectionId;
  PendingPhase phase = PendingPhase::waiting;
  const FileId& fileId() const { return entry.id; }
  bool operator==(const PendingItem&) const = default;
};

// The grids' view of the queued files: items in grid order, the ids that landed a moment ago and are still
// listed, the entries in the same order and a lookup by file id. Immutable once built.
class PendingIndex {
 public:
  explicit PendingIndex(std::vector<PendingItem> items, std::set<std::string> landed = {});

  // The one shared index without items.
  static const std::shared_ptr<const PendingIndex>& empty();

  const std::vector<PendingItem>& items() const { return items_; }
  const std::set<std::string>& landed() const { return landed_; }
  const std::vector<TimelineEntry>& entries() const { return entries_; }
  bool isEmpty() const { return items_.empty(); }
  bool contains(const std::string& fileId) const { return byId_.count(fileId) > 0; }
  // Two items of one file id: the later one is kept.
  std::optional<PendingItem> lookup(const std::string& fileId) const;
  // What a file's upload badge shows: none for a file without an item, and none for one that landed (it
  // is in the library now; the phase it was last read in no longer holds).
  std::optional<PendingPhase> badgePhaseOf(const std::string& fileId) const;
  // The entries of the items headed into one album, in item order; made on first use, from any thread.
  std::shared_ptr<const std::vector<TimelineEntry>> entriesFor(const std::string& collectionId) const;

 private:
  std::vector<PendingItem> items_;
  std::set<std::string> landed_;
  std::vector<TimelineEntry> entries_;
  std::map<std::string, size_t> byId_;
  mutable std::mutex byCollectionMutex_;
  mutable std::map<std::string, std::shared_ptr<const std::vector<TimelineEntry>>> byCollection_;
};

using PendingIndexPtr = std::shared_ptr<const PendingIndex>;

}  // namespace ombrel
