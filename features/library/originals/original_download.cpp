#include "features/library/originals/original_download.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/stream_crypto.h"
#include "core_storage/src/common/store_errors.h"
#include "features/library/originals/chunk_layout.h"

namespace ombrel::library {

using namespace std::chrono_literals;

bool RangeSlots::acquire(const CancelToken& stop) {
  std::unique_lock lock(mutex_);
  const uint64_t ticket = nextTicket_++;
  waiting_.push_back(ticket);
  while (!(waiting_.front() == ticket && available_ > 0)) {
    if (stop.isCancelled()) {
      waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
      changed_.notify_all();
      return false;
    }
    changed_.wait_for(lock, 20ms);
  }
  waiting_.pop_front();
  --available_;
  peak_ = std::max(peak_, ++inUse_);
  changed_.notify_all();
  return true;
}

void RangeSlots::release() {
  std::lock_guard lock(mutex_);
  ++available_;
  --inUse_;
  changed_.notify_all();
}

int RangeSlots::peakInUse() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

namespace {

// Ends the work of a stopped download; never leaves this file.
struct RunStopped {};

// A ranged read that ended before its last byte; retried like a transient store error.
class ShortRangedRead : public storage::StoreException {
 public:
  ShortRangedRead() : StoreException("ranged read returned the wrong length") {}
  bool retryable() const override { return true; }
};

// The shared state of one download: stops once, by the caller's cancel or by the first failure.
class Run {
 public:
  explicit Run(CancelToken cancel) : cancel_(std::move(cancel)) {}

  void fail(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    if (error_) return;
    error_ = std::move(error);
    stop_.cancel();
  }
  bool stopped() {
    if (cancel_.isCancelled()) fail(std::make_exception_ptr(DownloadCancelled()));
    return stop_.isCancelled();
  }
  void throwIfStopped() {
    if (stopped()) throw RunStopped{};
  }
  void check() {
    stopped();
    std::lock_guard lock(mutex_);
    if (error_) std::rethrow_exception(error_);
  }
  const CancelToken& stopToken() const { return stop_; }

 private:
  CancelToken cancel_;
  CancelToken stop_;
  std::mutex mutex_;
  std::exception_ptr error_;
};

class Meter {
 public:
  Meter(const OriginalDownload& job, int64_t total, int64_t done) : job_(job), total_(total), done_(done) {}
  void add(int64_t bytes) {
    if (!job_.onProgress) return;
    std::lock_guard lock(mutex_);
    done_ += bytes;
    const int64_t now = job_.clock.nowMs();
    if (lastMs_ && now - *lastMs_ <= 32) return;
    lastMs_ = now;
    job_.onProgress(done_, total_);
  }
  void report() {
    if (!job_.onProgress) return;
    std::lock_guard lock(mutex_);
    job_.onProgress(done_, total_);
  }

 private:
  const OriginalDownload& job_;
  std::mutex mutex_;
  int64_t total_;
  int64_t done_;
  std::optional<int64_t> lastMs_;
};

// Hands the whole stored object to `take` piece by piece, counting each, until it ends or the run stops.
template <class Take>
void readWhole(Run& run, const OriginalDownload& job, Meter& meter, Take&& take) {
  auto body = job.store.openRead(job.objectKey);
  while (auto piece = body->next()) {
    if (run.stopped()) {
      body->cancel();
      throw RunStopped{};
    }
    meter.add(static_cast<int64_t>(piece->size()));
    take(std::move(*piece), *body);
  }
}

// Downloads from this size on are written around the page cache or behind it and leave it: an original this
// large is read once, by the viewer or a copy, if at all, and a cache filling with fresh pages costs several
// times the decryption.
constexpr int64_t kWriteBehindBytes = kDecryptQueueBytes;
// Written bytes whose writeback may still run before the writer waits for the oldest and drops them.
constexpr int64_t kWritebackWindow = 16 * 1'048'576;
// Plain bytes of a whole download go to the writer in blocks of this size.
constexpr size_t kAppendBlock = 1'048'576;
// Writes of whole blocks at block offsets can go around the page cache.
constexpr size_t kBlock = 4096;

class FileOut {
 public:
  FileOut(const OriginalDownload& job, bool writeBehind)
      : fd_(::open(job.destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)),
        writeBehind_(writeBehind) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot write the original");
    // A file system without direct writes refuses the flag; the cached descriptor does it all then.
    if (writeBehind_) direct_ = ::open(job.destination.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
    directRefused_ = direct_ < 0;
  }
  ~FileOut() {
    ::close(fd_);
    if (direct_ >= 0) ::close(direct_);
  }
  FileOut(const FileOut&) = delete;
  FileOut& operator=(const FileOut&) = delete;

