/*
 * Groups finished uploads into pushes and queues new thumbnails for the scanners. A note either
 * fills the batch and pushes at once or relies on a single running timer, and both ways end in
 * flush.
 */
#include "features/upload/providers/push_pacer.h"

#include "core_base/src/log.h"
#include "features/upload/pipeline/pipeline_log.h"

namespace ombrel {

PushPacer::PushPacer(UiTimers& timers, Action action, std::chrono::milliseconds delay, int batch)
    : timers_(timers), action_(std::move(action)), delay_(delay), batch_(batch) {}

PushPacer::~PushPacer() = default;

void PushPacer::note() {
  ++count_;
  if (count_ >= batch_) {
    flush();
    return;
  }
  // A running timer is not restarted, so a steady stream of uploads cannot keep putting the push
  // off.
  if (timer_) return;
  timer_ = timers_.start(delay_, [this] {
    // A timer is not destroyed inside its own call: keep it until the next one starts.
    spent_ = std::move(timer_);
    // The timer has already moved to spent_, so the reset in flush finds timer_ empty.
    flush();
  });
}

void PushPacer::flush(std::function<void()> done) {
  timer_.reset();
  // Cleared before the push starts, so uploads noted while it runs count towards the next batch. A
  // failed push does not restore the count.
  count_ = 0;
  action_([done = std::move(done)](std::exception_ptr error) {
    if (error)
      logMessage(LogLevel::warning, "upload", "pushing finished uploads failed", exceptionType(error));
    if (done) done();
  });
}

void PushPacer::dispose() {
  timer_.reset();
}

void ScanInbox::offer(const std::string& fileId, Bytes jpeg) {
  if (!listener || items.size() >= capacity_) return;
  items.push_back({fileId, std::move(jpeg)});
  // Called after the item is queued, so a listener may take it right away.
  listener();
}

void ScanInbox::clear() {
  listener = nullptr;
  items.clear();
}

void offerToScanners(ScanInbox& faces, ScanInbox& text, ScanInbox& clip, const std::string& fileId,
                     const Bytes& jpeg) {
  // Each inbox gets its own copy of the bytes.
  faces.offer(fileId, jpeg);
  text.offer(fileId, jpeg);
  clip.offer(fileId, jpeg);
}

const Provider<std::shared_ptr<ScanInbox>> scanInboxProvider(
    "scanInboxProvider", [](Ref&) { return std::make_shared<ScanInbox>(); }, Lifetime::keep);
const Provider<std::shared_ptr<ScanInbox>> textScanInboxProvider(
    "textScanInboxProvider", [](Ref&) { return std::make_shared<ScanInbox>(); }, Lifetime::keep);
const Provider<std::shared_ptr<ScanInbox>> clipScanInboxProvider(
    "clipScanInboxProvider", [](Ref&) { return std::make_shared<ScanInbox>(); }, Lifetime::keep);

}  // namespace ombrel
