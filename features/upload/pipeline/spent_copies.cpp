/*
 * Takes finished copies off their names, either by renaming them to spares or by unlinking them
 * with a descriptor still open. `mutex_` guards both lists, and `closeAll` swaps the descriptors
 * out so that the slow closes run without it.
 */
#include "features/upload/pipeline/spent_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>

namespace ombrel {

namespace {

// Unique within the process, so two pipelines over one folder never name a spare alike.
std::atomic<uint64_t> spareCount{0};

}  // namespace

SpentCopies::SpentCopies() : closer_([this] { closeAll(); }) {}

SpentCopies::~SpentCopies() {
  // Once the closer is stopped and idle, the last `closeAll` takes whatever no run picked up.
  closer_.stop();
  closer_.waitIdle();
  closeAll();
  for (const Spare& spare : spares_)
    ::unlink(spare.path.c_str());
}

bool SpentCopies::keep(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const auto bytes = static_cast<uint64_t>(info.st_size);
  std::lock_guard lock(mutex_);
  // All three limits must hold: after two spares of 30 MiB, one of 10 MiB is refused because 70
  // exceeds 64.
  if (bytes > kMaxSpareBytes || spares_.size() >= kMaxSpares || spareBytes_ + bytes > kMaxSpareTotal)
    return false;
  std::filesystem::path spare = path.parent_path() / ("spare-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(spareCount++) + ".bin");
  if (::rename(path.c_str(), spare.c_str()) != 0) return false;
  spares_.push_back({std::move(spare), bytes});
  spareBytes_ += bytes;
  return true;
}

void SpentCopies::remove(const std::filesystem::path& path) {
  if (keep(path)) return;
  // Opened before the name goes, since the open descriptor is what delays the freeing. O_NONBLOCK
  // keeps a FIFO from blocking the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (fd < 0) return;
  {
    std::lock_guard lock(mutex_);
    open_.push_back(fd);
  }
  closer_.request();
  // After a stop no run comes: close it here.
  if (closer_.stopped()) closeAll();
}

bool SpentCopies::reuseAs(const std::filesystem::path& path) {
  for (;;) {
    Spare spare;
    {
      std::lock_guard lock(mutex_);
      if (spares_.empty()) return false;
      spare = std::move(spares_.back());
      spares_.pop_back();
      spareBytes_ -= spare.bytes;
    }
    // A spare that cannot be renamed is already off the list and the count, so the loop tries the
    // next and ends when none is left.
    if (::rename(spare.path.c_str(), path.c_str()) == 0) return true;
  }
}

std::vector<std::filesystem::path> SpentCopies::spares() const {
  std::lock_guard lock(mutex_);
  std::vector<std::filesystem::path> out;
  for (const Spare& spare : spares_)
    out.push_back(spare.path);
  return out;
}

void SpentCopies::closeAll() {
  std::vector<int> closing;
  {
    std::lock_guard lock(mutex_);
    closing.swap(open_);
  }
  for (int fd : closing)
    ::close(fd);
}

}  // namespace ombrel
