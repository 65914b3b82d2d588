/*
 * Renders edited photos into new picture bytes, at full size or as a smaller copy. Both ways
 * refuse an edit from a newer version before work is queued; full renders then wait in one shared
 * queue, while smaller ones go to the image workers.
 */
#include "features/library/actions/edited_render.h"

#include <cmath>

#include "core/async/image_pool.h"
#include "core_media/src/edit/edit_rendering.h"
#include "core_sync/src/db/library_db.h"
#include "features/library/actions/file_hand_out.h"

namespace ombrel::library {
namespace {

// One static queue for the process: full renders asked for by an export and by a drag share it.
InTurn& fullRenders() {
  static InTurn queue;
  return queue;
}

std::optional<double> finite(const std::optional<double>& value) {
  return value && std::isfinite(*value) ? value : std::nullopt;
}

}  // namespace

media::EditedExif editedExifOf(const sync::db::FileDetails& d) {
  media::EditedExif exif;
  // Details read 0 for a file whose capture time is not known.
  if (d.captureMs != 0) exif.captureMs = d.captureMs;
  // An offset of more than a day either way, 1440 minutes, is left out.
  if (d.tzOffsetMin && *d.tzOffsetMin >= -24 * 60 && *d.tzOffsetMin <= 24 * 60)
    exif.tzOffsetMin = int(*d.tzOffsetMin);
  exif.cameraMake = d.cameraMake;
  exif.cameraModel = d.cameraModel;
  exif.lensModel = d.lensModel;
  exif.fNumber = finite(d.fNumber);
  exif.exposureSeconds = finite(d.exposureSeconds);
  exif.iso = d.iso;
  exif.focalMm = finite(d.focalMm);
  // The two are set together or not at all.
  if (d.lat && d.lon && sync::db::isPlausibleLatLon(*d.lat, *d.lon)) {
    exif.lat = d.lat;
    exif.lon = d.lon;
  }
  return exif;
}

QCoro::Task<Bytes> renderEditedOriginal(std::filesystem::path original, sync::db::FileDetails details) {
  if (details.editFromNewerVersion) throw EditedPhotoUnavailable();
  // `& 3` keeps the turns within 0 to 3: 5 becomes 1 and -1 becomes 3.
  auto rendering =
      fullRenders().run("edit-render", [original = std::move(original), edit = details.edit,
                                        exif = editedExifOf(details), turns = int(details.quarterTurns & 3)] {
        return media::PhotoEditRender().renderFull(original, edit, exif, turns);
      });
  co_return co_await std::move(rendering);
}

QCoro::Task<Bytes> renderSmallerCopy(Bytes picture, sync::db::FileDetails details, int quarterTurns) {
  if (details.editFromNewerVersion) throw EditedPhotoUnavailable();
  const int64_t longSide = std::max(details.storedWidth, details.storedHeight);
  // Stored sides of 4000 by 3000 give 4000; a long side of 0 or above 1,000,000 is passed on as
  // not known.
  const std::optional<int> fullLongEdge =
      longSide >= 1 && longSide <= 1'000'000 ? std::optional<int>(int(longSide)) : std::nullopt;
  auto rendering = onImageWorker(
      "edit-render", [picture = std::move(picture), edit = details.edit, fullLongEdge, quarterTurns] {
        return media::PhotoEditRender().renderPreview(picture, edit, fullLongEdge, quarterTurns,
                                                      kSmallerCopyEdge);
      });
  co_return co_await std::move(rendering);
}

}  // namespace ombrel::library
