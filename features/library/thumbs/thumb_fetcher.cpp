/*
 * Hands out thumbnails as shared futures, taken from the cache, from a byte range of a pack
 * holding several small ones, or from the thumbnail's own object. One mutex guards the unfinished
 * requests, the queue of those not started and the map from file ids to the pack reads covering
 * them. A request joins an unfinished one for the same object, or is queued and started on its own
 * thread while fewer reads than the limit run. Each read that ends starts the next. A request its
 * pack cannot serve returns to the queue, marked to use its own object.
 */
#include "features/library/thumbs/thumb_fetcher.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#include "core_base/src/log.h"
#include "core_base/src/loose_threads.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/library_db.h"
#include "features/library/packs/thumb_pack_index.h"

namespace ombrel::library {

// Also the key of fetches_ and queue_, so a file's two kinds are separate requests. For id "abc"
// it is "files/abc/" plus the kind's object name.
std::string thumbObjectKey(std::string_view fileId, ThumbKind kind) {
  return "files/" + std::string(fileId) + "/" + std::string(thumbObjectName(kind));
}

ThumbFetcher::ThumbFetcher(storage::ObjectStore& store, ThumbCache& cache, ThumbOpener& opener,
                           ThumbPackMap* packs, sync::db::LibraryDb* db)
    : store_(store), cache_(cache), opener_(opener), packs_(packs), db_(db) {}

ThumbFetcher::~ThumbFetcher() {
  std::unique_lock lock(mutex_);
  // Keeps pumpLocked from starting more reads, so running_ can fall to 0. Requests still queued
  // then, including those a last pack read put back, get an error so that their waiters wake.
  closing_ = true;
  idle_.wait(lock, [this] { return running_ == 0; });
  for (const auto& key : queue_) {
    auto found = fetches_.find(key);
    if (found == fetches_.end()) continue;
    found->second->result.set_exception(
        std::make_exception_ptr(std::runtime_error("thumbnail fetcher closed")));
    fetches_.erase(found);
  }
  queue_.clear();
}

void ThumbFetcher::settle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0 && queue_.empty(); });
}

std::shared_future<ThumbBytes> ThumbFetcher::thumb(const std::string& fileId, ThumbKind kind) {
  auto ready = [](ThumbBytes bytes) {
    std::promise<ThumbBytes> done;
    done.set_value(std::move(bytes));
    return done.get_future().share();
  };
  if (auto cached = cache_.read(fileId, kind)) return ready(std::move(cached));
  if (kind == ThumbKind::small && packs_) {
    try {
      packs_->ensureLoaded();
    } catch (...) {
      // The error travels in the future like any other read error. Nothing is recorded in
      // fetches_, so the next call tries the load again.
      std::promise<ThumbBytes> failed;
      failed.set_exception(std::current_exception());
      return failed.get_future().share();
    }
    // Another request may have delivered this thumbnail while the pack index was loading.
    if (auto cached = cache_.memoryHit(fileId, kind)) return ready(std::move(cached));
  }
  std::string key = thumbObjectKey(fileId, kind);
  std::lock_guard lock(mutex_);
  if (auto found = fetches_.find(key); found != fetches_.end()) return found->second->shared;
  auto fetch = std::make_shared<Fetch>();
  fetch->fileId = fileId;
  fetch->kind = kind;
  fetch->shared = fetch->result.get_future().share();
  if (closing_) {
    fetch->result.set_exception(std::make_exception_ptr(std::runtime_error("thumbnail fetcher closed")));
    return fetch->shared;
  }
  fetches_[key] = fetch;
  // The map and the read's own list change together under mutex_, so a request added here is still
  // seen by the read's handOn.
  if (auto covering = packReads_.find(fileId); kind == ThumbKind::small && covering != packReads_.end()) {
    // A pack read in flight covers it: that read delivers it.
    fetch->started = true;
    covering->second->fetches[fileId] = fetch;
  } else {
    queue_.push_back(key);
    pumpLocked();
  }
  return fetch->shared;
}

