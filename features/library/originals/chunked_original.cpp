/*
 * Serves byte ranges of an original as a sequence of blocks, either decrypted from a remote store
 * or read from a slice of a local file. For stored originals, a block reader asks chunk() for
 * shared futures; a miss registers promises in the cache and starts a loose thread, where
 * fetchBatch reads, decrypts and resolves them. One mutex guards the cache, its use order and the
 * closed flag, and is not held during the store read or decryption. A closed reader makes the next
 * block request throw ReaderClosed.
 */
#include "features/library/originals/chunked_original.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "core_base/src/loose_threads.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_storage/src/common/store_errors.h"
#include "features/library/originals/chunk_layout.h"

namespace ombrel::library {

using ChunkPromise = std::promise<std::shared_ptr<const Bytes>>;

ChunkedOriginal::ChunkedOriginal(std::shared_ptr<storage::ObjectStore> store, std::string key,
                                 ByteView header, int64_t storedLength, KeySource fileKey, std::string mime)
    : store_(std::move(store)),
      key_(std::move(key)),
      headerBytes_(header.begin(), header.end()),
      header_(crypto::ChunkedHeader::parse(header)),
      storedLength_(storedLength),
      fileKey_(std::move(fileKey)),
      mime_(std::move(mime)) {
  chunkCount_ = chunkedLayoutLength(headerBytes_, storedLength_);
  const int log2 = header_.chunkSizeLog2();
  // With 65,536-byte chunks this gives batches of 64 and a capacity of 256; with 8 MiB chunks the
  // shift yields 0, so the batch is 1 and the capacity 2. Capacity is at least two batches, which
  // lets the block being read and its read-ahead live in the cache together.
  batchChunks_ = static_cast<int>(std::clamp<int64_t>(int64_t{4'194'304} >> log2, 1, 64));
  capacity_ = static_cast<int>(std::max<int64_t>(2 * batchChunks_, int64_t{16'777'216} >> log2));
}

std::shared_ptr<ChunkedOriginal> ChunkedOriginal::open(std::shared_ptr<storage::ObjectStore> store,
                                                       std::string key, ByteView header, int64_t storedLength,
                                                       KeySource fileKey, std::string mime) {
  // The reader must be owned by a shared_ptr before chunk() runs, because chunk() calls
  // shared_from_this.
  std::shared_ptr<ChunkedOriginal> reader(new ChunkedOriginal(
      std::move(store), std::move(key), header, storedLength, std::move(fileKey), std::move(mime)));
  const int64_t last = reader->chunkCount_ - 1;
  // Waiting here rethrows any fetch or decryption failure out of open. The tail's size completes
  // the length: three chunks of 65,536 with a 100-byte tail give 2 * 65,536 + 100 = 131,172.
  auto tail = reader->chunk(last, last).get();
  reader->length_ = (last << reader->header_.chunkSizeLog2()) + static_cast<int64_t>(tail->size());
  return reader;
}

bool ChunkedOriginal::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

// Futures already handed out stay valid, since the running batch owns their promises. A batch that
// finds the flag set after its store read fails with ReaderClosed instead of decrypting.
void ChunkedOriginal::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  chunks_.clear();
  uses_.clear();
}

// Returns without waiting for the data; the caller blocks on the future. Entries are registered
// under the lock before the fetch starts, so a concurrent request for the same chunk shares the
// pending result instead of reading it twice.
ChunkedOriginal::Chunk ChunkedOriginal::chunk(int64_t index, int64_t last) {
  std::vector<std::shared_ptr<ChunkPromise>> promises;
  std::vector<uint64_t> serials;
  Chunk wanted;
  {
    std::lock_guard lock(mutex_);
    if (auto found = chunks_.find(index); found != chunks_.end()) {
      // Splicing moves the node to the most recently used end without invalidating the iterator
      // kept in the entry.
      uses_.splice(uses_.end(), uses_, found->second.use);
      return found->second.result;
    }
    int64_t end = index;
    // The run stops at `last`, at the batch size or before a chunk that is already cached or
    // pending. With index 4, last 20, a batch of 4 and chunk 6 present, it fetches 4 and 5.
    while (end < last && end - index + 1 < batchChunks_ && !chunks_.contains(end + 1))
      ++end;
    for (int64_t k = index; k <= end; ++k) {
      auto promise = std::make_shared<ChunkPromise>();
      const uint64_t serial = nextSerial_++;
      uses_.push_back(k);
      chunks_[k] = Entry{promise->get_future().share(), std::prev(uses_.end()), serial};
      promises.push_back(std::move(promise));
      serials.push_back(serial);
    }
    wanted = chunks_[index].result;
    // The new run sits at the back of the use list and capacity is at least two batches, so older
    // chunks go first. Evicting a pending chunk does not cancel it: its promise belongs to the
    // batch and its waiters still get the result.
    while (static_cast<int>(chunks_.size()) > capacity_) {
      chunks_.erase(uses_.front());
      uses_.pop_front();
    }
    // Capturing `self` keeps the reader alive until the batch ends, even if the caller has let go
    // of it.
    startLoose("original chunks", [self = shared_from_this(), index, end, promises = std::move(promises),
                                   serials = std::move(serials)]() mutable {
      self->fetchBatch(index, end, std::move(promises), std::move(serials));
    });
  }
  return wanted;
}

