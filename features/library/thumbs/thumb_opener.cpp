#include "features/library/thumbs/thumb_opener.h"

#include <algorithm>
#include <list>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/key_scratch.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/wrapped.h"
#include "core_sync/src/db/library_db.h"

namespace ombrel::library {

namespace {

using sync::db::DbContext;
using sync::db::DbValue;

struct Candidate {
  size_t keyIndex;
  std::string wrappedFileKey;
};

std::string placeholders(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i)
    text += i ? ", ?" : "?";
  return text;
}

std::optional<std::string> textOf(const DbValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return std::nullopt;
}

// The file key through the first candidate that unwraps; the thumbnail is tried under that key only. The
// file key lives in the worker's scratch just for its one open.
ThumbOpened openOne(const SealedThumb& thumb, const std::vector<Candidate>& candidates,
                    const std::vector<const crypto::GuardedKey*>& keys, crypto::KeyScratch& scratch) {
  for (const auto& candidate : candidates) {
    try {
      auto wrapped = crypto::Wrapped::fromText(candidate.wrappedFileKey);
      if (!wrapped) continue;
      return scratch.withUnwrapped(*wrapped, *keys.at(candidate.keyIndex), [&](ByteView fileKey) {
        try {
          return ThumbOpened{crypto::openBlob(thumb.bytes(), fileKey, thumb.context), false};
        } catch (const crypto::CryptoFailure&) {
          return ThumbOpened{std::nullopt, false};
        }
      });
    } catch (const crypto::CryptoFailure&) {
      continue;
    }
  }
  return ThumbOpened{std::nullopt, true};
}

ThumbKeyRows readKeyRows(DbContext& context, const std::vector<std::string>& ids) {
  ThumbKeyRows found;
  if (ids.empty()) return found;
  std::vector<DbValue> idArgs(ids.begin(), ids.end());
  for (const auto& row : context.select(
           "SELECT id, primary_collection_id FROM files WHERE id IN (" + placeholders(ids.size()) + ")",
           idArgs)) {
    if (auto id = textOf(row.at(0))) found.primaryOf[*id] = textOf(row.at(1));
  }
  std::set<std::string> collectionIds;
  for (const auto& row :
       context.select("SELECT file_id, collection_id, file_key_wrapped_json FROM file_collections "
                      "WHERE file_id IN (" +
                          placeholders(ids.size()) + ") AND file_key_wrapped_json IS NOT NULL",
                      idArgs)) {
    auto file = textOf(row.at(0));
    auto collection = textOf(row.at(1));
    auto wrapped = textOf(row.at(2));
    if (!file || !collection || !wrapped) continue;
    collectionIds.insert(*collection);
    found.memberships.push_back({*file, *collection, *wrapped});
  }
  if (!collectionIds.empty()) {
    std::vector<DbValue> collectionArgs(collectionIds.begin(), collectionIds.end());
    for (const auto& row : context.select("SELECT id, key_wrapped_json FROM collections WHERE id IN (" +
                                              placeholders(collectionIds.size()) + ")",
                                          collectionArgs)) {
      auto id = textOf(row.at(0));
      if (id) found.collections.emplace_back(*id, textOf(row.at(1)).value_or(""));
    }
  }
  return found;
}

// The rows of `ids` out of rows read ahead for more files, as a read of just those files gives them.
ThumbKeyRows rowsFor(const std::vector<std::string>& ids, const std::vector<ThumbKeysAhead>& aheads) {
  const std::set<std::string> wanted(ids.begin(), ids.end());
  ThumbKeyRows rows;
  std::set<std::string> collectionIds;
  std::set<std::string> collectionsTaken;
  for (const auto& ahead : aheads) {
    const ThumbKeyRows& read = ahead->get();
    for (const auto& [id, primary] : read.primaryOf) {
      if (wanted.contains(id)) rows.primaryOf.emplace(id, primary);
    }
    for (const auto& membership : read.memberships) {
      if (!wanted.contains(membership[0])) continue;
      rows.memberships.push_back(membership);
      collectionIds.insert(membership[1]);
    }
  }
  for (const auto& ahead : aheads) {
    for (const auto& collection : ahead->get().collections) {
      if (collectionIds.contains(collection.first) && collectionsTaken.insert(collection.first).second)
        rows.collections.push_back(collection);
    }
  }
  return rows;
}

}  // namespace