void ThumbFetcher::pumpLocked() {
  while (running_ < kThumbReadsAtOnce && !queue_.empty() && !closing_) {
    // The newest request goes first. One that deliver puts back also lands at the end and is
    // therefore next.
    std::string key = std::move(queue_.back());
    queue_.pop_back();
    auto fetch = fetches_.at(key);
    fetch->started = true;
    // Raised before the thread exists, so the limit and the destructor's wait already include it.
    ++running_;
    if (auto read = planPackReadLocked(fetch)) {
      startLoose("thumb pack read", [this, read] { runPackRead(read); });
    } else {
      startLoose("thumb read", [this, key] { readOne(key); });
    }
  }
}

void ThumbFetcher::finishLocked() {
  --running_;
  pumpLocked();
  // Called with mutex_ held, so the destructor cannot get past its wait before notify_all has
  // returned.
  idle_.notify_all();
}

// A null result means the thumbnail is read from its own object. A pack read takes one running
// slot however many thumbnails it brings.
std::shared_ptr<ThumbFetcher::PackRead> ThumbFetcher::planPackReadLocked(
    const std::shared_ptr<Fetch>& fetch) {
  if (!packs_ || fetch->kind != ThumbKind::small || fetch->packFailed) return nullptr;
  std::vector<std::string> waiting;
  for (const auto& key : queue_) {
    const auto& queued = fetches_.at(key);
    if (queued->kind == ThumbKind::small && !queued->packFailed) waiting.push_back(queued->fileId);
  }
  auto isHeld = [this](const std::string& id) {
    return packReads_.contains(id) || cache_.holds(id, ThumbKind::small);
  };
  auto packSlots = packs_->planRead(fetch->fileId, isHeld, waiting);
  if (!packSlots) return nullptr;
  auto read = std::make_shared<PackRead>();
  read->packSlots = std::move(*packSlots);
  read->fetches[fetch->fileId] = fetch;
  for (const auto& slot : read->packSlots) {
    // Every slot is registered, also those nobody has asked for, so a request arriving later joins
    // this read.
    packReads_[slot.fileId] = read;
    auto key = thumbObjectKey(slot.fileId, ThumbKind::small);
    auto other = fetches_.find(key);
    // A started request is already being read elsewhere, and one whose pack failed must go to its
    // own object.
    if (other == fetches_.end() || other->second->started || other->second->packFailed) continue;
    other->second->started = true;
    // Taken off the queue, or pumpLocked would start the same request a second time.
    if (auto at = std::find(queue_.begin(), queue_.end(), key); at != queue_.end()) queue_.erase(at);
    read->fetches[slot.fileId] = other->second;
  }
  return read;
}

