/*
 * Tones a preview, counts its histogram at full size, and returns the pixels either in `picture`
 * at their own size or in `image` scaled to `fit`.
 */
#include "features/edit/screens/preview_render.h"

#include <stdexcept>

#include "core_media/src/edit/photo_detail.h"

namespace ombrel::edit {

namespace {

// Alpha is every fourth byte, from index 3; an empty buffer counts as opaque.
bool allOpaque(const Bytes& rgba) {
  for (size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 255) return false;
  return true;
}

}  // namespace

TonedRender renderTonedPreview(const Picture& preview, const media::PhotoTone& tone, double scale,
                               QSize fit) {
  Bytes toned = media::applyToneAndDetail(preview.rgba, preview.width, preview.height, tone, scale);
  Histogram histogram = Histogram::of(toned, preview.width, preview.height);
  TonedRender out{Picture{preview.height, std::move(toned), preview.width}, std::move(histogram), {}};
  // A 1280x960 preview with an empty or 1280x960 fit returns here; 640x480 goes on to scaling.
  if (fit.isEmpty() || fit == QSize(preview.width, preview.height)) return out;
  // Opaque pixels become an image without alpha, which the view can tell covers the untoned picture without
  // reading its pixels.
  const QImage whole(out.picture.rgba.data(), preview.width, preview.height, qsizetype(preview.width) * 4,
                     allOpaque(out.picture.rgba) ? QImage::Format_RGBX8888 : QImage::Format_RGBA8888);
  // `whole` only borrows the buffer in out.picture, so scaling must come before that buffer is
  // dropped.
  out.image = whole.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (out.image.isNull()) throw std::runtime_error("no memory for the toned preview");
  // The width and height left in `picture` still give the preview's full size.
  out.picture.rgba = Bytes();
  return out;
}

}  // namespace ombrel::edit