  // Space for about `bytes` written anywhere in the file, so that writeback finds its blocks already
  // placed. With direct writes the file takes that length at once: a direct write past the end holds the
  // file for itself until the disk has it, so the writers would take turns. `settle` gives the file the
  // length its writes reach.
  void reserve(int64_t bytes) const {
    if (writeBehind_ && bytes > 0) (void)::fallocate(fd_, direct_ >= 0 ? 0 : FALLOC_FL_KEEP_SIZE, 0, bytes);
  }
  // Whole blocks go around the page cache (see `writeDirect`); other bytes are written behind: their
  // writeback starts at once, so the disk has several writes in flight while the next pieces arrive.
  // Safe from several threads.
  void writeAt(ByteView bytes, int64_t offset) {
    {
      std::lock_guard lock(mutex_);
      end_ = std::max(end_, offset + static_cast<int64_t>(bytes.size()));
    }
    if (writeDirect(bytes, offset)) return;
    std::lock_guard lock(mutex_);
    for (size_t written = 0; written < bytes.size();) {
      ssize_t n = ::pwrite(fd_, bytes.data() + written, bytes.size() - written,
                           offset + static_cast<int64_t>(written));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail();
      written += static_cast<size_t>(n);
    }
    if (!writeBehind_ || bytes.empty()) return;
    const auto length = static_cast<int64_t>(bytes.size());
    if (::sync_file_range(fd_, offset, length, SYNC_FILE_RANGE_WRITE) != 0) fail();
    behind_.push_back({offset, length});
    pending_ += length;
    while (pending_ > kWritebackWindow)
      settleOldest();
  }
  // Waits until every byte written is on the disk and out of the page cache; the file ends where the
  // writes reach.
  void settle() {
    std::lock_guard lock(mutex_);
    // Cutting the file inside a page brings that page back into the cache, to be dropped again.
    if (::ftruncate(fd_, end_) != 0) fail();
    const auto cut = static_cast<int64_t>(end_ % kBlock);
    if (writeBehind_ && cut > 0) {
      behind_.push_back({end_ - cut, cut});
      pending_ += cut;
    }
    while (!behind_.empty())
      settleOldest();
  }
  int64_t size() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) throw std::system_error(errno, std::generic_category(), "cannot stat");
    return info.st_size;
  }

 private:
  [[noreturn]] static void fail() {
    throw std::system_error(errno, std::generic_category(), "cannot write the original");
  }
  // Whole blocks at a block offset skip the page cache: copying them in, writing them back and dropping
  // them again cost the processor a third of what decrypting them does. False when the bytes must go
  // through the cache instead.
  bool writeDirect(ByteView bytes, int64_t offset) {
    if (directRefused_ || reinterpret_cast<uintptr_t>(bytes.data()) % kBlock != 0 || offset % kBlock != 0 ||
        bytes.size() % kBlock != 0 || bytes.empty())
      return false;
    for (size_t written = 0; written < bytes.size();) {
      ssize_t n = ::pwrite(direct_, bytes.data() + written, bytes.size() - written,
                           offset + static_cast<int64_t>(written));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EINVAL && written == 0) {
        directRefused_ = true;
        return false;
      }
      if (n <= 0) fail();
      written += static_cast<size_t>(n);
    }
    return true;
  }
  void settleOldest() {
    const auto [offset, length] = behind_.front();
    behind_.pop_front();
    pending_ -= length;
    if (::sync_file_range(fd_, offset, length,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) !=
        0)
      fail();
    ::posix_fadvise(fd_, offset, length, POSIX_FADV_DONTNEED);
  }

  int fd_;
  int direct_ = -1;
  std::atomic<bool> directRefused_ = false;
  const bool writeBehind_;
  // Guards what follows.
  std::mutex mutex_;
  // Ranges written and not yet waited for, oldest first, and their bytes.
  std::deque<std::pair<int64_t, int64_t>> behind_;
  int64_t pending_ = 0;
  // Where the furthest write ends.
  int64_t end_ = 0;
};