// The serial tells this batch's entry from a later one. If the chunk was evicted and requested
// again meanwhile, the newer entry has another serial and must stay.
void ChunkedOriginal::dropFailed(int64_t index, uint64_t serial) {
  std::lock_guard lock(mutex_);
  auto found = chunks_.find(index);
  if (found == chunks_.end() || found->second.serial != serial) return;
  uses_.erase(found->second.use);
  chunks_.erase(found);
}

void ChunkedOriginal::fetchBatch(int64_t first, int64_t last,
                                 std::vector<std::shared_ptr<ChunkPromise>> promises,
                                 std::vector<uint64_t> serials) {
  const auto count = static_cast<size_t>(last - first + 1);
  std::vector<std::exception_ptr> failures(count);
  std::vector<std::shared_ptr<const Bytes>> plains(count);
  try {
    const int log2 = header_.chunkSizeLog2();
    const int64_t from = chunkOffset(log2, first);
    const int64_t to = last == chunkCount_ - 1 ? storedLength_ : chunkOffset(log2, last + 1);
    // `to` is exclusive while the range passed to the store ends at its last byte, hence the minus
    // one. The size check below relies on exactly to - from bytes coming back.
    Bytes cipher = store_->get(key_, from, to - 1);
    if (static_cast<int64_t>(cipher.size()) != to - from)
      throw storage::StoreException("ranged read returned the wrong length");
    if (closed()) throw ReaderClosed();
    crypto::GuardedKey key = fileKey_();
    const size_t stride = (size_t{1} << log2) + 16;
    for (size_t i = 0; i < count; ++i) {
      const size_t begin = std::min(stride * i, cipher.size());
      // The last chunk of the batch takes whatever remains, because the file's final chunk can
      // differ in length from the stride.
      const size_t end = i + 1 < count ? std::min(stride * (i + 1), cipher.size()) : cipher.size();
      const auto index = first + static_cast<int64_t>(i);
      try {
        crypto::checkAeadLayout();
        crypto::checkChunkIndex(index);
        // The last argument marks the file's final chunk, judged by the whole file's count and not
        // by the end of this batch.
        plains[i] = std::make_shared<const Bytes>(
            crypto::openChunk(headerBytes_, header_, index, ByteView(cipher).subspan(begin, end - begin), key,
                              index == chunkCount_ - 1));
      } catch (const crypto::CryptoFailure&) {
        // A chunk that fails to open is recorded alone and its neighbours still succeed. Other
        // exceptions reach the outer handler, which fails the whole batch, including chunks
        // already decrypted.
        failures[i] = std::current_exception();
      }
    }
    key.dispose();
  } catch (...) {
    std::fill(failures.begin(), failures.end(), std::current_exception());
  }
  for (size_t i = 0; i < count; ++i) {
    if (failures[i]) {
      // The entry leaves the cache before the waiters wake, so a caller that retries on seeing the
      // failure starts a new fetch and does not find the failed future again.
      dropFailed(first + static_cast<int64_t>(i), serials[i]);
      promises[i]->set_exception(failures[i]);
    } else {
      promises[i]->set_value(std::move(plains[i]));
    }
  }
}

