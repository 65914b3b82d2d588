#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "features/duplicates/prints/near_print.h"

#include "core/container/provider_container.h"

namespace ombrel {

enum class FaceScanPhase { starting, idle, scanning, paused, off, failed };

struct FaceScanStatus {
  FaceScanPhase phase = FaceScanPhase::idle;
  // Why it waits ("Waiting for the charger"), what it does ("Regrouping faces") or why it failed; empty
  // when it says nothing.
  std::string text;
  bool operator==(const FaceScanStatus&) const = default;
};

// The face scan as other background work sees it: they yield while it runs and wait for the charger
// when it does. `status` is safe to call from any thread.
class FaceScanner {
 public:
  virtual ~FaceScanner() = default;
  virtual FaceScanStatus status() const = 0;
  // Files waiting for a scan that the scanner passes over.
  virtual int64_t skipped() const { return 0; }
  // Tells `changed` on the UI thread after each status change while the result is held.
  virtual std::shared_ptr<void> onStatus(std::function<void()> changed) {
    (void)changed;
    return nullptr;
  }
  // The switch of face scanning on this device, and a new start after a failure.
  virtual void setEnabled(bool on) { (void)on; }
  virtual void retry() {}
  // The stand-in of a library that is not open (or of a build without the scan): no library to scan.
  virtual bool standsIn() const { return false; }

  // The near scanner's two hooks: for each picture it decodes, the face scan asks whether the file still
  // wants a near print and hands over the print its worker computed from the same pixels. Empty slots: no
  // prints. The idle stand-in never calls them.
  using WantsPrint = std::function<QCoro::Task<bool>(std::string fileId)>;
  using TakePrint = std::function<QCoro::Task<>(std::string fileId, duplicates::NearPrint print)>;
  struct PrintHooks {
    WantsPrint wantsPrint;
    TakePrint takePrint;
  };
  void setPrintHooks(PrintHooks hooks) {
    std::lock_guard lock(hooksMutex_);
    hooks_ = std::move(hooks);
  }
  PrintHooks printHooks() const {
    std::lock_guard lock(hooksMutex_);
    return hooks_;
  }

 private:
  mutable std::mutex hooksMutex_;
  PrintHooks hooks_;
};

// The device's face scanner; none where faces are not scanned. By default, and in the app until the
// library's scanner can be made, a scanner that is always idle.
extern const Provider<std::shared_ptr<FaceScanner>> faceScannerProvider;

// A scanner that never scans and is always idle.
std::shared_ptr<FaceScanner> idleFaceScanner();

}  // namespace ombrel
