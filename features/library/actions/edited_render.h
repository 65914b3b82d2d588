#pragma once

#include <qcoro/qcorotask.h>

#include <filesystem>

#include "core_base/src/bytes.h"
#include "core_media/src/edit/edited_exif.h"
#include "core_sync/src/db/file_details.h"

// How an edited photo leaves the app: as a new JPEG rendered from its original (or, for the "Smaller"
// copies, from a smaller picture), never as the original's bytes.
namespace ombrel::library {

// The long side of a "Smaller" copy.
inline constexpr int kSmallerCopyEdge = 1600;

// The camera facts of a file for its render: finite numbers only, and the place only when it is one.
media::EditedExif editedExifOf(const sync::db::FileDetails& details);

// The full-size render of `original` with the file's edit, turns and camera facts. Full renders run one at
// a time in the order asked. Throws EditedPhotoUnavailable for an edit of a newer version.
QCoro::Task<Bytes> renderEditedOriginal(std::filesystem::path original, sync::db::FileDetails details);

// A copy of at most kSmallerCopyEdge pixels along its long side from `picture` (the large thumbnail or the
// original's bytes), with the file's edit when it has one and `quarterTurns` baked in, without place or
// camera. Throws EditedPhotoUnavailable for an edit of a newer version, PictureNotDecodable otherwise.
QCoro::Task<Bytes> renderSmallerCopy(Bytes picture, sync::db::FileDetails details, int quarterTurns);

}  // namespace ombrel::library