// Bytes in one page-aligned allocation, left uninitialised on growth (chunks are filled whole).
class BlockBuffer {
 public:
  BlockBuffer() = default;
  uint8_t* data() { return data_.get(); }
  ByteView view() const { return ByteView(data_.get(), size_); }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  // Keeps the bytes when the capacity grows.
  void reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    const size_t rounded = (capacity + kBlock - 1) / kBlock * kBlock;
    std::unique_ptr<uint8_t, Free> grown(static_cast<uint8_t*>(std::aligned_alloc(kBlock, rounded)));
    if (!grown) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = rounded;
  }
  void resize(size_t size) {
    reserve(size);
    size_ = size;
  }

 private:
  struct Free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<uint8_t, Free> data_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

// Spent buffers of one download, handed out again instead of allocating a fresh one per chunk.
class BufferPool {
 public:
  // A spare buffer of at least `size` bytes, or a new one.
  BlockBuffer take(size_t size) {
    {
      std::lock_guard lock(mutex_);
      for (auto spare = spare_.rbegin(); spare != spare_.rend(); ++spare) {
        if (spare->capacity() < size) continue;
        BlockBuffer buffer = std::move(*spare);
        spare_.erase(std::next(spare).base());
        buffer.resize(size);
        return buffer;
      }
    }
    BlockBuffer buffer;
    buffer.reserve(size);
    buffer.resize(size);
    return buffer;
  }
  void give(BlockBuffer buffer) {
    std::lock_guard lock(mutex_);
    if (spare_.size() < kKept) spare_.push_back(std::move(buffer));
  }

 private:
  // Enough for the chunks one queue limit holds (until written) plus those the connections are filling.
  static constexpr size_t kKept = 16;
  std::mutex mutex_;
  std::vector<BlockBuffer> spare_;
};

