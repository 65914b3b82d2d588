#include "features/links/contrib/contrib_landing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace ombrel {

namespace {

// Four messages in flight keep the writer busy while the opener fills the next one.
constexpr size_t kBuffers = 4;
// Concurrent flushes share the disk's flushes.
constexpr size_t kFlushers = 8;

[[noreturn]] void failWith(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

void flushPath(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  int error = fd < 0 || ::fsync(fd) != 0 ? errno : 0;
  if (fd >= 0) ::close(fd);
  if (error != 0) failWith(error, "flushing an added photo");
}

}  // namespace

ContribLanding::ContribLanding(const ContribInbox& inbox,
                               std::function<void(LandingStep, const ContribItem&)> onStep)
    : inbox_(inbox), onStep_(std::move(onStep)), free_(kBuffers) {}

ContribLanding::~ContribLanding() {
  drop();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  toWrite_.notify_all();
  toFlush_.notify_all();
  if (writer_.joinable()) writer_.join();
  for (auto& flusher : flushers_)
    flusher.join();
}

int ContribLanding::createPart(const fs::path& part) {
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) failWith(errno, "writing an added photo");
  return fd;
}

void ContribLanding::begin(int fd) {
  std::lock_guard lock(mutex_);
  fd_ = fd;
  failedWrite_ = 0;
  if (!writer_.joinable()) writer_ = std::thread([this] { writeLoop(); });
}

void ContribLanding::take(Bytes& plain, size_t length) {
  std::unique_lock lock(mutex_);
  forCaller_.wait(lock, [&] { return !free_.empty() || failedWrite_ != 0; });
  if (failedWrite_ != 0) failWith(failedWrite_, "writing an added photo");
  Write write{.fd = fd_, .length = length};
  write.bytes.swap(plain);
  plain.swap(free_.back());
  free_.pop_back();
  writes_.push_back(std::move(write));
  lock.unlock();
  toWrite_.notify_one();
}

void ContribLanding::land(const ContribItem& item) {
  std::unique_lock lock(mutex_);
  landing_.push_back(item);
  ++waiting_;
  writes_.push_back(Write{.fd = fd_, .landing = landing_.size() - 1});
  fd_ = -1;
  lock.unlock();
  toWrite_.notify_one();
}

void ContribLanding::drop() noexcept {
  std::unique_lock lock(mutex_);
  if (fd_ < 0) return;
  int fd = fd_;
  // Bytes not written yet are let go; the one write under way ends first.
  for (auto it = writes_.begin(); it != writes_.end();) {
    if (it->fd == fd) {
      free_.push_back(std::move(it->bytes));
      it = writes_.erase(it);
    } else {
      ++it;
    }
  }
  writes_.push_back(Write{.fd = fd, .drop = true});
  toWrite_.notify_one();
  forCaller_.wait(lock, [&] {
    for (const auto& write : writes_)
      if (write.fd == fd) return false;
    return writingFd_ != fd;
  });
  fd_ = -1;
  lock.unlock();
  ::close(fd);
}

