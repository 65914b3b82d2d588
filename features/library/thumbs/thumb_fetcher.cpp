#include "features/library/thumbs/thumb_fetcher.h"

#include <stdexcept>
#include <thread>

#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::library {

std::string thumbObjectKey(std::string_view fileId, ThumbKind kind) {
  return "files/" + std::string(fileId) + "/" + std::string(thumbObjectName(kind));
}

ThumbFetcher::ThumbFetcher(storage::ObjectStore& store, ThumbCache& cache, ThumbOpener& opener)
    : store_(store), cache_(cache), opener_(opener) {}

ThumbFetcher::~ThumbFetcher() {
  std::unique_lock lock(mutex_);
  closing_ = true;
  for (const auto& key : queue_) {
    auto found = fetches_.find(key);
    if (found == fetches_.end()) continue;
    found->second->result.set_exception(
        std::make_exception_ptr(std::runtime_error("thumbnail fetcher closed")));
    fetches_.erase(found);
  }
  queue_.clear();
  idle_.wait(lock, [this] { return running_ == 0; });
}

std::shared_future<ThumbBytes> ThumbFetcher::thumb(const std::string& fileId, ThumbKind kind) {
  if (auto cached = cache_.read(fileId, kind)) {
    std::promise<ThumbBytes> ready;
    ready.set_value(std::move(cached));
    return ready.get_future().share();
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
  queue_.push_back(key);
  pumpLocked();
  return fetch->shared;
}

void ThumbFetcher::pumpLocked() {
  while (running_ < kThumbReadsAtOnce && !queue_.empty() && !closing_) {
    std::string key = std::move(queue_.back());
    queue_.pop_back();
    ++running_;
    std::thread([this, key] { readOne(key); }).detach();
  }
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
    bytes = fetchObject(*fetch, key);
  } catch (...) {
    error = std::current_exception();
  }
  {
    // Taken out before the result is set, so a request after it starts a fresh read or hits the cache.
    std::lock_guard lock(mutex_);
    fetches_.erase(key);
  }
  if (error) {
    fetch->result.set_exception(error);
  } else {
    fetch->result.set_value(bytes);
  }
  std::lock_guard lock(mutex_);
  --running_;
  pumpLocked();
  idle_.notify_all();
}

ThumbBytes ThumbFetcher::fetchObject(const Fetch& fetch, const std::string& key) {
  Bytes sealed;
  try {
    sealed = store_.get(key);
  } catch (const storage::ObjectNotFound&) {
    return nullptr;
  }
  ThumbOpened opened = opener_.open(SealedThumb{fetch.fileId, std::move(sealed), key}).get();
  if (!opened.bytes) {
    throw crypto::CryptoFailure(opened.noKey ? "no usable file key" : "thumbnail does not open");
  }
  auto bytes = std::make_shared<const Bytes>(std::move(*opened.bytes));
  cache_.put(fetch.fileId, fetch.kind, bytes);
  return bytes;
}

}  // namespace ombrel::library