void ThumbFetcher::runPackRead(const std::shared_ptr<PackRead>& read) {
  // The first slot's pack id serves for the whole range, so the list must not be empty and must
  // stay within one pack.
  const std::string packId = read->packSlots.front().packId;
  int64_t start = read->packSlots.front().byteOffset;
  int64_t end = 0;
  bool addsUp = true;
  for (const auto& slot : read->packSlots) {
    start = std::min(start, slot.byteOffset);
    end = std::max(end, slot.end());
    if (slot.byteLength <= 0) addsUp = false;
  }
  std::shared_ptr<const Bytes> bytes;
  ThumbKeysAhead keys;
  if (start < 0 || !addsUp) {
    logMessage(LogLevel::warning, "media", "a thumbnail pack index does not add up, reading the own objects");
    packs_->dropPack(packId);
  } else {
    // The key rows are read while the bytes come, so the opening never waits for the database.
    std::vector<std::string> ids;
    ids.reserve(read->packSlots.size());
    for (const auto& slot : read->packSlots)
      ids.push_back(slot.fileId);
    keys = opener_.readKeysAhead(std::move(ids));
    try {
      // The last argument is inclusive. Slots covering 100 to 150 and 300 to 320 give start 100
      // and end 320: bytes 100 to 319 are asked for and 220 expected, the gap included.
      Bytes got = store_.get(thumbPackKey(packId), start, end - 1);
      if (static_cast<int64_t>(got.size()) == end - start) {
        bytes = std::make_shared<const Bytes>(std::move(got));
      } else {
        packs_->dropPack(packId);
      }
    } catch (const storage::ObjectNotFound&) {
      packs_->dropPack(packId);
    } catch (const storage::StoreException& error) {
      logMessage(LogLevel::info, "media", std::string("a thumbnail pack read failed: ") + error.className());
      // Status 416 means the range lies outside the object, so the index does not match the pack.
      // After other store errors the pack is kept, and only this read falls back.
      if (error.status() == 416) packs_->dropPack(packId);
    } catch (const std::exception& error) {
      logMessage(LogLevel::info, "media",
                 std::string("a thumbnail pack read failed: ") + typeid(error).name());
    }
  }

  std::vector<ThumbPackSlot> wanted;
  {
    std::lock_guard lock(mutex_);
    for (const auto& slot : read->packSlots) {
      // Slots with a waiter are opened first, so callers do not wait for thumbnails nobody has
      // asked for.
      if (read->fetches.contains(slot.fileId)) wanted.push_back(slot);
    }
  }
  deliver(read, wanted, bytes, keys, start, {});
  std::vector<ThumbPackSlot> rest;
  {
    std::lock_guard lock(mutex_);
    for (const auto& slot : read->packSlots) {
      auto covering = packReads_.find(slot.fileId);
      // Those the first pass handled are no longer mapped to this read. What remains is opened
      // only if requested meanwhile or visible, but every slot passes through deliver so that its
      // mapping is removed.
      if (covering != packReads_.end() && covering->second == read) rest.push_back(slot);
    }
  }
  deliver(read, rest, bytes, keys, start, bytes ? visibleOf(rest) : std::set<std::string>{});
  std::lock_guard lock(mutex_);
  finishLocked();
}

void ThumbFetcher::deliver(const std::shared_ptr<PackRead>& read, const std::vector<ThumbPackSlot>& packSlots,
                           const std::shared_ptr<const Bytes>& bytes, const ThumbKeysAhead& keys,
                           int64_t start, const std::set<std::string>& extra) {
  // Runs parallel to packSlots; an empty element means the slot was not opened. When only slots 0
  // and 2 are sealed, positions puts the second future at index 2.
  std::vector<std::optional<std::future<ThumbOpened>>> outcomes(packSlots.size());
  if (bytes) {
    std::vector<size_t> positions;
    std::vector<SealedThumb> sealed;
    {
      std::lock_guard lock(mutex_);
      for (size_t i = 0; i < packSlots.size(); ++i) {
        const auto& slot = packSlots[i];
        if (!read->fetches.contains(slot.fileId) && !extra.contains(slot.fileId)) continue;
        positions.push_back(i);
        // Opened where it lies in the read's bytes.
        sealed.push_back(SealedThumb{slot.fileId,
                                     {},
                                     thumbObjectKey(slot.fileId, ThumbKind::small),
                                     bytes,
                                     static_cast<size_t>(slot.byteOffset - start),
                                     static_cast<size_t>(slot.byteLength),
                                     keys});
      }
    }
    // All reach the opener together, so they share batches.
    auto futures = opener_.openAll(std::move(sealed));
    for (size_t j = 0; j < futures.size(); ++j)
      outcomes[positions[j]] = std::move(futures[j]);
  }
  // Each thumbnail is handed on as soon as its batch has opened it, in slot order. Those opened together
  // are handed on together: a waiter then wakes once per batch rather than once per thumbnail.
  std::vector<std::pair<size_t, ThumbBytes>> opened;
  auto handOn = [&] {
    std::lock_guard lock(mutex_);
    for (auto& [i, thumb] : opened) {
      const auto& slot = packSlots[i];
      if (auto covering = packReads_.find(slot.fileId);
          covering != packReads_.end() && covering->second == read) {
        // The mapping and the waiting request are removed under one lock, so no request can join a
        // read that has already passed its slot.
        packReads_.erase(covering);
      }
      auto found = read->fetches.find(slot.fileId);
      if (found == read->fetches.end()) continue;
      auto fetch = found->second;
      read->fetches.erase(found);
      auto key = thumbObjectKey(slot.fileId, ThumbKind::small);
      if (thumb) {
        fetches_.erase(key);
        fetch->result.set_value(thumb);
      } else {
        // Read from its own object next.
        fetch->packFailed = true;
        fetch->started = false;
        queue_.push_back(key);
      }
    }
    opened.clear();
  };
  for (size_t i = 0; i < packSlots.size(); ++i) {
    const auto& slot = packSlots[i];
    // About to block on a thumbnail that is not ready, so those opened so far are handed on first.
    if (outcomes[i] && !opened.empty() &&
        outcomes[i]->wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      handOn();
    }
    ThumbBytes thumb;
    if (outcomes[i]) {
      try {
        ThumbOpened outcome = outcomes[i]->get();
        if (outcome.bytes) {
          thumb = std::make_shared<const Bytes>(std::move(*outcome.bytes));
          // Cached before handOn removes the request, so a call arriving after that finds the
          // thumbnail in memory.
          cache_.put(slot.fileId, ThumbKind::small, thumb);
        } else if (!outcome.noKey) {
          logMessage(LogLevel::warning, "media",
                     "a thumbnail in a pack does not open, reading its own object");
          packs_->forgetSlot(slot);
        }
      } catch (const std::exception&) {
        // The file's own object is read instead.
      }
    }
    opened.emplace_back(i, std::move(thumb));
  }
  handOn();
}

