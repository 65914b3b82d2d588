#pragma once

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_media/src/edit/photo_tone.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/edit/tone/auto_tone_of.h"

namespace ombrel::library {
class OriginalCache;
}

// What Enhance reads besides the thumbnail: the photo's face boxes and a full-resolution crop of its cached
// original.
namespace ombrel::edit {

// The boxes of a file's face rows in their order, malformed ones left out (not finite, not positive, outside
// the picture), the largest kept when there are too many.
std::vector<media::FaceBox> faceBoxesOfRows(const std::vector<sync::db::FaceRow>& rows);

// The file's face boxes from the index; none when it has no faces or they cannot be read.
QCoro::Task<std::vector<media::FaceBox>> enhanceFaceBoxes(std::shared_ptr<sync::db::LibraryDb> db,
                                                          std::string fileId);

// The centre crop of the file's original when this device has it cached; none otherwise (an original is
// never fetched for this). The cache keeps the file while it is read, and the process decodes one
// original at a time, in the order they were asked for, because each may take 64 Mi pixels.
QCoro::Task<std::optional<Picture>> detailCropOf(std::shared_ptr<library::OriginalCache> cache,
                                                 std::string fileId);

}  // namespace ombrel::edit
