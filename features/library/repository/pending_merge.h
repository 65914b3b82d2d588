#pragma once

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "features/library/repository/owned_rows.h"
#include "features/timeline/model/first_page.h"
#include "features/timeline/model/pending_index.h"

namespace ombrel {

// Newest first, ties by ascending id: the order of every grid list.
template <class T>
bool gridBefore(const T& a, const T& b) {
  if (a.captureMs != b.captureMs) return a.captureMs > b.captureMs;
  return a.id < b.id;
}

// A few ids as a set to test many others against: a bit per cheap hash of an id's ends in front of the exact
// set. Most ids of a library list are not waiting, and hashing each of 100,000 ids in full was a good part
// of a merge's time.
class PendingIdSet {
 public:
  // The ids are views: what they look at outlives the set.
  template <class T>
  explicit PendingIdSet(const std::vector<T>& entries) {
    ids_.reserve(entries.size());
    for (const auto& entry : entries) {
      ids_.insert(entry.id);
      bits_.set(slot(entry.id));
    }
  }
  bool contains(std::string_view id) const { return bits_.test(slot(id)) && ids_.count(id) > 0; }

 private:
  static constexpr int kSlotBits = 16;
  static size_t slot(std::string_view id) {
    uint64_t head = 0;
    uint64_t tail = 0;
    const size_t n = std::min<size_t>(sizeof head, id.size());
    if (n > 0) {
      std::memcpy(&head, id.data(), n);
      std::memcpy(&tail, id.data() + id.size() - n, n);
    }
    const uint64_t mixed = (head * 0x9E3779B97F4A7C15ULL) ^ (tail * 0xC2B2AE3D27D4EB4FULL) ^ id.size();
    return static_cast<size_t>((mixed * 0xFF51AFD7ED558CCDULL) >> (64 - kSlotBits));
  }

  std::bitset<size_t{1} << kSlotBits> bits_;
  std::unordered_set<std::string_view> ids_;
};

// Both lists in grid order and no id on both sides: the pending entries put in their places, the library's
// runs between them copied whole.
template <class T>
std::vector<T> spliceInGridOrder(const std::vector<T>& pending, const std::vector<T>& library) {
  std::vector<T> merged;
  merged.reserve(pending.size() + library.size());
  auto next = library.begin();
  for (const auto& entry : pending) {
    auto upTo = std::find_if(next, library.end(), [&](const T& held) { return gridBefore(entry, held); });
    merged.insert(merged.end(), next, upTo);
    merged.push_back(entry);
    next = upTo;
  }
  merged.insert(merged.end(), next, library.end());
  return merged;
}

// Both lists in grid order; every library entry stays, a pending one only when the library lacks its id.
template <class T>
std::vector<T> mergePendingInto(const std::vector<T>& pending, const std::vector<T>& library) {
  if (pending.empty()) return library;
  if (library.empty()) return pending;
  const PendingIdSet pendingIds(pending);
  std::unordered_set<std::string_view> shared;
  for (const auto& entry : library)
    if (pendingIds.contains(entry.id)) shared.insert(entry.id);
  if (shared.empty()) return spliceInGridOrder(pending, library);
  std::vector<T> missing;
  for (const auto& entry : pending)
    if (!shared.count(entry.id)) missing.push_back(entry);
  return spliceInGridOrder(missing, library);
}

// One grid stream with the waiting uploads merged in. Fed library lists and pending indexes (on one
// thread at a time, any thread), it emits once both sides are known. A file that has just landed can leave
// the queue before the library list shows it; it stays listed from the last pending list until the next
// library value, so it never blinks out of the grid. With nothing waiting the library's own list goes on,
// shared, not copied.
template <class T>
class PendingMerge {
 public:
  using List = std::shared_ptr<const std::vector<T>>;
  PendingMerge(std::function<std::vector<T>(const PendingIndex&)> pendingOf,
               std::function<void(const List&)> deliver)
      : pendingOf_(std::move(pendingOf)), deliver_(std::move(deliver)) {}

  void library(List list) {
    library_ = list ? std::move(list) : std::make_shared<const std::vector<T>>();
    inserted_.clear();
    departed_.clear();
    deliverMerged();
  }

  // The first index is the store's loaded state.
  void index(const PendingIndexPtr& index) {
    if (!index) return;
    auto next = pendingOf_(*index);
    auto previousLanded = std::move(landed_);
    landed_ = index->landed();
    if (ready_ && next == pending_) return;
    if (ready_ && !previousLanded.empty()) {
      std::set<std::string> nextIds;
      for (const auto& entry : next)
        nextIds.insert(entry.id);
      for (const auto& entry : pending_)
        if (previousLanded.count(entry.id) && !nextIds.count(entry.id) && !arrived_.count(entry.id))
          departed_.insert_or_assign(entry.id, entry);
    }
    pending_ = std::move(next);
    ready_ = true;
    deliverMerged();
  }

 private:
  // The library's own entries: its list without the waiting files put into it in place.
  template <class F>
  void eachLibraryEntry(F&& each) const {
    auto skip = inserted_.begin();
    for (size_t at = 0; at < library_->size(); ++at) {
      if (skip != inserted_.end() && *skip == at) {
        ++skip;
        continue;
      }
      each((*library_)[at]);
    }
  }

