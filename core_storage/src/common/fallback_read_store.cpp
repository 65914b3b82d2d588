/*
 * Tries a read on one store after another until one answers, and sends all other operations
 * straight to the primary. firstAnswer() drives the reads: readOrder() picks the sequence,
 * passesOn() decides whether a failure may move on, and primaryRestUntil_, shared by all reading
 * threads, remembers a primary outage. openRead() adds a second stage, since a stream can still
 * break after it was opened: ResumingStream then reopens it elsewhere.
 */
#include "core_storage/src/common/fallback_read_store.h"

namespace ombrel::storage {

FallbackReadStore::FallbackReadStore(ObjectStore& primary, std::vector<ObjectStore*> fallbacks,
                                     std::function<void()> onFallbackRead, int64_t restMs, Clock& clock)
    : primary_(primary),
      fallbacks_(std::move(fallbacks)),
      onFallbackRead_(std::move(onFallbackRead)),
      restMs_(restMs),
      clock_(clock) {}

std::vector<ObjectStore*> FallbackReadStore::readOrder() const {
  std::vector<ObjectStore*> order;
  // With restMs_ at 60000, a failure at time 1000000 puts the primary last until 1060000. It stays
  // in the list even then, so it is still tried when the copies fail.
  bool resting = clock_.nowMs() < primaryRestUntil_.load();
  if (!resting) order.push_back(&primary_);
  order.insert(order.end(), fallbacks_.begin(), fallbacks_.end());
  if (resting) order.push_back(&primary_);
  return order;
}

bool FallbackReadStore::passesOn(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ObjectNotFound&) {
    return true;
  } catch (const StoreAuthFailure&) {
    return true;
  } catch (const StoreException& e) {
    // A missing bucket is not a passing fault, but a copy in another store may still exist. Other
    // permanent errors would hide a real problem if the read went on.
    return e.retryable() || e.code() == "NoSuchBucket";
  } catch (...) {
    return false;
  }
}

void FallbackReadStore::notifyFallback() const {
  if (onFallbackRead_) onFallbackRead_();
}

template <typename T>
T FallbackReadStore::firstAnswer(const std::function<T(ObjectStore&)>& read, ObjectStore** source) {
  std::exception_ptr primaryError;
  for (ObjectStore* store : readOrder()) {
    try {
      T answer = read(*store);
      if (store == &primary_) {
        // An answer from the primary ends its rest at once, even when it was asked last.
        primaryRestUntil_ = 0;
      } else {
        notifyFallback();
      }
      if (source) *source = store;
      return answer;
    } catch (...) {
      auto error = std::current_exception();
      // A failure that does not pass on reaches the caller immediately, without asking the
      // remaining stores.
      if (!passesOn(error)) throw;
      if (store == &primary_) {
        primaryError = error;
        bool missing = false;
        try {
          // Rethrows the error being handled to learn its class. A primary that merely lacks the
          // object did respond, so it is not put to rest; other failures that pass on do start a
          // rest.
          throw;
        } catch (const ObjectNotFound&) {
          missing = true;
        } catch (...) {
        }
        if (!missing) primaryRestUntil_ = clock_.nowMs() + restMs_;
      }
    }
  }
  // Reached only when every store failed, the primary among them, so primaryError is set.
  // Reporting its error keeps an unreachable primary from looking like a missing object just
  // because the copies lack it.
  std::rethrow_exception(primaryError);
}

Bytes FallbackReadStore::get(const std::string& key, std::optional<int64_t> start,
                             std::optional<int64_t> end) {
  return firstAnswer<Bytes>([&](ObjectStore& s) { return s.get(key, start, end); });
}

ObjectData FallbackReadStore::getObject(const std::string& key, std::optional<int64_t> start,
                                        std::optional<int64_t> end) {
  return firstAnswer<ObjectData>([&](ObjectStore& s) { return s.getObject(key, start, end); });
}

std::optional<ObjectInfo> FallbackReadStore::head(const std::string& key) {
  try {
    return firstAnswer<std::optional<ObjectInfo>>([&](ObjectStore& s) {
      auto info = s.head(key);
      // An empty result would count as an answer and stop the search, so it becomes an exception
      // that passes on to the next store.
      if (!info) throw objectNotFound();
      return info;
    });
  } catch (const ObjectNotFound& e) {
    // Only that very class means "missing everywhere".
    if (typeid(e) == typeid(ObjectNotFound)) return std::nullopt;
    throw;
  }
}