ThumbOpener::ThumbOpener(sync::db::LibraryDb& db, const crypto::SodiumSyncCrypto& crypto)
    : db_(db), crypto_(crypto) {}

ThumbOpener::~ThumbOpener() {
  std::unique_lock lock(mutex_);
  closing_ = true;
  for (auto& waiting : queue_) {
    waiting.done.set_exception(std::make_exception_ptr(std::runtime_error("thumbnail opener closed")));
  }
  queue_.clear();
  idle_.wait(lock, [this] { return running_ == 0; });
  lock.unlock();
  batchReady_.notify_all();
  for (auto& worker : workers_)
    worker.join();
}

ThumbKeysAhead ThumbOpener::readKeysAhead(std::vector<std::string> fileIds) {
  std::sort(fileIds.begin(), fileIds.end());
  fileIds.erase(std::unique(fileIds.begin(), fileIds.end()), fileIds.end());
  {
    // Thumbnails are coming: both workers start now rather than as their batches form, when the cores
    // are busiest and a new thread waits longest for its first turn.
    std::lock_guard lock(mutex_);
    if (!closing_) {
      while (workers_.size() < static_cast<size_t>(kOpenBatchesInFlight))
        workers_.emplace_back([this] { work(); });
    }
  }
  return std::make_shared<const std::shared_future<ThumbKeyRows>>(
      db_.post([ids = std::move(fileIds)](DbContext& context) { return readKeyRows(context, ids); }).share());
}

