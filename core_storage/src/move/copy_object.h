#pragma once

// The one way an object already in one store is put into another under the same key: a single write, a
// multipart upload one part at a time, a streamed write, or a refusal, chosen from what the target says
// it can do. Every read is checked against the length asked for and the assembled object against the
// size expected. Blocking.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core_base/src/clock.h"
#include "core_storage/src/common/object_store.h"

namespace ombrel::storage {

// What a copy reads from: a store, or a wrapper that tells the source's failures apart.
class CopySource {
 public:
  virtual ~CopySource() = default;
  // `end` is inclusive; no range reads the whole object.
  virtual Bytes get(const std::string& key, std::optional<int64_t> start = std::nullopt,
                    std::optional<int64_t> end = std::nullopt) = 0;
  virtual std::unique_ptr<ByteStream> openRead(const std::string& key,
                                               std::optional<int64_t> start = std::nullopt,
                                               std::optional<int64_t> end = std::nullopt) = 0;
};

// Reads straight from a store.
class StoreCopySource final : public CopySource {
 public:
  explicit StoreCopySource(ObjectStore& store) : store_(store) {}
  Bytes get(const std::string& key, std::optional<int64_t> start = std::nullopt,
            std::optional<int64_t> end = std::nullopt) override {
    return store_.get(key, start, end);
  }
  std::unique_ptr<ByteStream> openRead(const std::string& key, std::optional<int64_t> start = std::nullopt,
                                       std::optional<int64_t> end = std::nullopt) override {
    return store_.openRead(key, start, end);
  }

 private:
  ObjectStore& store_;
};

// Objects up to this size (or the target's fixed part size) are copied with one read and one write.
inline constexpr int64_t kSingleCopyBytes = 8'388'608;
// A target that can neither take parts nor a stream takes nothing larger.
inline constexpr int64_t kLargestWholeCopy = 67'108'864;
// How often a streamed write asks whether to go on.
inline constexpr std::chrono::milliseconds kCopyStopCheck{1000};

struct CopyCallbacks {
  // Asked before each write step; false stops the copy with CopyStopped. During a streamed write it is
  // asked every second from a helper thread.
  std::function<bool()> go;
  // The bytes of each part or chunk once sent; after a multipart or streamed copy fails, once the
  // negative of all it was told, so that a byte counter returns to where it was.
  std::function<void(int64_t)> onBytes;
  Clock* clock = nullptr;  // the system clock when none
};

// Copies `key` of `size` bytes. Fails with the StoreException family (also its own "object too large
// for this store", "this store takes no large objects", "read n of m bytes", "assembled n of m bytes"),
// any error of the source or target unchanged, or CopyStopped.
ObjectInfo copyObject(const std::string& key, int64_t size, CopySource& source, ObjectStore& target,
                      const CopyCallbacks& callbacks = {});

}  // namespace ombrel::storage