namespace {

// Passes a source stream on and, when it breaks for a passing reason, goes on from another store
// at the byte where it broke.
class ResumingStream final : public ByteStream {
 public:
  using Reopen = std::function<std::unique_ptr<ByteStream>(int64_t sent, const std::exception_ptr& cause)>;
  ResumingStream(std::unique_ptr<ByteStream> source, Reopen reopen)
      : source_(std::move(source)), reopen_(std::move(reopen)) {}

  std::optional<Bytes> next() override {
    try {
      auto chunk = source_->next();
      // Counts the bytes handed to the reader, which is where a replacement stream has to begin.
      if (chunk) sent_ += static_cast<int64_t>(chunk->size());
      return chunk;
    } catch (const StoreException& e) {
      if (resumed_ || !e.retryable()) throw;
      // Set before reopening, so a stream is resumed at most once: a second break goes to the
      // caller, and the call to next() below recurses one level at most.
      resumed_ = true;
      source_->cancel();
      source_ = reopen_(sent_, std::current_exception());
      return next();
    }
  }
  void cancel() override { source_->cancel(); }

 private:
  std::unique_ptr<ByteStream> source_;
  Reopen reopen_;
  int64_t sent_ = 0;
  bool resumed_ = false;
};

}  // namespace

std::unique_ptr<ByteStream> FallbackReadStore::openRead(const std::string& key, std::optional<int64_t> start,
                                                        std::optional<int64_t> end) {
  ObjectStore* source = nullptr;
  auto stream = firstAnswer<std::shared_ptr<ByteStream>>(
      [&](ObjectStore& s) { return std::shared_ptr<ByteStream>(s.openRead(key, start, end)); }, &source);
  // Wraps the shared stream that firstAnswer() returned in the unique ownership ResumingStream
  // expects.
  struct Holder final : ByteStream {
    std::shared_ptr<ByteStream> inner;
    std::optional<Bytes> next() override { return inner->next(); }
    void cancel() override { inner->cancel(); }
  };
  auto first = std::make_unique<Holder>();
  first->inner = stream;
  // Captures this and the store that opened the stream, so the FallbackReadStore and its stores
  // must outlive the returned stream.
  auto reopen = [this, key, start, end, source](
                    int64_t sent, const std::exception_ptr& cause) -> std::unique_ptr<ByteStream> {
    for (ObjectStore* store : readOrder()) {
      if (store == source) continue;
      try {
        // If the read started at 100 and 40 bytes were delivered, the new stream starts at 140;
        // the end stays as given.
        auto next = store->openRead(key, start.value_or(0) + sent, end);
        if (store != &primary_) notifyFallback();
        return next;
      } catch (const StoreException&) {
        // Unlike in firstAnswer(), any StoreException moves on to the next store, and no rest is
        // started or ended here. If none can continue, the caller gets the original break.
        continue;
      }
    }
    std::rethrow_exception(cause);
  };
  return std::make_unique<ResumingStream>(std::move(first), reopen);
}

// Failures from here on reach the caller as the primary threw them, and they do not start a rest.
ObjectInfo FallbackReadStore::put(const std::string& key, ByteView bytes, const PutOptions& options) {
  return primary_.put(key, bytes, options);
}

ObjectInfo FallbackReadStore::copy(const std::string& sourceKey, const std::string& targetKey, int64_t size,
                                   bool publicRead) {
  return primary_.copy(sourceKey, targetKey, size, publicRead);
}

void FallbackReadStore::deleteObject(const std::string& key) {
  primary_.deleteObject(key);
}

void FallbackReadStore::deleteMany(const std::vector<std::string>& keys) {
  primary_.deleteMany(keys);
}

ListPage FallbackReadStore::list(const std::string& prefix, const ListOptions& options) {
  return primary_.list(prefix, options);
}

// The upload id belongs to the store that issued it, so the later part, complete and abort calls
// must go to the primary too.
std::string FallbackReadStore::createMultipartUpload(const std::string& key) {
  return primary_.createMultipartUpload(key);
}

PartEtag FallbackReadStore::uploadPart(const std::string& key, const std::string& uploadId, int partNumber,
                                       ByteView bytes) {
  return primary_.uploadPart(key, uploadId, partNumber, bytes);
}

ObjectInfo FallbackReadStore::completeMultipartUpload(const std::string& key, const std::string& uploadId,
                                                      const std::vector<PartEtag>& parts) {
  return primary_.completeMultipartUpload(key, uploadId, parts);
}

void FallbackReadStore::abortMultipartUpload(const std::string& key, const std::string& uploadId) {
  primary_.abortMultipartUpload(key, uploadId);
}

}  // namespace ombrel::storage
