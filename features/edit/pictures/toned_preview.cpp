/*
 * Limits how many previews are toned at once, and turns straight pixels into toned, premultiplied
 * ones ready to draw. ToneJobs counts taken slots and keeps waiters in a stack, and the two
 * process-wide limiters are created on first use. toneForPreview does the pixel work at a scale
 * that toneScaleOf can supply, and premultiplies whether or not toning succeeded.
 */
#include "features/edit/pictures/toned_preview.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <typeinfo>

#include "core_media/src/edit/photo_detail.h"

namespace ombrel::edit {

int toneJobLimitFor(int processors) {
  return std::max(1, std::min(4, processors - 1));
}

bool ToneJobs::tryTake() {
  if (running_ >= limit_) return false;
  ++running_;
  return true;
}

void ToneJobs::release() {
  if (waiters_.empty()) {
    if (running_ > 0) --running_;
    return;
  }
  // The slot passes on; the running count stays.
  auto wake = std::move(waiters_.back());
  // Removed before the call, because the woken job may run right here and queue or release in
  // turn, changing waiters_.
  waiters_.pop_back();
  wake();
}

ToneJobs& toneJobs() {
  // hardware_concurrency may report 0, which still gives a limit of 1.
  static ToneJobs jobs(toneJobLimitFor(int(std::thread::hardware_concurrency())));
  return jobs;
}

ToneJobs& bigDetailJobs() {
  static ToneJobs jobs(1);
  return jobs;
}

double toneScaleOf(int width, int height, std::optional<int> originalSide) {
  const int m = std::max(width, height);
  if (m <= 0) return 1;
  const int s = originalSide && *originalSide >= 1 ? *originalSide : 4032;
  return std::max(double(s) / m, 1.0);
}

TonedImageKey tonedImageKeyOf(std::string sourceKey, media::PhotoTone tone, std::optional<int> originalSide) {
  const bool detail = tone.denoise != 0 || tone.sharpen != 0;
  return TonedImageKey{std::move(sourceKey), std::move(tone), detail ? originalSide : std::nullopt};
}

// Meant to run once per buffer: 200 at alpha 128 becomes 100, and a second pass would make it 50.
// Division rounds down.
void premultiplyRgba(Bytes& rgba) {
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 255) continue;
    for (size_t c = 0; c < 3; ++c)
      rgba[i + c] = uint8_t(unsigned(rgba[i + c]) * a / 255);
  }
}

TonedPixels toneForPreview(Bytes pixels, int width, int height, const media::PhotoTone& tone, double scale) {
  TonedPixels out;
  // Widening before multiplying keeps large sizes from overflowing int.
  if (width < 1 || height < 1 || pixels.size() != size_t(width) * size_t(height) * 4)
    out.note = "pixels that do not fill the picture";
  else
    try {
      Bytes toned = media::applyToneAndDetail(pixels, width, height, tone, scale);
      if (toned.size() == pixels.size())
        out.rgba = std::move(toned);
      else
        out.note = "a buffer of the wrong size";
    } catch (const std::exception& e) {
      out.note = typeid(e).name();
    }
  // pixels was not moved into the toning call, so it is still there to stand in after a failure.
  if (!out.note.empty()) out.rgba = std::move(pixels);
  premultiplyRgba(out.rgba);
  return out;
}

}  // namespace ombrel::edit
