#pragma once

#include <QImage>
#include <QSize>

#include "core_media/src/edit/photo_tone.h"
#include "features/edit/model/histogram.h"
#include "features/edit/tone/auto_tone_of.h"

namespace ombrel::edit {

// A toned preview and its histogram, from the "tone preview" worker. `image`, when the worker made it, is
// the toned picture ready to draw at the size asked for; else the view draws `picture`.
struct TonedRender {
  Picture picture;
  Histogram histogram;
  QImage image;
};

// The worker's part of a tone render: the tone and detail applied at the preview scale, the histogram of
// the result and, when `fit` is not empty, the result smoothly scaled to `fit` (device pixels), so that the
// UI thread draws it as it is instead of scaling 1280 x 960 pixels at every new tone.
TonedRender renderTonedPreview(const Picture& preview, const media::PhotoTone& tone, double scale, QSize fit);

}  // namespace ombrel::edit