// Decryption is the slowest stage of a download: the calling thread, a reader or writer, no longer takes
// the core from the decrypting thread each time it wakes (on two busy cores the decrypting thread lost a
// sixth of its time to such wake-ups); it runs when a core is free or the decrypting thread's turn ends.
void giveWayToDecryption() {
  const sched_param none{};
  (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
}

// A thread of one download that takes pieces from a bounded queue, in order, and hands each to `handle`,
// which gives true once it needs nothing more. A piece counts against `limit` (exceeded by one piece at
// most) until `handle` returns or, with `acknowledgeByHand`, until `acknowledge` is called for its bytes.
// `last` runs when the queue is empty after `finish`, `idle` each time the thread has found the queue empty
// for `kIdleAfter`. With `givesWay` the thread gives way to decryption. A failure stops the run.
template <class Piece>
class QueueThread {
 public:
  static constexpr auto kIdleAfter = 20ms;

  QueueThread(Run& run, int64_t limit, std::function<bool(Piece&)> handle, std::function<void()> last = {},
              bool acknowledgeByHand = false, std::function<void()> idle = {}, bool givesWay = false)
      : run_(run),
        limit_(limit),
        acknowledgeByHand_(acknowledgeByHand),
        givesWay_(givesWay),
        handle_(std::move(handle)),
        last_(std::move(last)),
        idle_(std::move(idle)),
        thread_([this] { loop(); }) {}
  ~QueueThread() { close(); }
  QueueThread(const QueueThread&) = delete;
  QueueThread& operator=(const QueueThread&) = delete;

  // Waits while the queue is full. Senders are woken one at a time as room comes, so that the chunk freed
  // by one acknowledgement does not wake every connection for one of them to take it.
  void send(Piece piece, int64_t size) {
    std::unique_lock lock(mutex_);
    ++sendersWaiting_;
    while (queued_ >= limit_ && !ended_) {
      if (run_.stopped()) {
        --sendersWaiting_;
        throw RunStopped{};
      }
      room_.wait_for(lock, 20ms);
    }
    --sendersWaiting_;
    run_.throwIfStopped();
    if (ended_) throw RunStopped{};
    const bool wasEmpty = queue_.empty();
    queued_ += size;
    queue_.push_back({std::move(piece), size});
    const bool passOn = queued_ < limit_ && sendersWaiting_ > 0;
    lock.unlock();
    // The thread waits only for an empty queue.
    if (wasEmpty) work_.notify_one();
    if (passOn) room_.notify_one();
  }
  void acknowledge(int64_t bytes) {
    std::unique_lock lock(mutex_);
    const bool wasFull = queued_ >= limit_;
    queued_ -= bytes;
    const bool room = wasFull && queued_ < limit_ && sendersWaiting_ > 0;
    const bool drained = queued_ <= 0 && drainWaiting_;
    lock.unlock();
    if (drained) {
      room_.notify_all();
    } else if (room) {
      room_.notify_one();
    }
  }
  void finish() {
    std::lock_guard lock(mutex_);
    finishing_ = true;
    work_.notify_one();
  }
  // Waits until the thread has ended by itself, or the run stopped.
  void awaitEnd() {
    std::unique_lock lock(mutex_);
    while (!ended_) {
      run_.throwIfStopped();
      room_.wait_for(lock, 20ms);
    }
  }
  // Waits until every piece sent so far is acknowledged, or the run stopped.
  void drain() {
    std::unique_lock lock(mutex_);
    drainWaiting_ = true;
    while (queued_ > 0 && !ended_) {
      if (run_.stopped()) {
        drainWaiting_ = false;
        throw RunStopped{};
      }
      room_.wait_for(lock, 20ms);
    }
    drainWaiting_ = false;
    run_.throwIfStopped();
  }
  // Ends the threads; what is still queued is dropped.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      work_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct Queued {
    Piece piece;
    int64_t size = 0;
  };

  void loop() {
    if (givesWay_) giveWayToDecryption();
    try {
      for (;;) {
        Queued next;
        {
          std::unique_lock lock(mutex_);
          const auto ready = [this] { return closing_ || finishing_ || !queue_.empty(); };
          // A gap between chunks is usually short: `idle` runs once the wait has lasted a moment.
          if (idle_ && !work_.wait_for(lock, kIdleAfter, ready)) {
            lock.unlock();
            idle_();
            lock.lock();
          }
          work_.wait(lock, ready);
          if (closing_) break;
          if (queue_.empty()) {
            lock.unlock();
            if (last_) last_();
            break;
          }
          next = std::move(queue_.front());
          queue_.pop_front();
        }
        const bool enough = handle_(next.piece);
        if (!acknowledgeByHand_) acknowledge(next.size);
        if (enough) break;
      }
    } catch (const RunStopped&) {
    } catch (...) {
      run_.fail(std::current_exception());
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    room_.notify_all();
  }

  Run& run_;
  const int64_t limit_;
  const bool acknowledgeByHand_;
  const bool givesWay_;
  std::function<bool(Piece&)> handle_;
  std::function<void()> last_;
  std::function<void()> idle_;
  std::mutex mutex_;
  // The thread waits on `work_` for a piece or the end; senders, `drain` and `awaitEnd` on `room_`.
  std::condition_variable work_;
  std::condition_variable room_;
  int sendersWaiting_ = 0;
  bool drainWaiting_ = false;
  std::deque<Queued> queue_;
  int64_t queued_ = 0;
  bool finishing_ = false;
  bool closing_ = false;
  bool ended_ = false;
  std::thread thread_;
};

// Writes the plain bytes of one download on two threads of its own, so that decryption never waits for
// the file and one direct write is on its way while the other thread waits for the disk. Holds at most
// `limit` bytes (or one piece a thread, when larger); a failed write stops the run.
class FileWriter {
 public:
  FileWriter(Run& run, const OriginalDownload& job, bool writeBehind, int64_t limit)
      : out_(job, writeBehind),
        thread_(
            run, limit / 2, [this](Piece& piece) { return write(piece); }, {}, false, {}, true),
        second_(
            run, limit / 2, [this](Piece& piece) { return write(piece); }, {}, false, {}, true) {}
  ~FileWriter() { close(); }

  // A buffer for the next piece, at least `size` bytes.
  BlockBuffer spare(size_t size) { return plain_.take(size); }
  // Writes `bytes` at `offset`, then calls `written`.
  void put(int64_t offset, BlockBuffer bytes, std::function<void()> written = {}) {
    const auto size = static_cast<int64_t>(bytes.view().size());
    (puts_++ % 2 == 0 ? thread_ : second_).send({offset, std::move(bytes), std::move(written)}, size);
  }
  // Writes the pieces of a whole download in order, in blocks; `endAppends` sends the last, short one.
  void append(ByteView plain) {
    while (!plain.empty()) {
      if (block_.capacity() == 0) block_ = spare(kAppendBlock);
      const size_t take = std::min(plain.size(), kAppendBlock - blockFilled_);
      std::memcpy(block_.data() + blockFilled_, plain.data(), take);
      blockFilled_ += take;
      plain = plain.subspan(take);
      if (blockFilled_ == kAppendBlock) endAppends();
    }
  }
  void endAppends() {
    if (block_.capacity() == 0) return;
    block_.resize(blockFilled_);
    put(appended_, std::move(block_));
    appended_ += static_cast<int64_t>(blockFilled_);
    block_ = BlockBuffer();
    blockFilled_ = 0;
  }
  // Waits until everything put so far is on the disk, or the run stopped.
  void drain() {
    thread_.drain();
    second_.drain();
    out_.settle();
  }
  // Before the first piece is put.
  void reserve(int64_t bytes) const { out_.reserve(bytes); }
  int64_t size() const { return out_.size(); }
  // Ends the threads; what is still queued is dropped.
  void close() {
    thread_.close();
    second_.close();
  }

 private:
  struct Piece {
    int64_t offset = 0;
    BlockBuffer bytes;
    std::function<void()> written;
  };

  bool write(Piece& piece) {
    out_.writeAt(piece.bytes.view(), piece.offset);
    if (piece.written) piece.written();
    plain_.give(std::move(piece.bytes));
    return false;
  }

  FileOut out_;
  BufferPool plain_;
  // The block being filled by `append` and the bytes appended before it (the decrypting thread's own).
  BlockBuffer block_;
  size_t blockFilled_ = 0;
  int64_t appended_ = 0;
  // Pieces put, so that they take turns between the threads (the decrypting thread's own).
  uint64_t puts_ = 0;
  QueueThread<Piece> thread_;
  QueueThread<Piece> second_;
};

// Stored bytes for the decrypting thread: a piece of a stream, or a whole chunk with its index and whether
// it is the final one, in a buffer of the writer's.
template <class Buffer>
struct StoredPiece {
  int64_t index = -1;
  bool final = false;
  Buffer bytes;
};

// The decrypting thread of one download; `handle` owns its copy of the key.
template <class Buffer>
class DecryptThread : public QueueThread<StoredPiece<Buffer>> {
 public:
  using Piece = StoredPiece<Buffer>;
  using QueueThread<Piece>::QueueThread;

  void send(int64_t index, Buffer bytes, bool final = false) {
    const auto size = static_cast<int64_t>(bytes.size());
    QueueThread<Piece>::send({index, final, std::move(bytes)}, size);
  }
};
using StreamThread = DecryptThread<Bytes>;
using ChunkThread = DecryptThread<BlockBuffer>;

// The decrypting side of a chunked download: opens each whole chunk where it lies, in a buffer of the
// writer's, and queues it at the chunk's own offset.
class ChunkOpener {
 public:
  ChunkOpener(const crypto::GuardedKey& key, FileWriter& writer) : key_(key), writer_(writer) {}

  // Before the first chunk is opened.
  void setHeader(ByteView headerBytes) {
    header_.emplace(crypto::ChunkedHeader::parse(headerBytes));
    headerBytes_.assign(headerBytes.begin(), headerBytes.end());
  }
  const crypto::ChunkedHeader& header() const { return *header_; }

  // `written` runs once the plain bytes are in the file. The key stays readable from here until `rest`:
  // guarding it again after every chunk would change the protection of its page twice a chunk, each time
  // stopping every other core this process runs on.
  void open(ChunkThread::Piece& piece, std::function<void()> written) {
    if (!readable_) readable_.emplace(key_);
    // The plain bytes overwrite the stored ones only after the chunk has authenticated.
    piece.bytes.resize(crypto::openChunkInto(headerBytes_, *header_, piece.index, piece.bytes.view(), key_,
                                             piece.final, piece.bytes.data()));
    const int64_t offset = piece.index << header_->chunkSizeLog2();
    if (piece.final) plainLength_ = offset + static_cast<int64_t>(piece.bytes.size());
    writer_.put(offset, std::move(piece.bytes), std::move(written));
  }
  // The whole file's length, known once the final chunk is open.
  int64_t plainLength() const { return plainLength_; }
  // While no chunk waits to be opened.
  void rest() { readable_.reset(); }

 private:
  const crypto::GuardedKey& key_;
  std::optional<crypto::GuardedKey::ReadScope> readable_;
  FileWriter& writer_;
  std::optional<crypto::ChunkedHeader> header_;
  Bytes headerBytes_;
  int64_t plainLength_ = -1;
};

void checkWrittenLength(const FileWriter& writer, const ChunkOpener& opener) {
  if (writer.size() != opener.plainLength())
    throw crypto::CryptoFailure("downloaded file has the wrong length");
}

// After the last stored byte was handed on: waits for every chunk to be opened and written and checks the
// file's length (a stopped or failed run skips to the end). Both threads end while both objects live: the
// writer acknowledges to the worker.
void finishWriting(Run& run, ChunkThread& worker, FileWriter& writer, const ChunkOpener& opener) {
  try {
    worker.awaitEnd();
    writer.drain();
    checkWrittenLength(writer, opener);
  } catch (const RunStopped&) {
  } catch (...) {
    run.fail(std::current_exception());
  }
  worker.close();
  writer.close();
}

// At least the plain length of a chunked object of `stored` bytes in chunks of `unit` stored bytes, and
// barely more.
int64_t plainBound(int64_t stored, int64_t unit) {
  const int64_t body = stored - static_cast<int64_t>(crypto::kChunkedHeaderLength);
  if (body <= 0) return 0;
  return body - (body + unit - 1) / unit * static_cast<int64_t>(crypto::kChunkTagLength);
}

// Cuts a stored chunked stream into whole chunks, in order, for the decrypting thread: the stream is read
// straight into the chunk buffers through `room` and `took`. A chunk is known not to be the final one once
// 4 more bytes follow it: a final chunk is at most 3 bytes longer than a full one.
class ChunkCutter {
 public:
  ChunkCutter(ChunkOpener& opener, ChunkThread& worker, FileWriter& writer, int64_t total)
      : opener_(opener), worker_(worker), writer_(writer), total_(total) {}

  // Where the next bytes of the stream go: the rest of the header, or of the chunk being filled and the
  // 4 bytes after it.
  std::span<uint8_t> room() {
    if (headerFilled_ < crypto::kChunkedHeaderLength)
      return {headerBytes_.data() + headerFilled_, crypto::kChunkedHeaderLength - headerFilled_};
    return {buffer_.data() + filled_, window() - filled_};
  }
  // `n` bytes have arrived in `room()`.
  void took(size_t n) {
    if (headerFilled_ < crypto::kChunkedHeaderLength) {
      headerFilled_ += n;
      if (headerFilled_ < crypto::kChunkedHeaderLength) return;
      opener_.setHeader(headerBytes_);
      unit_ = opener_.header().chunkSize() + crypto::kChunkTagLength;
      writer_.reserve(plainBound(total_, static_cast<int64_t>(unit_)));
      buffer_ = writer_.spare(window());
      return;
    }
    filled_ += n;
    if (filled_ < window()) return;
    if (index_ >= static_cast<int64_t>(crypto::kMaxChunkIndex))
      throw crypto::CryptoFailure("chunked file has too many chunks");
    BlockBuffer full = std::exchange(buffer_, writer_.spare(window()));
    std::memcpy(buffer_.data(), full.data() + unit_, crypto::kChunkTrailerLength);
    filled_ = crypto::kChunkTrailerLength;
    full.resize(unit_);
    worker_.send(index_++, std::move(full));
  }
  void finish() {
    if (headerFilled_ < crypto::kChunkedHeaderLength)
      throw crypto::CryptoFailure("encrypted stream has no complete header");
    if (filled_ < crypto::kChunkTagLength + crypto::kChunkTrailerLength)
      throw crypto::CryptoFailure("encrypted stream ended before its final chunk");
    buffer_.resize(filled_);
    worker_.send(index_, std::move(buffer_), true);
  }

 private:
  size_t window() const { return unit_ + crypto::kChunkTrailerLength; }

  ChunkOpener& opener_;
  ChunkThread& worker_;
  FileWriter& writer_;
  const int64_t total_;
  std::array<uint8_t, crypto::kChunkedHeaderLength> headerBytes_{};
  size_t headerFilled_ = 0;
  size_t unit_ = 0;
  BlockBuffer buffer_;
  size_t filled_ = 0;
  int64_t index_ = 0;
};

// A chunked object read in one stream: whole chunks are cut on the reading thread and opened like those of
// a ranged download.
void downloadWholeChunked(const OriginalDownload& job, int64_t total) {
  Run run(job.cancel);
  Meter meter(job, total, 0);
  auto key = std::make_shared<crypto::GuardedKey>(job.fileKey.copy());
  {
    FileWriter writer(run, job, total >= kWriteBehindBytes, kDecryptQueueBytes);
    ChunkOpener opener(*key, writer);
    ChunkThread worker(
        run, kDecryptQueueBytes,
        [&](ChunkThread::Piece& piece) {
          const auto stored = static_cast<int64_t>(piece.bytes.size());
          const bool final = piece.final;
          opener.open(piece, [&worker, stored] { worker.acknowledge(stored); });
          return final;
        },
        {}, true, [&opener] { opener.rest(); });
    try {
      run.throwIfStopped();
      ChunkCutter cutter(opener, worker, writer, total);
      auto body = job.store.openRead(job.objectKey);
      for (;;) {
        if (run.stopped()) {
          body->cancel();
          throw RunStopped{};
        }
        const size_t got = body->readInto(cutter.room());
        if (got == 0) break;
        meter.add(static_cast<int64_t>(got));
        cutter.took(got);
      }
      cutter.finish();
    } catch (const RunStopped&) {
    } catch (...) {
      run.fail(std::current_exception());
    }
    finishWriting(run, worker, writer, opener);
  }
  key->dispose();
  run.check();
  meter.report();
}

}  // namespace

