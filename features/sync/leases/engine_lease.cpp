/*
 * Keeps leases as small files: the modification time says whether a lease is fresh, and the text
 * says who wrote it. A take tests and writes the file under a lock shared between processes, lets
 * the lock go, waits for the settling time and reads the file back to see whether its own text
 * stayed. The file is the state shared by all takers; an engine lease also keeps its last answer
 * for a short while, and a move lease remembers whether it lost the file to another holder.
 * Taking, touching and refreshing let file-system errors from the write through as exceptions,
 * while releasing ignores them.
 */
#include "features/sync/leases/engine_lease.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace ombrel {
namespace {

constexpr int64_t kFreshForUs = 90'000'000;
constexpr int64_t kKeptForMs = 5'000;

// One generator per thread, so concurrent callers need no lock. Both ends of the range are
// included.
uint32_t systemRandom() {
  thread_local std::mt19937 engine(std::random_device{}());
  return std::uniform_int_distribution<uint32_t>(0, (1u << 30) - 1)(engine);
}

// The file's age in microseconds on `clock`, or none when it cannot be read.
std::optional<int64_t> ageUs(const std::filesystem::path& file, const Clock& clock) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  const int64_t modifiedUs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000 +
                             static_cast<int64_t>(info.st_mtim.tv_nsec) / 1000;
  // Negative when the file's time lies ahead of the clock; being below the limit, such an age
  // counts as fresh.
  return clock.nowMs() * 1000 - modifiedUs;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The whole file, or none on any file-system error.
std::optional<std::string> readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// Replaces the file's content, flushed to the disk when `flush`. Fails with a filesystem_error.
void writeText(const std::filesystem::path& file, const std::string& text, bool flush) {
  std::filesystem::create_directories(file.parent_path());
  // Truncating and writing renews the modification time even when the text is unchanged, which is
  // what keeps a lease fresh.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    throw std::filesystem::filesystem_error("lease write", file,
                                            std::error_code(errno, std::generic_category()));
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may change errno.
      const int error = errno;
      ::close(fd);
      throw std::filesystem::filesystem_error("lease write", file,
                                              std::error_code(error, std::generic_category()));
    }
    written += static_cast<size_t>(n);
  }
  if (flush) ::fsync(fd);
  ::close(fd);
}

// Holds an advisory lock beside the lease file while a taker tests and writes it, so that two takers in
// different processes can never both find the lease free: the test and the write become one step.
class TakeLock {
 public:
  // The lock sits on a file of its own because release deletes the lease file, and a lock on a
  // deleted file would not stop a taker who creates a new one. flock belongs to the opened
  // descriptor, so it also holds off another thread of the same process.
  explicit TakeLock(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    const auto path = file.string() + ".take";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~TakeLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }
  TakeLock(const TakeLock&) = delete;
  TakeLock& operator=(const TakeLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

// Digits come out lowest first and are put in front: 1295 gives 35, then 35, so "zz"; 36 gives 0,
// then 1, so "10". Bits above the lowest 30 are dropped.
std::string leaseRandomPart(uint32_t value) {
  value &= (1u << 30) - 1;
  if (value == 0) return "0";
  std::string digits;
  while (value > 0) {
    const uint32_t d = value % 36;
    digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10)));
    value /= 36;
  }
  return digits;
}

// The clock is held by reference, so one given in the options must outlive the lease. options_ is
// declared before clock_ and is therefore ready when clock_ is chosen from it.
EngineLease::EngineLease(const std::filesystem::path& folder, const std::string& fileName,
                         LeaseOptions options)
    : file_(folder / fileName),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : SystemClock::instance()) {
  if (!options_.random) options_.random = systemRandom;
}

bool EngineLease::freshOnDisk() const {
  const auto age = ageUs(file_, clock_);
  return age && *age < kFreshForUs;
}

bool EngineLease::isHeld() {
  const int64_t now = clock_.nowMs();
  // The last condition drops the kept answer when the clock was set back, which would otherwise
  // keep it for longer than 5 s.
  if (lastCheck_ && now - *lastCheck_ < kKeptForMs && now >= *lastCheck_) return cachedHeld_;
  cachedHeld_ = freshOnDisk();
  lastCheck_ = now;
  return cachedHeld_;
}

bool EngineLease::take() {
  const std::string holder = std::to_string(clock_.nowMs()) + "-" + leaseRandomPart(options_.random());
  {
    TakeLock lock(file_);
    if (freshOnDisk()) {
      cachedHeld_ = true;
      lastCheck_ = clock_.nowMs();
      return false;
    }
    writeText(file_, holder, true);
  }
  // Forgets the kept answer, so that the next isHeld reads the file just written. The lock is
  // already released here, so other takers need not wait out the settling time.
  lastCheck_.reset();
  clock_.sleepFor(options_.settle);
  const auto text = readText(file_);
  return text && trimmed(*text) == holder;
}

// Replaces the holder text by a bare time without asking who holds the lease; only take compares
// the text, and later checks go by the file's age.
void EngineLease::touch() {
  writeText(file_, std::to_string(clock_.nowMs()), false);
}

// The kept answer is left as it is, so isHeld can still say held for up to 5 s.
void EngineLease::release() {
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

MoveLease::MoveLease(const std::filesystem::path& folder, const std::string& owner, LeaseOptions options)
    : file_(folder / kMoveRunLease),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : SystemClock::instance()) {
  if (!options_.random) options_.random = systemRandom;
  holderId_ = owner + "-" + leaseRandomPart(options_.random());
}

std::optional<std::string> MoveLease::readHolder() const {
  const auto age = ageUs(file_, clock_);
  if (!age || *age >= kFreshForUs) return std::nullopt;
  const auto text = readText(file_);
  if (!text) return std::nullopt;
  std::string holder = trimmed(*text);
  if (holder.empty()) return std::nullopt;
  return holder;
}

void MoveLease::write() {
  writeText(file_, holderId_, true);
}

bool MoveLease::take() {
  {
    TakeLock lock(file_);
    const auto holder = readHolder();
    // Unlike an engine lease, the holder may take its own fresh lease again. Turned away here,
    // lost_ keeps its earlier value.
    if (holder && *holder != holderId_) return false;
    write();
  }
  clock_.sleepFor(options_.settle);
  const bool held = readHolder() == holderId_;
  lost_ = !held;
  return held;
}

// A missing, stale or blank file is written anew. Once set, lost_ is cleared only by a successful
// take.
void MoveLease::refresh() {
  const auto holder = readHolder();
  if (holder && *holder != holderId_) {
    lost_ = true;
    return;
  }
  write();
}

void MoveLease::release() {
  // A stale file reads as having no holder, so even this holder's own is left in place.
  if (readHolder() != holderId_) return;
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

}  // namespace ombrel
