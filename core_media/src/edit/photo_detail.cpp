#include "core_media/src/edit/photo_detail.h"

#include <algorithm>

#include "core_media/src/edit/tone_rendering.h"

namespace ombrel::media {

Bytes applyToneAndDetail(ByteView rgba, int width, int height, const PhotoTone& tone, double /*scale*/) {
  Bytes out = applyPhotoTone(rgba, width, height, tone);
  // Callers index the result as they did the input.
  if (out.size() < rgba.size()) out.insert(out.end(), rgba.begin() + std::ptrdiff_t(out.size()), rgba.end());
  return out;
}

}  // namespace ombrel::media
