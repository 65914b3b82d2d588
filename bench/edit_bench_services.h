/*
 * Fills an EditServices so that the editor can run in a benchmark with real decoding and drawing,
 * from JPEG bytes held in memory. The thumbnail request is answered at once, while decoding,
 * toning, histograms and look tiles are sent to image workers. Each job captures its inputs by
 * value, so they stay alive until the worker is done with them.
 */
#pragma once

// The editor's services for the window and memory benchmarks: the app's decoder, tone, levels and
// look-tile workers over one photo's thumbnail bytes.
#include <memory>

#include "core/async/image_pool.h"
#include "core_media/src/edit/photo_detail.h"
#include "features/edit/pictures/preview_decode.h"
#include "features/edit/screens/edit_screen_controller.h"

namespace ombrel::bench {

inline edit::EditServices editBenchServices(std::shared_ptr<const Bytes> thumbnail) {
  using namespace ombrel::edit;
  EditServices s;
  // The requested name is ignored, so every request gets the same bytes. They are shared through
  // the pointer, not copied.
  s.thumbnail = [thumbnail](std::string) -> QCoro::Task<std::shared_ptr<const Bytes>> {
    co_return thumbnail;
  };
  s.decode = [](std::shared_ptr<const Bytes> b) {
    return onImageWorker("tone preview", [b] { return decodeForEnhance(*b); });
  };
  s.renderTone = [](std::shared_ptr<const Picture> p, media::PhotoTone tone, double scale, QSize fit) {
    return onImageWorker("tone preview", [p = std::move(p), tone, scale, fit] {
      return renderTonedPreview(*p, tone, scale, fit);
    });
  };
  s.levels = [](Picture p) {
    return onImageWorker("preview levels",
                         [p = std::move(p)] { return Histogram::of(p.rgba, p.width, p.height); });
  };
  s.lookTiles = [](LookPixels picture, media::PhotoTone base) {
    return onImageWorker("look tiles",
                         [picture = std::move(picture), base] { return renderLookTiles(picture, base); });
  };
  return s;
}

// Stored and plain sizes get the same numbers, so 4032 x 3024 is reported for both.
inline sync::db::FileDetails editBenchDetails(int width, int height) {
  sync::db::FileDetails details;
  details.mime = "image/jpeg";
  details.storedWidth = width;
  details.storedHeight = height;
  details.width = width;
  details.height = height;
  details.metaWritable = true;
  return details;
}

}  // namespace ombrel::bench
