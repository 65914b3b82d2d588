#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/op_writer.h"
#include "features/upload/pipeline/enqueue.h"

namespace ombrel::folder_import {

enum class SourcePresence { live, trashed, gone };

struct SourceItemState {
  std::optional<std::string> fileId;
  SourcePresence presence = SourcePresence::live;
};

// Each item to its newest unfinished queue row, in one text of all the items and one table of slots: the
// rows of a large folder are read, looked up and let go without an allocation for each.
class QueueStates {
 public:
  struct State {
    int64_t rowId = 0;
    bool failed = false;
  };
  // Keeps the row when it is the item's first, or newer than the one kept.
  void add(std::string_view item, int64_t rowId, bool failed);
  std::optional<State> find(std::string_view item) const;
  size_t size() const { return count_; }

 private:
  struct Slot {
    uint64_t hash = 0;
    uint64_t at = 0;  // where the item's text starts in texts_
    int64_t rowId = 0;
    uint32_t length = 0;
    bool failed = false;
    bool used = false;
  };
  size_t slotOf(std::string_view item, uint64_t hash) const;
  void grow(size_t slots);

  std::string texts_;
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// True when the file still belongs to a collection that is not deleted.
bool inActiveCollection(sync::db::LibraryDb& db, const std::string& fileId);

// Tells, for each item an importer meets again and again, whether it is queued: new items are; items in the
// library only when they changed or a re-import asks; items the user removed stay out until a re-import;
// items whose upload waits are not queued twice. Answers from maps loaded once, so one decision is a look-up.
class SourceDecider {
 public:
  // Where a decider looks: whole folders by their path with a trailing "/", and single items.
  struct Within {
    std::vector<std::string> prefixes;
    std::vector<std::string> items;
  };
  // With `within`, only the items there are loaded: a scan of a part of a large folder need not read the
  // state of all of it. Items outside it are then decided as never seen.
  static SourceDecider open(sync::db::LibraryDb& db, sync::OpWriter& writer, std::string sourceKind,
                            const std::optional<Within>& within = std::nullopt);

  std::optional<SourceCandidate> decide(bool changed, const std::string& name, bool reimport,
                                        int64_t sizeBytes, const std::string& sourceId, bool review = false);

  const SourceItemState* stateOf(const std::string& sourceId) const;
  // True when an unfinished upload of the item waits in the queue.
  bool waiting(const std::string& sourceId) const { return queueStates_.find(sourceId).has_value(); }
  // The ids whose items were backed up, as enqueueing wants them.
  const std::set<std::string>& backedUp() const { return backedUp_; }
  const std::string& sourceKind() const { return sourceKind_; }

  int64_t skipped = 0;
  int64_t stayedOut = 0;
  int64_t restored = 0;
  int64_t alreadyInLibrary = 0;

 private:
  SourceDecider(sync::db::LibraryDb& db, sync::OpWriter& writer, std::string sourceKind)
      : db_(&db), writer_(&writer), sourceKind_(std::move(sourceKind)) {}

  sync::db::LibraryDb* db_;
  sync::OpWriter* writer_;
  std::string sourceKind_;
  std::unordered_map<std::string, SourceItemState> states_;
  std::set<std::string> backedUp_;
  QueueStates queueStates_;
};

}  // namespace ombrel::folder_import
