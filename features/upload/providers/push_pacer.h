#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "core/async/ui_timers.h"
#include "core/container/provider_container.h"
#include "core_base/src/bytes.h"

namespace ombrel {

// Brings the operations of finished uploads to the home store soon without a sync turn per file: one
// push-only turn 10 s after the first note, at once after 100 notes, and at once when a drain ends. Lives
// on the UI thread.
class PushPacer {
 public:
  // The push; calls `done` once the turn has run (with its error, if any).
  using Action = std::function<void(std::function<void(std::exception_ptr)> done)>;

  PushPacer(UiTimers& timers, Action action, std::chrono::milliseconds delay = std::chrono::seconds(10),
            int batch = 100);
  ~PushPacer();
  PushPacer(const PushPacer&) = delete;
  PushPacer& operator=(const PushPacer&) = delete;

  // One more finished upload.
  void note();
  // Pushes now; `done` runs when the push has ended (its failure is only logged).
  void flush(std::function<void()> done = {});
  // Forgets a pending push without pushing.
  void dispose();

  int count() const { return count_; }

 private:
  UiTimers& timers_;
  Action action_;
  std::chrono::milliseconds delay_;
  int batch_;
  int count_ = 0;
  std::unique_ptr<OneShotTimer> timer_;
  std::unique_ptr<OneShotTimer> spent_;
};

// Hands a newly uploaded photo's large thumbnail to one content scanner, so that it need not fetch it back.
// At most `capacity` items wait; more are dropped, and so is everything while no scanner listens. UI thread.
class ScanInbox {
 public:
  struct Item {
    std::string fileId;
    Bytes jpeg;
  };

  explicit ScanInbox(size_t capacity = 8) : capacity_(capacity) {}

  void offer(const std::string& fileId, Bytes jpeg);
  // The scanner lets go: the listener is dropped, so nothing more is taken until one is set again, and
  // whatever waits is thrown away.
  void clear();
  // Set by the scanner that takes items from the front of `items`; called after each accepted item.
  std::function<void()> listener;
  std::deque<Item> items;

 private:
  size_t capacity_;
};

// The inboxes of the face, the text and the image-text scanner; each lives as long as the container.
extern const Provider<std::shared_ptr<ScanInbox>> scanInboxProvider;
extern const Provider<std::shared_ptr<ScanInbox>> textScanInboxProvider;
extern const Provider<std::shared_ptr<ScanInbox>> clipScanInboxProvider;

// A new large thumbnail goes to the face, the text and the image-text inbox, in that order.
void offerToScanners(ScanInbox& faces, ScanInbox& text, ScanInbox& clip, const std::string& fileId,
                     const Bytes& jpeg);

}  // namespace ombrel
