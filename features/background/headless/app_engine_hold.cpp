/*
 * Tries to take the upload lease for the app and keeps it fresh once taken. One timer serves both
 * stages: tryTake() starts it with the retry gap while a run has the lease and with the touch gap
 * afterwards, and owned_ tells each tick which of the two to do.
 */
#include "features/background/headless/app_engine_hold.h"

#include "core/log/log.h"
#include "features/background/headless/headless_drain.h"

namespace ombrel::background {

AppEngineHold::AppEngineHold(const std::filesystem::path& support, std::shared_ptr<UploadHold> hold,
                             Options options)
    : support_(support),
      hold_(std::move(hold)),
      options_(std::move(options)),
      lease_(support, kUploadEngineLease, options_.lease) {
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (!owned_) return tryTake();
    try {
      lease_.touch();
    } catch (const std::exception& error) {
      ScopedLog("longwork").w(std::string("the upload lease was not kept: ") + error.what());
    }
  });
  tryTake();
}

AppEngineHold::~AppEngineHold() {
  // The hold sits on a shared object that may outlive this one, so it is lifted even if the lease
  // never came.
  if (holding_ && hold_) hold_->release(kBackgroundRunHold);
  if (owned_) {
    try {
      lease_.release();
    } catch (...) {
    }
  }
}

void AppEngineHold::tryTake() {
  bool taken = false;
  try {
    taken = lease_.take();
  } catch (const std::exception& error) {
    // A support folder that cannot hold a lease must not keep the app from uploading.
    ScopedLog("longwork").w(std::string("the upload lease cannot be written: ") + error.what());
    taken = true;
  }
  if (taken) {
    owned_ = true;
    if (holding_ && hold_) hold_->release(kBackgroundRunHold);
    // Remembered before the flag is cleared: the callback runs only after a wait, not when the
    // first try succeeds.
    const bool waited = holding_;
    holding_ = false;
    timer_.start(options_.touch);
    if (waited && options_.taken) options_.taken();
    return;
  }
  if (!holding_) {
    holding_ = true;
    if (hold_) hold_->hold(kBackgroundRunHold);
    ScopedLog("longwork").i("a background run has the uploads; asking for them back");
  }
  requestTakeBack(support_);
  timer_.start(options_.retry);
}

}  // namespace ombrel::background