  void deliverLibrary() {
    if (!inserted_.empty()) {
      std::vector<T> own;
      own.reserve(library_->size() - inserted_.size());
      eachLibraryEntry([&](const T& entry) { own.push_back(entry); });
      inserted_.clear();
      library_ = std::make_shared<const std::vector<T>>(std::move(own));
    }
    deliver_(library_);
  }

  void deliverMerged() {
    if (!ready_ || !library_) return;
    if (pending_.empty() && departed_.empty()) {
      arrived_.clear();
      deliverLibrary();
      return;
    }
    std::vector<T> side = pending_;
    if (!departed_.empty()) {
      std::set<std::string> present;
      for (const auto& entry : side)
        present.insert(entry.id);
      for (const auto& [id, entry] : departed_)
        if (!present.count(id)) side.push_back(entry);
      std::sort(side.begin(), side.end(), gridBefore<T>);
    }
    // Views into `side`, which stays as it is from here.
    const PendingIdSet sideIds(side);
    std::set<std::string> arrived;
    for (const auto& id : arrived_)
      if (sideIds.contains(id)) arrived.insert(id);
    // A first page stays the newest rows: a waiting file older than its last row comes with the whole list,
    // so only the page's last day can be missing files. (Nothing is put into a page in place.)
    const bool page = isFirstPage(library_) && !library_->empty();
    std::vector<T> placed;
    for (const auto& entry : side)
      if (!arrived.count(entry.id) && !(page && gridBefore(library_->back(), entry))) placed.push_back(entry);
    // A list no one else holds, made with room, takes the waiting files itself: no whole copy of it.
    if (auto* rows =
            inserted_.empty() && !placed.empty() ? takeOwnedRows(library_, placed.size()) : nullptr) {
      spliceInPlace(*rows, placed, sideIds, arrived);
      return;
    }
    // One pass over the library's list both splices the waiting files in and finds those it lists already:
    // a whole library's entries are read once, while they are copied.
    const size_t libraryCount = library_->size() - inserted_.size();
    std::vector<T> merged;
    std::vector<size_t> placedAt;
    if (!placed.empty()) merged.reserve(placed.size() + libraryCount);
    auto next = placed.begin();
    eachLibraryEntry([&](const T& held) {
      if (sideIds.contains(held.id)) arrived.insert(held.id);
      if (placed.empty()) return;
      for (; next != placed.end() && gridBefore(*next, held); ++next) {
        placedAt.push_back(merged.size());
        merged.push_back(*next);
      }
      merged.push_back(held);
    });
    for (; next != placed.end(); ++next) {
      placedAt.push_back(merged.size());
      merged.push_back(*next);
    }
    arrived_ = std::move(arrived);
    dropArrived(merged, placedAt);
    if (placedAt.empty()) {
      deliverLibrary();
      return;
    }
    deliver_(page ? firstPageOf(std::move(merged))
                  : std::make_shared<const std::vector<T>>(std::move(merged)));
  }

  // From the end of the list, each entry moved once, finding the ids of `side` the library lists on the way.
  void spliceInPlace(std::vector<T>& rows, const std::vector<T>& placed, const PendingIdSet& sideIds,
                     std::set<std::string>& arrived) {
    size_t from = rows.size();
    rows.resize(rows.size() + placed.size());
    size_t to = rows.size();
    std::vector<size_t> placedAt;
    for (size_t next = placed.size(); next > 0;) {
      if (from > 0 && gridBefore(placed[next - 1], rows[from - 1])) {
        if (sideIds.contains(rows[from - 1].id)) arrived.insert(rows[from - 1].id);
        rows[--to] = std::move(rows[--from]);
      } else {
        rows[--to] = placed[--next];
        placedAt.push_back(to);
      }
    }
    for (size_t at = 0; at < from; ++at)
      if (sideIds.contains(rows[at].id)) arrived.insert(rows[at].id);
    std::reverse(placedAt.begin(), placedAt.end());
    arrived_ = std::move(arrived);
    dropArrived(rows, placedAt);
    inserted_ = std::move(placedAt);
    deliver_(library_);
  }

  // A waiting file the library lists too has just landed: the library's entry stands for it. `placedAt`
  // (ascending) says where the waiting files are, and is kept up to date.
  void dropArrived(std::vector<T>& rows, std::vector<size_t>& placedAt) const {
    if (std::none_of(placedAt.begin(), placedAt.end(),
                     [&](size_t at) { return arrived_.count(rows[at].id) > 0; }))
      return;
    std::vector<size_t> kept;
    size_t write = 0;
    auto next = placedAt.begin();
    for (size_t at = 0; at < rows.size(); ++at) {
      const bool waiting = next != placedAt.end() && *next == at;
      if (waiting) ++next;
      if (waiting && arrived_.count(rows[at].id)) continue;
      if (waiting) kept.push_back(write);
      if (write != at) rows[write] = std::move(rows[at]);
      ++write;
    }
    rows.resize(write);
    placedAt = std::move(kept);
  }

  std::function<std::vector<T>(const PendingIndex&)> pendingOf_;
  std::function<void(const List&)> deliver_;
  List library_;
  std::vector<T> pending_;
  bool ready_ = false;
  std::set<std::string> landed_;
  std::set<std::string> arrived_;
  std::map<std::string, T> departed_;
  // Where waiting files sit in `library_` when they were put into it in place (ascending); else empty.
  std::vector<size_t> inserted_;
};

}  // namespace ombrel