void ContribLanding::writeLoop() {
  // Of the upload being written: its jobs come one after another and end with its landing or its drop.
  int error = 0;
  off_t offset = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    toWrite_.wait(lock, [&] { return !writes_.empty() || stopping_; });
    if (writes_.empty()) return;
    Write write = std::move(writes_.front());
    writes_.pop_front();
    if (write.drop) {
      error = 0, offset = 0;
      forCaller_.notify_one();
      continue;
    }
    writingFd_ = write.fd;
    std::optional<ContribItem> told;
    if (write.landing && onStep_) told = landing_[*write.landing];
    lock.unlock();
    if (error == 0 && write.length > 0) {
      const uint8_t* at = write.bytes.data();
      size_t left = write.length;
      while (left > 0) {
        ssize_t wrote = ::write(write.fd, at, left);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
          error = wrote < 0 ? errno : EIO;
          break;
        }
        at += wrote;
        left -= static_cast<size_t>(wrote);
      }
      // The disk starts on these bytes now rather than when a flusher gets to the file. Only a hint, which
      // some file systems refuse: the flush still waits for every byte.
      if (error == 0)
        (void)::sync_file_range(write.fd, offset, static_cast<off_t>(write.length), SYNC_FILE_RANGE_WRITE);
      offset += static_cast<off_t>(write.length);
    }
    if (told && error == 0) onStep_(LandingStep::written, *told);
    lock.lock();
    writingFd_ = -1;
    if (write.length > 0 || !write.bytes.empty()) free_.push_back(std::move(write.bytes));
    if (error != 0 && write.fd == fd_) failedWrite_ = error;
    if (write.landing) {
      flushes_.push_back(Flush{.fd = write.fd, .landing = *write.landing, .error = error});
      error = 0, offset = 0;
      if (idleFlushers_ == 0 && flushers_.size() < kFlushers) flushers_.emplace_back([this] { flushLoop(); });
      toFlush_.notify_one();
    }
    forCaller_.notify_one();
  }
}

void ContribLanding::flushLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idleFlushers_;
    toFlush_.wait(lock, [&] { return !flushes_.empty() || stopping_; });
    --idleFlushers_;
    if (flushes_.empty()) return;
    Flush flush = flushes_.front();
    flushes_.pop_front();
    ContribItem item = landing_[flush.landing];
    lock.unlock();
    std::exception_ptr failed;
    try {
      landOne(flush, item);
    } catch (...) {
      failed = std::current_exception();
      deleteDirectoryQuietly(item.path.parent_path());
    }
    lock.lock();
    done_[flush.landing] = !failed;
    if (failed && !failure_) failure_ = failed;
    if (--waiting_ == 0) forCaller_.notify_one();
  }
}

void ContribLanding::landOne(const Flush& flush, const ContribItem& item) {
  int fd = flush.fd;
  int error = flush.error;
  if (error == 0 && item.lastModified) {
    // Once every byte is written, or a later write would move the time again.
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = *item.lastModified / 1000;
    times[0].tv_nsec = times[1].tv_nsec = (*item.lastModified % 1000) * 1'000'000;
    ::futimens(fd, times);
  }
  if (error == 0 && ::fdatasync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) failWith(error, "writing an added photo");
  if (onStep_) onStep_(LandingStep::dataFlushed, item);
  // The description counts only once it has its name, so its draft is flushed first: a crash never leaves
  // a description cut short, nor one that vouches for a file that is not all there.
  flushPath(inbox_.draftDescription(item), 0);
  if (onStep_) onStep_(LandingStep::drafted, item);
  inbox_.placeDescription(item);
  if (onStep_) onStep_(LandingStep::placed, item);
  flushPath(item.path.parent_path(), O_DIRECTORY);
  if (onStep_) onStep_(LandingStep::folderFlushed, item);
}

ContribLanding::Landed ContribLanding::wait() {
  Landed out;
  // Every upload's folder is made before its landing begins, so its link's folder and the inbox's can be
  // flushed while the last uploads still flush: their disk flushes overlap instead of following them.
  std::set<fs::path> folders;
  {
    std::lock_guard lock(mutex_);
    for (const auto& item : landing_)
      folders.insert(item.path.parent_path().parent_path());
  }
  if (!folders.empty()) folders.insert(inbox_.root());
  std::exception_ptr unflushed;
  try {
    for (const auto& folder : folders)
      flushPath(folder, O_DIRECTORY);
  } catch (...) {
    unflushed = std::current_exception();
  }
  {
    std::unique_lock lock(mutex_);
    forCaller_.wait(lock, [&] { return waiting_ == 0; });
    for (const auto& [index, landed] : done_)
      if (landed) out.items.push_back(std::move(landing_[index]));
    out.failure = failure_;
    failure_ = nullptr;
    done_.clear();
    landing_.clear();
  }
  if (unflushed) {
    if (!out.failure) out.failure = unflushed;
    out.items.clear();
  }
  return out;
}

}  // namespace ombrel