void downloadWhole(const OriginalDownload& job, int encVersion, int64_t total) {
  if (encVersion != 1 && encVersion != 2)
    throw std::invalid_argument("encVersion: " + std::to_string(encVersion));
  if (encVersion == 2) return downloadWholeChunked(job, total);
  Run run(job.cancel);
  Meter meter(job, total, 0);
  auto key = std::make_shared<crypto::GuardedKey>(job.fileKey.copy());
  auto stream = std::make_shared<crypto::StreamDecryptor>(*key);
  {
    FileWriter writer(run, job, total >= kWriteBehindBytes, kDecryptQueueBytes);
    std::function<void(ByteView)> emit = [&writer](ByteView plain) { writer.append(plain); };
    StreamThread worker(
        run, kDecryptQueueBytes,
        [&](StreamThread::Piece& piece) {
          stream->write(piece.bytes, emit);
          return false;
        },
        [&] {
          stream->finish(emit);
          writer.endAppends();
        });
    try {
      run.throwIfStopped();
      readWhole(run, job, meter,
                [&worker](Bytes piece, storage::ByteStream&) { worker.send(-1, std::move(piece)); });
      worker.finish();
      worker.awaitEnd();
      writer.drain();
    } catch (const RunStopped&) {
    } catch (...) {
      run.fail(std::current_exception());
    }
    worker.close();
    writer.close();
  }
  stream.reset();
  key->dispose();
  run.check();
  meter.report();
}

