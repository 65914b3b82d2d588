#pragma once

#include <filesystem>
#include <mutex>
#include <vector>

#include "features/upload/pipeline/serial_runner.h"

namespace ombrel {

// Removes the encrypted copies of finished rows. Unlinking a copy of many megabytes frees its blocks and its
// cached pages, milliseconds that the row would wait for: the name goes at once, and the freeing happens when
// the last descriptor of the file closes, on a thread of its own.
class SpentCopies {
 public:
  SpentCopies();
  // Closes what is left, so nothing stays allocated past the pipeline.
  ~SpentCopies();
  SpentCopies(const SpentCopies&) = delete;
  SpentCopies& operator=(const SpentCopies&) = delete;

  // Removes `path`; file-system errors are ignored.
  void remove(const std::filesystem::path& path);

 private:
  void closeAll();

  std::mutex mutex_;
  std::vector<int> open_;
  SerialRunner closer_;  // last: stopped before the list it drains goes
};

}  // namespace ombrel
