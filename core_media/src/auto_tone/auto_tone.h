#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core_base/src/bytes.h"
#include "core_media/src/edit/photo_tone.h"

// Enhance: a full-strength tone proposed from a picture's measures, an optional full-resolution detail
// crop for its noise, its face boxes and its ISO.
namespace ombrel::media {

// The proposal when nothing can be measured: every number 0, automatic, at full strength.
PhotoTone neutralAutoTone();

// 0 up to ISO 400 (or without one), then 0.2 a stop, at most 0.8.
double denoiseForIso(std::optional<int64_t> iso);

// The exposure setting whose curve carries level a to level b.
double logitGain(double a, double b);
// The whites curve of setting w at level v.
double softKnee(double w, double v);

// Blocking and pure. A detail with no size or a short buffer counts as none; face boxes that are not
// finite, not of positive size or not inside the picture are left out before anything is measured.
PhotoTone autoTone(ByteView rgba, int width, int height, int detailHeight, std::optional<ByteView> detailRgba,
                   int detailWidth, const std::vector<FaceBox>& faces, std::optional<int64_t> iso);

}  // namespace ombrel::media
