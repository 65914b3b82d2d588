#pragma once

#include <QImage>

#include <coroutine>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_media/src/edit/photo_tone.h"

// Toned previews: stored tones drawn on the fly onto grid and viewer pictures, bounded and cached.
namespace ombrel::edit {

// How many toned previews load and tone at once on a machine of `processors`.
int toneJobLimitFor(int processors);

// A limiter of jobs on the UI thread: when it is full, the newest waiter runs first once a slot frees.
class ToneJobs {
 public:
  explicit ToneJobs(int limit) : limit_(limit < 1 ? 1 : limit) {}
  int limit() const { return limit_; }
  int running() const { return running_; }
  size_t waiting() const { return waiters_.size(); }

  // co_await jobs.slot(): resumes holding a slot; give it back with release().
  struct Slot {
    ToneJobs& jobs;
    bool await_ready() { return jobs.tryTake(); }
    void await_suspend(std::coroutine_handle<> handle) {
      jobs.waiters_.push_back([handle] { handle.resume(); });
    }
    void await_resume() {}
  };
  Slot slot() { return Slot{*this}; }
  bool tryTake();
  // Hands the slot to the most recent waiter, else frees it.
  void release();
  // A waiter that is woken with a slot of its own; for callers that are not coroutines.
  void wait(std::function<void()> wake) { waiters_.push_back(std::move(wake)); }

 private:
  int limit_;
  int running_ = 0;
  std::vector<std::function<void()>> waiters_;
};

// The process's limiters: all toned previews, and of them one that denoises or sharpens a resized source.
ToneJobs& toneJobs();
ToneJobs& bigDetailJobs();

// How much smaller a w x h preview is than its original (4032 pixels long when not known); never below 1.
double toneScaleOf(int width, int height, std::optional<int> originalSide);

// The cache key of a toned preview: tones without detail work share one entry whatever the original's size.
struct TonedImageKey {
  std::string source;
  media::PhotoTone tone;
  std::optional<int> originalSide;
  bool operator==(const TonedImageKey&) const = default;
};
TonedImageKey tonedImageKeyOf(std::string sourceKey, media::PhotoTone tone, std::optional<int> originalSide);

// Straight RGBA pixels toned for a preview and premultiplied for drawing. A tone that throws or gives a
// buffer of the wrong size leaves the pixels untoned, with a note for the log.
struct TonedPixels {
  Bytes rgba;
  std::string note;
};
TonedPixels toneForPreview(Bytes pixels, int width, int height, const media::PhotoTone& tone, double scale);
void premultiplyRgba(Bytes& rgba);

}  // namespace ombrel::edit
