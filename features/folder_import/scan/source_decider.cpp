/*
 * Decides whether an item found by a scan is queued for upload, from what the library and the
 * upload queue already know of it. SourceDecider::open loads both into memory, the queue rows into
 * the compact hash table QueueStates, and decide then checks the queue first and the library state
 * second. A decision can also write: a re-import restores a trashed file on the spot. The maps are
 * not refreshed after open, so a decider answers from the state at that time, apart from the
 * collection checks, which query the database.
 */
#include "features/folder_import/scan/source_decider.h"

#include "core_sync/src/db/query_rows.h"
#include "core_sync/src/db/upload_queue_queries.h"

#include <algorithm>
#include <functional>

namespace ombrel::folder_import {

using sync::db::DbContext;
using sync::db::DbValue;
using sync::db::RowView;

// The slot count must be a power of two, since slots - 1 serves as the mask. Texts stay where they
// are: slots hold offsets into texts_, not pointers, so copied slots remain valid.
void QueueStates::grow(size_t slots) {
  std::vector<Slot> before = std::move(slots_);
  slots_.assign(slots, Slot{});
  for (const auto& slot : before) {
    if (!slot.used) continue;
    // The stored hash is enough to place a slot again; items in the old table are distinct, so no
    // text is compared.
    size_t at = slot.hash & (slots - 1);
    while (slots_[at].used)
      at = (at + 1) & (slots - 1);
    slots_[at] = slot;
  }
}

// The item's slot, or the free one where it would go; the table is never more than half full.
size_t QueueStates::slotOf(std::string_view item, uint64_t hash) const {
  // Needs a table that is not empty and has a free slot, or the probe would never end. add grows
  // the table first and find returns early while nothing is stored.
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (!slot.used) return at;
    if (slot.hash == hash && slot.length == item.size() &&
        std::string_view(texts_).substr(slot.at, slot.length) == item)
      return at;
  }
}

void QueueStates::add(std::string_view item, int64_t rowId, bool failed) {
  // Growing comes before the look-up, as it would invalidate the slot reference taken below. With
  // 16 slots the eighth item still fits (16 > 16 is false); the ninth makes 18 and doubles the
  // table to 32.
  if ((count_ + 1) * 2 > slots_.size()) grow(std::max<size_t>(16, slots_.size() * 2));
  const uint64_t hash = std::hash<std::string_view>()(item);
  Slot& slot = slots_[slotOf(item, hash)];
  if (slot.used) {
    // Rows may arrive in any order; the highest row id wins, and its failed flag comes with it.
    if (slot.rowId < rowId) {
      slot.rowId = rowId;
      slot.failed = failed;
    }
    return;
  }
  // The offset is the length of texts_ before the append, so these two steps must keep their
  // order.
  slot = Slot{hash, texts_.size(), rowId, static_cast<uint32_t>(item.size()), failed, true};
  texts_.append(item);
  ++count_;
}

std::optional<QueueStates::State> QueueStates::find(std::string_view item) const {
  if (count_ == 0) return std::nullopt;
  const Slot& slot = slots_[slotOf(item, std::hash<std::string_view>()(item))];
  if (!slot.used) return std::nullopt;
  return State{slot.rowId, slot.failed};
}

bool inActiveCollection(sync::db::LibraryDb& db, const std::string& fileId) {
  return db.call([&](DbContext& context) {
    return !context
                .select(
                    "SELECT 1 FROM file_collections m JOIN collections c ON c.id = m.collection_id "
                    "WHERE m.file_id = ? AND m.removed = 0 AND c.deleted_hlc IS NULL LIMIT 1",
                    {DbValue(fileId)})
                .empty();
  });
}

namespace {

// Runs `query` once for the whole kind, or once per part of `within`, with the part's condition and values
// after the kind's.
void forEachPart(
    const std::optional<SourceDecider::Within>& within, const std::string& column,
    const std::function<void(const std::string& condition, std::vector<DbValue> values)>& query) {
  if (!within) {
    query("", {});
    return;
  }
  // A part given twice, or an item also below a prefix, is read twice without harm: both loaders
  // end with one entry per item. A Within with no parts loads nothing.
  for (const auto& prefix : within->prefixes) {
    // Paths below the prefix sort from it up to the prefix with its last byte raised by one.
    std::string end = prefix;
    // For "/a/Trip/" the end is "/a/Trip0", as "0" follows "/" in ASCII: "/a/Trip/x.jpg" falls
    // inside, "/a/Trips/x.jpg" outside. The prefix must not be empty. A range compares bytes, so
    // "%" or "_" in a folder name needs no escaping, unlike with LIKE.
    end.back() = static_cast<char>(end.back() + 1);
    query(" AND " + column + " >= ? AND " + column + " < ?", {DbValue(prefix), DbValue(end)});
  }
  for (const auto& item : within->items)
    query(" AND " + column + " = ?", {DbValue(item)});
}

}  // namespace