namespace {

struct RangedPlan {
  int64_t count = 0;
  int64_t fullSize = 0;
  int64_t lastSize = 0;
  int64_t storedSize(int64_t chunk) const { return chunk == count - 1 ? lastSize : fullSize; }
};

// Fills `buffer` chunk by chunk and sends each full one, taking a spare buffer from `writer` in its place.
void readRange(const OriginalDownload& job, const RangedPlan& plan, const ChunkRange& range, Run& run,
               Meter& meter, ChunkThread& worker, FileWriter& writer, BlockBuffer& buffer) {
  int64_t position = range.startByte;
  int64_t chunk = range.firstChunk;
  int64_t filled = 0;
  int attempts = 0;
  const bool holdsFinal = range.lastChunk == plan.count - 1;
  while (position < range.endByte) {
    const int64_t before = position;
    std::exception_ptr failure;
    try {
      run.throwIfStopped();
      auto body = job.store.openRead(job.objectKey, position, holdsFinal ? range.endByte : range.endByte - 1);
      // Bytes land in the chunk's buffer as they come; the stream never gets more room than the chunk lacks.
      while (position < range.endByte) {
        if (run.stopped()) {
          body->cancel();
          throw RunStopped{};
        }
        const int64_t wanted = plan.storedSize(chunk);
        const size_t got = body->readInto({buffer.data() + filled, static_cast<size_t>(wanted - filled)});
        if (got == 0) break;
        filled += static_cast<int64_t>(got);
        position += static_cast<int64_t>(got);
        meter.add(static_cast<int64_t>(got));
        if (filled == wanted) {
          BlockBuffer full = std::exchange(buffer, writer.spare(buffer.size()));
          full.resize(static_cast<size_t>(filled));
          worker.send(chunk, std::move(full), chunk == plan.count - 1);
          ++chunk;
          filled = 0;
        }
      }
      if (position >= range.endByte) {
        uint8_t extra = 0;
        if (body->readInto({&extra, 1}) != 0) throw crypto::CryptoFailure("object is longer than its record");
      }
      if (position < range.endByte) throw ShortRangedRead();
    } catch (const storage::StoreException& error) {
      if (!error.retryable()) throw;
      failure = std::current_exception();
    }
    if (position >= range.endByte) break;
    attempts = position > before ? 1 : attempts + 1;
    if (attempts >= 3) std::rethrow_exception(failure);
    if (job.clock.sleepFor(400ms * (1 << (attempts - 1)), &run.stopToken())) throw RunStopped{};
  }
}

}  // namespace

