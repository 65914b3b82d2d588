#pragma once

// Follows one library scanner for the background driver: while it scans, each change hands on its line;
// otherwise, and without a scanner, none.

#include <functional>
#include <memory>
#include <optional>

#include "features/background/work/work_line.h"
#include "features/sync/scan/library_scanner.h"

namespace ombrel::background {

class ScanWatch {
 public:
  // `ticks` counts the scan's changes of status, so that a scan that keeps saying something is not stuck.
  using MakeLine = std::function<WorkLine(const ScanSnapshot& snapshot, int64_t ticks)>;

  ScanWatch(MakeLine makeLine, std::function<void(const std::optional<WorkLine>&)> onLine);
  ~ScanWatch();
  ScanWatch(const ScanWatch&) = delete;
  ScanWatch& operator=(const ScanWatch&) = delete;

  // The scanner there is now, or none; the one already followed changes nothing.
  void attach(std::shared_ptr<LibraryScanner> scanner);
  void dispose();

 private:
  void changed();

  MakeLine makeLine_;
  std::function<void(const std::optional<WorkLine>&)> onLine_;
  std::shared_ptr<LibraryScanner> scanner_;
  StreamHandle watch_;
  std::optional<ScanStatus> lastStatus_;
  int64_t ticks_ = 0;
  bool disposed_ = false;
};

}  // namespace ombrel::background
