#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/guarded_key.h"
#include "core_storage/src/common/object_store.h"
#include "features/timeline/contracts/seekable_original.h"

namespace ombrel::library {

// A stored chunked original read straight from the store: a range fetches only the chunks it needs, in
// batches of consecutive chunks with one ranged read each (about 4 MiB), decrypted off the caller's
// thread; the decrypted chunks of the latest reads stay in a small least-recently-used cache (about
// 16 MiB). A chunk that does not open fails only its own reads; a short read fails its batch; both leave
// the cache so a later read tries again.
class ChunkedOriginal final : public SeekableOriginal, public std::enable_shared_from_this<ChunkedOriginal> {
 public:
  // Unwraps the file's key anew; called once per batch and disposed after it.
  using KeySource = std::function<crypto::GuardedKey()>;

  // Parses the header, works out the layout and reads the last chunk for the plain length (one ranged
  // read). Fails with the format's CryptoFailure or the store's error.
  static std::shared_ptr<ChunkedOriginal> open(std::shared_ptr<storage::ObjectStore> store, std::string key,
                                               ByteView header, int64_t storedLength, KeySource fileKey,
                                               std::string mime);

  int64_t length() const override { return length_; }
  std::string mime() const override { return mime_; }
  std::unique_ptr<OriginalBlocks> read(int64_t start, int64_t end) override;
  void close() override;

  int64_t chunkCount() const { return chunkCount_; }
  int batchChunks() const { return batchChunks_; }
  int capacity() const { return capacity_; }

  // Blocking: the chunk and a batch that may run on to `last`; public for the reads.
  using Chunk = std::shared_future<std::shared_ptr<const Bytes>>;
  Chunk chunk(int64_t index, int64_t last);
  bool closed() const;

 private:
  ChunkedOriginal(std::shared_ptr<storage::ObjectStore> store, std::string key, ByteView header,
                  int64_t storedLength, KeySource fileKey, std::string mime);
  struct Entry {
    Chunk result;
    std::list<int64_t>::iterator use;
    uint64_t serial = 0;
  };
  void fetchBatch(int64_t first, int64_t last,
                  std::vector<std::shared_ptr<std::promise<std::shared_ptr<const Bytes>>>> promises,
                  std::vector<uint64_t> serials);
  void dropFailed(int64_t index, uint64_t serial);

  std::shared_ptr<storage::ObjectStore> store_;
  std::string key_;
  Bytes headerBytes_;
  crypto::ChunkedHeader header_;
  int64_t storedLength_;
  KeySource fileKey_;
  std::string mime_;
  int64_t chunkCount_ = 0;
  int batchChunks_ = 1;
  int capacity_ = 2;
  int64_t length_ = 0;

  mutable std::mutex mutex_;
  std::map<int64_t, Entry> chunks_;
  std::list<int64_t> uses_;  // least recently used first
  uint64_t nextSerial_ = 0;
  bool closed_ = false;
};

// The byte slice of a local file that holds a motion photo's video.
class FileSliceOriginal final : public SeekableOriginal {
 public:
  FileSliceOriginal(std::filesystem::path file, int64_t offset, int64_t length, std::string mime);
  int64_t length() const override { return length_; }
  std::string mime() const override { return mime_; }
  std::unique_ptr<OriginalBlocks> read(int64_t start, int64_t end) override;
  void close() override;

 private:
  std::filesystem::path file_;
  int64_t offset_;
  int64_t length_;
  std::string mime_;
  std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace ombrel::library
