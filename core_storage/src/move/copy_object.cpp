/*
 * Copies one object by the first path that fits the target. copyObject refuses sizes above the
 * target's maximum, then tries one whole write for small objects, parts, a stream, and last a
 * whole write up to a fixed limit. The paths share the callbacks: bytes are told as they are sent,
 * and the multipart and streamed paths take back their sum on failure. The go callback runs on the
 * calling thread, except in streamedCopy, where StopCheck asks from a thread of its own.
 */
#include "core_storage/src/move/copy_object.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "core_storage/src/common/abort_signal.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::storage {

namespace {

void tell(const CopyCallbacks& callbacks, int64_t bytes) {
  if (callbacks.onBytes) callbacks.onBytes(bytes);
}

void stopUnlessGo(const CopyCallbacks& callbacks) {
  if (callbacks.go && !callbacks.go()) throw CopyStopped();
}

ObjectInfo singleCopy(const std::string& key, int64_t size, CopySource& source, ObjectStore& target,
                      const CopyCallbacks& callbacks) {
  Bytes bytes = source.get(key);
  // Checked before the put, so a short read never becomes an object in the target.
  checkReadLength(static_cast<int64_t>(bytes.size()), size);
  stopUnlessGo(callbacks);
  auto info = target.put(key, bytes);
  tell(callbacks, size);
  return info;
}

ObjectInfo multipartCopy(const std::string& key, int64_t size, CopySource& source, ObjectStore& target,
                         const StoreCapabilities& caps, const CopyCallbacks& callbacks) {
  const int64_t partSize = caps.partSizeFor(size);
  // Rounded up: 20 bytes in parts of 8 give 3 parts. The third runs from 16 to 20 and is read as
  // 16 to 19, because the source's range end is inclusive.
  const int64_t count = (size + partSize - 1) / partSize;
  const std::string uploadId = target.createMultipartUpload(key);
  int64_t sent = 0;
  try {
    std::vector<PartEtag> parts;
    for (int64_t i = 1; i <= count; ++i) {
      stopUnlessGo(callbacks);
      const int64_t start = partSize * (i - 1);
      const int64_t end = std::min(partSize * i, size);
      Bytes bytes = source.get(key, start, end - 1);
      checkReadLength(static_cast<int64_t>(bytes.size()), end - start);
      parts.push_back(target.uploadPart(key, uploadId, static_cast<int>(i), bytes));
      sent += end - start;
      tell(callbacks, end - start);
    }
    auto info = target.completeMultipartUpload(key, uploadId, parts);
    if (info.size != size)
      throw StoreException("assembled " + std::to_string(info.size) + " of " + std::to_string(size) +
                           " bytes");
    return info;
  } catch (...) {
    // Done before the abort, so the counter is corrected whatever the abort does. A stop between
    // parts passes through here as well.
    if (sent > 0) tell(callbacks, -sent);
    try {
      target.abortMultipartUpload(key, uploadId);
    } catch (const StoreException&) {
      // The store drops unfinished uploads itself in time; the first error is the one to report.
    }
    throw;
  }
}

// Asks `go` every second until stopped, and aborts the write once it says no.
class StopCheck {
 public:
  StopCheck(const CopyCallbacks& callbacks, const AbortSignal& signal) {
    if (!callbacks.go) return;
    Clock* clock = callbacks.clock ? callbacks.clock : &SystemClock::instance();
    // An exception leaving go on this thread would end the process. The thread reaches done_
    // through this, so the object must stay where it is.
    thread_ = std::thread([this, clock, go = callbacks.go, signal] {
      while (!clock->sleepFor(kCopyStopCheck, &done_))
        if (!go()) signal.abort();
    });
  }
  ~StopCheck() {
    // Cancelled before the join, which would otherwise wait on a loop that nothing ends.
    done_.cancel();
    if (thread_.joinable()) thread_.join();
  }
  StopCheck(const StopCheck&) = delete;
  StopCheck& operator=(const StopCheck&) = delete;

 private:
  CancelToken done_;
  std::thread thread_;
};

ObjectInfo streamedCopy(const std::string& key, int64_t size, CopySource& source, StreamingStore& target,
                        const CopyCallbacks& callbacks) {
  AbortSignal signal;
  int64_t sent = 0;
  PutStreamOptions options;
  options.abort = &signal;
  options.onSent = [&](int64_t n) {
    sent += n;
    tell(callbacks, n);
  };
  // Lets putStream open the source again from an offset; size - 1 is the last byte.
  auto body = [&](int64_t start) {
    return start == 0 ? source.openRead(key) : source.openRead(key, start, size - 1);
  };
  try {
    // Lives inside the try so that its destructor joins the thread before a handler runs: go is
    // not asked again once the bytes are taken back.
    StopCheck check(callbacks, signal);
    return target.putStream(key, size, body, options);
  } catch (const WriteAborted&) {
    tell(callbacks, -sent);
    throw CopyStopped();
  } catch (...) {
    tell(callbacks, -sent);
    throw;
  }
}

}  // namespace

ObjectInfo copyObject(const std::string& key, int64_t size, CopySource& source, ObjectStore& target,
                      const CopyCallbacks& callbacks) {
  const StoreCapabilities caps = capabilitiesOf(target);
  if (caps.maxObjectSize && *caps.maxObjectSize < size)
    throw StoreException("object too large for this store", std::nullopt, "EntityTooLarge");
  const int64_t threshold = caps.fixedPartSize.value_or(kSingleCopyBytes);
  if (size <= threshold) return singleCopy(key, size, source, target, callbacks);
  if (caps.multipart) return multipartCopy(key, size, source, target, caps, callbacks);
  if (auto* streaming = dynamic_cast<StreamingStore*>(&target))
    return streamedCopy(key, size, source, *streaming, callbacks);
  // Reached when the target takes neither parts nor a stream: 20,000,000 bytes still go as one
  // write, 100,000,000 are refused before anything is read.
  if (size > kLargestWholeCopy)
    throw StoreException("this store takes no large objects", std::nullopt, "NotImplemented");
  return singleCopy(key, size, source, target, callbacks);
}

}  // namespace ombrel::storage