namespace {

// Walks the chunks covering the half-open range from start to end and trims the first and last.
// For bytes 100 to 200,000 with 65,536-byte chunks it visits chunks 0 to 3, starts at offset 100
// in chunk 0 and stops at offset 3,392 in chunk 3.
class ChunkedBlocks final : public OriginalBlocks {
 public:
  ChunkedBlocks(std::shared_ptr<ChunkedOriginal> reader, int64_t start, int64_t end, int log2)
      : reader_(std::move(reader)), start_(start), end_(end), log2_(log2) {
    if (start < end) {
      first_ = start >> log2;
      last_ = (end - 1) >> log2;
      next_ = first_;
      long_ = last_ - first_ >= reader_->batchChunks();
    }
  }

  std::optional<OriginalBlock> next() override {
    if (start_ >= end_ || next_ > last_) return std::nullopt;
    if (reader_->closed()) throw ReaderClosed();
    const int64_t i = next_++;
    // In a long read the first chunk is fetched alone, so the first block need not wait for a full
    // batch to arrive.
    auto wanted = reader_->chunk(i, i == first_ && long_ ? i : last_);
    // Read-ahead for up to one batch. The futures are dropped here; a failure surfaces only if the
    // chunk is requested while still cached, otherwise that request fetches it again.
    for (int64_t k = i + 1; k <= std::min(i + reader_->batchChunks(), last_); ++k)
      reader_->chunk(k, last_);
    auto piece = wanted.get();
    const int64_t size = int64_t{1} << log2_;
    const auto length = static_cast<int64_t>(piece->size());
    const int64_t from = i == first_ ? (start_ & (size - 1)) : 0;
    // (end - 1) & (size - 1), plus 1, gives a full chunk instead of 0 when the range ends on a
    // chunk boundary. The clamp to the piece's length covers an end past the plain data.
    const int64_t to = std::min(i == last_ ? ((end_ - 1) & (size - 1)) + 1 : length, length);
    return OriginalBlock{std::move(piece), static_cast<size_t>(from),
                         static_cast<size_t>(std::max<int64_t>(0, to - from))};
  }

 private:
  std::shared_ptr<ChunkedOriginal> reader_;
  int64_t start_;
  int64_t end_;
  int log2_;
  int64_t first_ = 0;
  int64_t last_ = -1;
  int64_t next_ = 0;
  bool long_ = false;
};

// Bytes of one slice read handed out per block.
constexpr int64_t kSliceBlock = 262'144;

// Reads the slice in blocks of at most kSliceBlock bytes. The closed flag is shared with the
// original, so closing it stops this reader at its next block even if the original itself is gone.
class SliceBlocks final : public OriginalBlocks {
 public:
  SliceBlocks(const std::filesystem::path& file, int64_t from, int64_t to,
              std::shared_ptr<std::atomic<bool>> closed)
      : in_(file, std::ios::binary), position_(from), end_(to), closed_(std::move(closed)) {
    in_.seekg(from);
  }
  std::optional<OriginalBlock> next() override {
    if (*closed_) throw ReaderClosed();
    if (position_ >= end_) return std::nullopt;
    auto bytes = std::make_shared<Bytes>(static_cast<size_t>(std::min(kSliceBlock, end_ - position_)));
    in_.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    if (in_.gcount() != static_cast<std::streamsize>(bytes->size()))
      throw std::runtime_error("the file ended before its video");
    position_ += static_cast<int64_t>(bytes->size());
    const size_t length = bytes->size();
    return OriginalBlock{std::move(bytes), 0, length};
  }

 private:
  std::ifstream in_;
  int64_t position_;
  int64_t end_;
  std::shared_ptr<std::atomic<bool>> closed_;
};

}  // namespace

std::unique_ptr<OriginalBlocks> ChunkedOriginal::read(int64_t start, int64_t end) {
  return std::make_unique<ChunkedBlocks>(shared_from_this(), start, end, header_.chunkSizeLog2());
}

FileSliceOriginal::FileSliceOriginal(std::filesystem::path file, int64_t offset, int64_t length,
                                     std::string mime)
    : file_(std::move(file)), offset_(offset), length_(length), mime_(std::move(mime)) {}

// Range positions are relative to the slice: with offset 1,000, reading 0 to 500 covers file bytes
// 1,000 to 1,500.
std::unique_ptr<OriginalBlocks> FileSliceOriginal::read(int64_t start, int64_t end) {
  if (*closed_) throw ReaderClosed();
  return std::make_unique<SliceBlocks>(file_, offset_ + start, offset_ + end, closed_);
}

void FileSliceOriginal::close() {
  *closed_ = true;
}

}  // namespace ombrel::library
