/*
 * Runs the core's automatic tone for one picture on an image worker and hands the result back to
 * the awaiting coroutine. The job owns its inputs, so the byte view into the detail crop stays
 * valid while it computes.
 */
#include "features/edit/tone/auto_tone_of.h"

#include "core/async/image_pool.h"
#include "core_media/src/auto_tone/auto_tone.h"

namespace ombrel::edit {

QCoro::Task<media::PhotoTone> autoToneOf(Picture picture, std::optional<Picture> detail,
                                         std::vector<media::FaceBox> faces, std::optional<int64_t> iso) {
  auto proposing = onImageWorker(
      "auto tone", [picture = std::move(picture), detail = std::move(detail), faces = std::move(faces), iso] {
        std::optional<ByteView> detailBytes;
        if (detail) detailBytes = ByteView(detail->rgba);
        return media::autoTone(picture.rgba, picture.width, picture.height, detail ? detail->height : 0,
                               detailBytes, detail ? detail->width : 0, faces, iso);
      });
  co_return co_await std::move(proposing);
}

}  // namespace ombrel::edit
