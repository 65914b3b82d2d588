#include "features/restore/engine/hashed_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "core_base/src/bytes.h"
#include "features/upload/pipeline/content_hash.h"

namespace ombrel::restore {

namespace {

// Small enough to stay in the cache between the read, the hash and the write.
constexpr size_t kChunk = 1 << 20;
// Chunks read ahead of the hash; the reader waits (asleep) when the hash is this far behind.
constexpr size_t kRing = 4;
// Writeback is started every this many bytes, so the disk works while the rest is copied and the sync
// before the row finds little left to write.
constexpr int64_t kWriteback = 8 << 20;

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void writeAll(int fd, ByteView bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("write");
    at += static_cast<size_t>(n);
  }
}

// Fills `into` from `offset` as far as the file goes; fewer bytes only at its end.
size_t readFull(int fd, std::span<uint8_t> into, int64_t offset) {
  size_t got = 0;
  while (got < into.size()) {
    const ssize_t n = ::pread(fd, into.data() + got, into.size() - got, offset + static_cast<int64_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("read");
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// Hashes the chunks it is given, in their order, on its own thread. Joined before its buffers go.
class HashBehind {
 public:
  HashBehind() : thread_([this] { loop(); }) {}
  ~HashBehind() {
    close();
    if (thread_.joinable()) thread_.join();
  }
  HashBehind(const HashBehind&) = delete;
  HashBehind& operator=(const HashBehind&) = delete;

  // Waits until fewer than `count` chunks given are not yet hashed.
  void waitBelow(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() + hashing_ < count; });
  }
  void give(ByteView chunk) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(chunk);
    }
    changed_.notify_all();
  }
  std::string finish() {
    close();
    thread_.join();
    return hasher_.finish();
  }

 private:
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !queue_.empty() || closed_; });
      if (queue_.empty()) return;
      const ByteView chunk = queue_.front();
      queue_.pop_front();
      hashing_ = 1;
      lock.unlock();
      hasher_.update(chunk);
      lock.lock();
      hashing_ = 0;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ByteView> queue_;
  size_t hashing_ = 0;
  bool closed_ = false;
  ContentHasher hasher_;
  std::thread thread_;
};

}  // namespace

std::optional<std::string> copyHashed(int from, int to, int64_t size, const CancelToken& stop) {
  int64_t done = 0;
  int64_t flushed = 0;
  auto wroteBack = [&] {
    if (done - flushed < kWriteback && done != size) return;
    (void)::sync_file_range(to, flushed, done - flushed, SYNC_FILE_RANGE_WRITE);
    flushed = done;
  };
  if (size <= static_cast<int64_t>(2 * kChunk)) {
    // A second thread costs more than the hash of a small file saves.
    ContentHasher hasher;
    Bytes buffer(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(size, 1), kChunk)));
    while (done < size) {
      if (stop.isCancelled()) return std::nullopt;
      const size_t want = static_cast<size_t>(std::min<int64_t>(size - done, buffer.size()));
      const size_t got = readFull(from, std::span<uint8_t>(buffer.data(), want), done);
      if (got < want) return std::nullopt;
      const ByteView chunk(buffer.data(), got);
      hasher.update(chunk);
      writeAll(to, chunk);
      done += static_cast<int64_t>(got);
      wroteBack();
    }
    return hasher.finish();
  }
  std::vector<Bytes> ring(kRing, Bytes(kChunk));
  // Declared after the buffers: it is joined before they are freed, also when a read or write throws.
  HashBehind hash;
  for (size_t n = 0; done < size; ++n) {
    if (stop.isCancelled()) return std::nullopt;
    // The slot's last chunk is hashed once fewer than a ring's worth are waiting.
    hash.waitBelow(kRing);
    Bytes& slot = ring[n % kRing];
    const size_t want = static_cast<size_t>(std::min<int64_t>(size - done, kChunk));
    const size_t got = readFull(from, std::span<uint8_t>(slot.data(), want), done);
    if (got < want) return std::nullopt;
    const ByteView chunk(slot.data(), got);
    hash.give(chunk);
    writeAll(to, chunk);
    done += static_cast<int64_t>(got);
    wroteBack();
  }
  return hash.finish();
}

bool copyInKernel(int from, int to, int64_t size, const CancelToken& stop) {
  if (stop.isCancelled()) return false;
  if (size == 0) return true;
  if (::ioctl(to, FICLONE, from) == 0) {
    // A clone takes the whole source, whatever its length now.
    struct stat st {};
    if (::fstat(to, &st) != 0) fail("stat");
    if (st.st_size >= size && ::ftruncate(to, size) == 0) return true;
    if (::ftruncate(to, 0) != 0) fail("truncate");
    return false;
  }
  loff_t in = 0;
  loff_t out = 0;
  int64_t flushed = 0;
  while (out < size) {
    if (stop.isCancelled()) return false;
    const ssize_t n = ::copy_file_range(from, &in, to, &out,
                                        static_cast<size_t>(std::min<int64_t>(size - out, kWriteback)), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && out == 0 && (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS))
      return false;
    if (n < 0) fail("copy");
    if (n == 0) {
      // The source ends short: nothing of it is kept.
      if (::ftruncate(to, 0) != 0) fail("truncate");
      return false;
    }
    // As the copy goes, so the sync before the row finds little left to write.
    (void)::sync_file_range(to, flushed, out - flushed, SYNC_FILE_RANGE_WRITE);
    flushed = out;
  }
  return true;
}

}  // namespace ombrel::restore
