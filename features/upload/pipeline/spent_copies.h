#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

#include "features/upload/pipeline/serial_runner.h"

namespace ombrel {

// Removes the encrypted copies of finished rows. Unlinking a copy of many megabytes frees its blocks and its
// cached pages, milliseconds that the row would wait for: the name goes at once, and the freeing happens when
// the last descriptor of the file closes, on a thread of its own.
// The last few copies up to a few tens of megabytes are kept instead, under names of their own, for the next
// copies to be written over: the file system then neither allocates, zeroes and charges fresh pages and
// blocks for a copy nor frees them after it, which cost more processor time than the encryption's own writes.
class SpentCopies {
 public:
  static constexpr size_t kMaxSpares = 4;
  static constexpr uint64_t kMaxSpareBytes = uint64_t{32} << 20;
  static constexpr uint64_t kMaxSpareTotal = uint64_t{64} << 20;

  SpentCopies();
  // Deletes the spares and closes what is left, so nothing stays allocated past the pipeline.
  ~SpentCopies();
  SpentCopies(const SpentCopies&) = delete;
  SpentCopies& operator=(const SpentCopies&) = delete;

  // Removes `path` from its name, keeping the file as a spare when there is room; file-system errors are
  // ignored.
  void remove(const std::filesystem::path& path);

  // Renames a spare to `path`, replacing what is there, for a copy to be written over it: the caller writes
  // from its start and cuts it to the length it wrote. False when no spare is left (one may have been swept
  // away by someone else).
  bool reuseAs(const std::filesystem::path& path);

  // The names of the spares kept now.
  std::vector<std::filesystem::path> spares() const;

 private:
  struct Spare {
    std::filesystem::path path;
    uint64_t bytes = 0;
  };

  bool keep(const std::filesystem::path& path);
  void closeAll();

  mutable std::mutex mutex_;
  std::vector<int> open_;
  std::vector<Spare> spares_;
  uint64_t spareBytes_ = 0;
  SerialRunner closer_;  // last: stopped before the list it drains goes
};

}  // namespace ombrel