std::set<std::string> ThumbFetcher::visibleOf(const std::vector<ThumbPackSlot>& packSlots) {
  std::set<std::string> visible;
  if (packSlots.empty() || !db_) return visible;
  try {
    std::vector<sync::db::DbValue> ids;
    std::string marks;
    for (const auto& slot : packSlots) {
      // Three ids give "?, ?, ?": the ids are bound as values and do not become part of the SQL
      // text.
      marks += ids.empty() ? "?" : ", ?";
      ids.emplace_back(slot.fileId);
    }
    auto rows = db_->call([&](sync::db::DbContext& context) {
      return context.select(
          "SELECT id FROM files WHERE id IN (" + marks + ") AND hidden = 0 AND deleted_hlc IS NULL", ids);
    });
    for (const auto& row : rows) {
      if (const auto* id = std::get_if<std::string>(&row.at(0))) visible.insert(*id);
    }
  } catch (const std::exception&) {
    // Without an answer from the database nothing extra is opened; thumbnails that were asked for
    // are delivered all the same.
    visible.clear();
  }
  return visible;
}

void ThumbFetcher::readOne(const std::string& key) {
  std::shared_ptr<Fetch> fetch;
  {
    std::lock_guard lock(mutex_);
    fetch = fetches_.at(key);
  }
  ThumbBytes bytes;
  std::exception_ptr error;
  try {
    // Every exception is caught so that the thread reaches finishLocked. Otherwise running_ would
    // stay raised and the destructor would wait forever.
    bytes = fetchObject(*fetch, key);
  } catch (...) {
    error = std::current_exception();
  }
  std::lock_guard lock(mutex_);
  // Taken out as the result is set, so a later request starts a fresh read or hits the cache.
  fetches_.erase(key);
  if (error) {
    fetch->result.set_exception(error);
  } else {
    fetch->result.set_value(bytes);
  }
  finishLocked();
}

ThumbBytes ThumbFetcher::fetchObject(const Fetch& fetch, const std::string& key) {
  Bytes sealed;
  try {
    sealed = store_.get(key);
  } catch (const storage::ObjectNotFound&) {
    // A missing object is a null result, not an error. It is not cached, so a later request asks
    // the store again.
    return nullptr;
  }
  ThumbOpened opened = opener_.open(SealedThumb{fetch.fileId, std::move(sealed), key}).get();
  if (!opened.bytes) {
    // Reaches the callers through the shared future, since readOne stores it as the result.
    throw crypto::CryptoFailure(opened.noKey ? "no usable file key" : "thumbnail does not open");
  }
  auto bytes = std::make_shared<const Bytes>(std::move(*opened.bytes));
  cache_.put(fetch.fileId, fetch.kind, bytes);
  return bytes;
}

}  // namespace ombrel::library