void ThumbOpener::onBatch(std::function<void(size_t)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::future<ThumbOpened> ThumbOpener::open(SealedThumb thumb) {
  std::vector<SealedThumb> one;
  one.push_back(std::move(thumb));
  return std::move(openAll(std::move(one)).front());
}

std::vector<std::future<ThumbOpened>> ThumbOpener::openAll(std::vector<SealedThumb> thumbs) {
  std::vector<std::future<ThumbOpened>> futures;
  std::lock_guard lock(mutex_);
  for (auto& thumb : thumbs) {
    Waiting waiting{std::move(thumb), {}};
    futures.push_back(waiting.done.get_future());
    if (closing_) {
      waiting.done.set_exception(std::make_exception_ptr(std::runtime_error("thumbnail opener closed")));
      continue;
    }
    queue_.push_back(std::move(waiting));
  }
  pumpLocked();
  return futures;
}

void ThumbOpener::pumpLocked() {
  while (running_ < kOpenBatchesInFlight && !queue_.empty() && !closing_) {
    size_t count = 0;
    size_t bytes = 0;
    for (const auto& waiting : queue_) {
      if (count == kOpenBatchEntries) break;
      if (count > 0 && bytes + waiting.thumb.bytes().size() > kOpenBatchBytes) break;
      bytes += waiting.thumb.bytes().size();
      ++count;
    }
    std::vector<Waiting> batch;
    for (size_t i = 0; i < count; ++i) {
      batch.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    ++running_;
    if (observer_) observer_(batch.size());
    batches_.push_back(std::move(batch));
    if (workers_.size() < static_cast<size_t>(running_)) workers_.emplace_back([this] { work(); });
    batchReady_.notify_one();
  }
}

void ThumbOpener::work() {
  // Guarded memory is costly to make (locked pages, guard pages): one scratch and one copy of each
  // collection key serve the worker's life, and are wiped when it ends.
  WorkerKeys held;
  try {
    // Made before the first batch arrives, off its path; a failure here is the first batch's to report.
    held.scratch.emplace();
  } catch (const std::exception&) {
  }
  std::unique_lock lock(mutex_);
  for (;;) {
    batchReady_.wait(lock, [this] { return !batches_.empty() || (closing_ && running_ == 0); });
    if (batches_.empty()) return;
    auto batch = std::move(batches_.front());
    batches_.pop_front();
    lock.unlock();
    runBatch(std::move(batch), held);
    lock.lock();
  }
}

void ThumbOpener::runBatch(std::vector<Waiting> batch, WorkerKeys& held) {
  try {
    if (!held.scratch) held.scratch.emplace();
    auto results = openBatch(batch, held);
    for (size_t i = 0; i < batch.size(); ++i)
      batch[i].done.set_value(std::move(results[i]));
  } catch (...) {
    auto error = std::current_exception();
    for (auto& waiting : batch) {
      try {
        waiting.done.set_exception(error);
      } catch (const std::future_error&) {
        // Completed before the failure.
      }
    }
  }
  std::lock_guard lock(mutex_);
  --running_;
  pumpLocked();
  idle_.notify_all();
}

std::vector<ThumbOpened> ThumbOpener::openBatch(const std::vector<Waiting>& batch, WorkerKeys& held) {
  std::vector<std::string> ids;
  {
    std::set<std::string> seen;
    for (const auto& waiting : batch) {
      if (seen.insert(waiting.thumb.fileId).second) ids.push_back(waiting.thumb.fileId);
    }
  }
  // The rows read ahead, when every thumbnail of the batch came with them.
  std::vector<ThumbKeysAhead> aheads;
  for (const auto& waiting : batch) {
    if (!waiting.thumb.keys) {
      aheads.clear();
      break;
    }
    if (std::find(aheads.begin(), aheads.end(), waiting.thumb.keys) == aheads.end())
      aheads.push_back(waiting.thumb.keys);
  }
  ThumbKeyRows rows;
  if (!aheads.empty()) {
    rows = rowsFor(ids, aheads);
  } else {
    // Waited for without the caller's spin: the other worker's opening and the pack reads need these
    // cores more than this batch needs the few microseconds a spin saves.
    rows = db_.post([&](DbContext& context) { return readKeyRows(context, ids); }).get();
  }

  // The batch's collection keys, from the worker's held copies; a key is unwrapped again only when its
  // wrapped form changed, and one that no longer unwraps is dropped.
  std::vector<const crypto::GuardedKey*> keys;
  std::map<std::string, size_t> keyIndexOf;
  for (const auto& [collectionId, keyWrapped] : rows.collections) {
    auto heldKey = held.collections.find(collectionId);
    if (heldKey == held.collections.end() || heldKey->second.wrapped != keyWrapped) {
      if (heldKey != held.collections.end()) held.collections.erase(heldKey);
      heldKey = held.collections.end();
      if (keyWrapped.empty()) continue;
      try {
        auto json = parseJson(keyWrapped);
        if (!json || !json->is_object()) throw crypto::CryptoFailure("collection key not available");
        heldKey =
            held.collections.emplace(collectionId, HeldKey{keyWrapped, crypto_.unwrapWithMasterKey(*json)})
                .first;
      } catch (const crypto::CryptoFailure&) {
        // Its files may still open through another collection.
        continue;
      }
    }
    keys.push_back(&heldKey->second.key);
    keyIndexOf[collectionId] = keys.size() - 1;
  }

  std::map<std::string, std::vector<Candidate>> candidatesOf;
  for (const auto& [fileId, collectionId, wrapped] : rows.memberships) {
    auto key = keyIndexOf.find(collectionId);
    auto primary = rows.primaryOf.find(fileId);
    if (key == keyIndexOf.end() || primary == rows.primaryOf.end()) continue;
    auto& candidates = candidatesOf[fileId];
    Candidate candidate{key->second, wrapped};
    if (primary->second == collectionId) {
      candidates.insert(candidates.begin(), std::move(candidate));
    } else {
      candidates.push_back(std::move(candidate));
    }
  }

  // Each protection change of guarded memory is a system call that stalls every thread of the process:
  // the collection keys stay readable while the batch opens, and the file keys pass through the scratch.
  std::list<crypto::GuardedKey::ReadScope> readable;
  for (const auto* key : keys)
    readable.emplace_back(*key);
  std::vector<ThumbOpened> results;
  results.reserve(batch.size());
  static const std::vector<Candidate> none;
  for (const auto& waiting : batch) {
    auto found = candidatesOf.find(waiting.thumb.fileId);
    results.push_back(
        openOne(waiting.thumb, found == candidatesOf.end() ? none : found->second, keys, *held.scratch));
  }
  return results;
}

}  // namespace ombrel::library