SourceDecider SourceDecider::open(sync::db::LibraryDb& db, sync::OpWriter& writer, std::string sourceKind,
                                  const std::optional<Within>& within) {
  SourceDecider decider(db, writer, std::move(sourceKind));
  db.call([&](DbContext& context) {
    forEachPart(within, "s.source_id", [&](const std::string& condition, std::vector<DbValue> values) {
      // The kind's placeholder stands first in the query, so its value goes before those of the
      // part.
      values.insert(values.begin(), DbValue(decider.sourceKind_));
      context.eachRow(
          "SELECT s.source_id, s.file_id, f.id AS present, f.trashed_ms, f.deleted_hlc FROM source_items s "
          "LEFT JOIN files f ON f.id = s.file_id WHERE s.source_kind = ? AND s.backed_up_ms IS NOT NULL" +
              condition,
          values, [&](const RowView& row) {
            SourceItemState state;
            if (!row.isNull(1)) state.fileId = std::string(row.text(1));
            // A null f.id means the join found no file row. Gone is tested before trashed, so a
            // file both trashed and deleted counts as gone.
            if (row.isNull(2) || !row.isNull(4))
              state.presence = SourcePresence::gone;
            else if (!row.isNull(3))
              state.presence = SourcePresence::trashed;
            std::string id(row.text(0));
            decider.backedUp_.insert(id);
            decider.states_.insert_or_assign(std::move(id), std::move(state));
          });
    });
  });
  // Read row by row rather than as one JSON text: a folder may hold names that are not UTF-8, and one such
  // name must not make every later scan of the kind fail.
  db.call([&](DbContext& context) {
    // The null test on operation_id keeps rows that belong to no operation: once any operation is
    // cancelled, NULL NOT IN (...) yields NULL and would drop them.
    forEachPart(within, "source_id", [&](const std::string& condition, std::vector<DbValue> values) {
      values.insert(values.begin(), DbValue(decider.sourceKind_));
      // The newest row of an item speaks for it; picked here rather than by sorting every row in the query.
      context.eachRow(
          "SELECT source_id, status, id FROM upload_queue WHERE source_kind = ? AND status NOT IN ('done', "
          "'duplicate') AND (operation_id IS NULL OR operation_id NOT IN (SELECT id FROM upload_operations "
          "WHERE cancelled_ms IS NOT NULL))" +
              condition,
          values, [&](const RowView& row) {
            decider.queueStates_.add(row.text(0), row.integer(2), row.text(1) == "failed");
          });
    });
  });
  return decider;
}

const SourceItemState* SourceDecider::stateOf(const std::string& sourceId) const {
  auto it = states_.find(sourceId);
  return it == states_.end() ? nullptr : &it->second;
}

// Returns a candidate to queue, or nothing after counting the item as skipped. An item neither
// waiting nor backed up passes straight through as new, with replace false.
std::optional<SourceCandidate> SourceDecider::decide(bool changed, const std::string& name, bool reimport,
                                                     int64_t sizeBytes, const std::string& sourceId,
                                                     bool review) {
  if (auto queued = queueStates_.find(sourceId)) {
    // A row that has not failed blocks the item even when it changed; a failed one lets it through
    // only on a change or a re-import.
    if (!(queued->failed && (changed || reimport))) {
      ++skipped;
      return std::nullopt;
    }
  }
  bool known = false;
  if (const auto* state = stateOf(sourceId)) {
    switch (state->presence) {
      case SourcePresence::trashed:
        if (!reimport) {
          ++stayedOut;
          ++skipped;
          return std::nullopt;
        }
        if (state->fileId) {
          writer_->restoreFile(*state->fileId);
          ++restored;
          // Once restored, an unchanged file needs no upload if a collection still holds it.
          // Otherwise it goes on as a candidate, and so does a changed one.
          if (!changed && inActiveCollection(*db_, *state->fileId)) {
            ++skipped;
            return std::nullopt;
          }
        }
        known = true;
        break;
      case SourcePresence::live:
        if (!changed) {
          if (reimport) ++alreadyInLibrary;
          // An unchanged live file is queued only when a re-import finds it in no active
          // collection. alreadyInLibrary has counted it by then, whether or not it is skipped.
          if (!(reimport && state->fileId && !inActiveCollection(*db_, *state->fileId))) {
            ++skipped;
            return std::nullopt;
          }
        }
        known = true;
        break;
      case SourcePresence::gone:
        if (!reimport) {
          ++stayedOut;
          ++skipped;
          return std::nullopt;
        }
        known = true;
        break;
    }
  }
  SourceCandidate candidate;
  candidate.sourceId = sourceId;
  candidate.displayName = name;
  candidate.sizeBytes = sizeBytes;
  candidate.replace = known;
  candidate.retryFailed = reimport || changed;
  // A changed item is never marked for review, even when the caller asks for it.
  candidate.review = review && !changed;
  return candidate;
}

}  // namespace ombrel::folder_import