void downloadRanged(const OriginalDownload& job, int64_t storedLength, ByteView headerBytes,
                    RangeSlots& slots) {
  const auto ranges = chunkRanges(headerBytes, storedLength);
  const int log2 = crypto::ChunkedHeader::parse(headerBytes).chunkSizeLog2();
  RangedPlan plan{ranges.back().lastChunk + 1, (int64_t{1} << log2) + 16, 0};
  plan.lastSize = storedLength - chunkOffset(log2, plan.count - 1);
  const int64_t bufferSize = std::max(plan.fullSize, plan.lastSize);

  Run run(job.cancel);
  Meter meter(job, storedLength, 24);
  auto key = std::make_shared<crypto::GuardedKey>(job.fileKey.copy());
  const int64_t limit = std::max(bufferSize, kDecryptQueueBytes);
  int64_t decrypted = 0;
  {
    FileWriter writer(run, job, storedLength >= kWriteBehindBytes, limit);
    ChunkOpener opener(*key, writer);
    opener.setHeader(headerBytes);
    writer.reserve(plainBound(storedLength, plan.fullSize));
    // A chunk counts against the queue until its plain bytes are written.
    ChunkThread worker(
        run, limit,
        [&](ChunkThread::Piece& piece) {
          const auto stored = static_cast<int64_t>(piece.bytes.size());
          opener.open(piece, [&worker, stored] { worker.acknowledge(stored); });
          return ++decrypted == plan.count;
        },
        {}, true, [&opener] { opener.rest(); });
    std::atomic<size_t> next{0};
    auto connection = [&] {
      giveWayToDecryption();
      BlockBuffer buffer = writer.spare(static_cast<size_t>(bufferSize));
      for (;;) {
        const size_t index = next++;
        if (index >= ranges.size() || run.stopped()) return;
        if (!slots.acquire(run.stopToken())) return;
        try {
          readRange(job, plan, ranges[index], run, meter, worker, writer, buffer);
        } catch (const RunStopped&) {
        } catch (...) {
          run.fail(std::current_exception());
        }
        slots.release();
      }
    };
    std::vector<std::thread> connections;
    for (int i = 0; i < kRangedConnections; ++i)
      connections.emplace_back(connection);
    for (auto& thread : connections)
      thread.join();
    finishWriting(run, worker, writer, opener);
  }
  key->dispose();
  run.check();
  meter.report();
}

}  // namespace ombrel::library
