/*
 * Builds the record of one stored file by laying its metadata JSON over its database row.
 * detailsById fetches the row and passes it to detailsOf, which parses the metadata and reads it
 * through small typed readers. A key that is missing or has the wrong type reads as absent, and
 * the row's column or a default then takes its place where there is one. The shown size is worked
 * out last from the stored one: first the edit, then the quarter turns.
 */
#include "core_sync/src/db/file_details.h"

#include <cmath>

#include "core_base/src/meta_numbers.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/file_collections_g.h"
#include "core_sync/src/db/tables/files_g.h"

namespace ombrel::sync::db {
namespace {

// captureSourceNamed finds just the sources listed here, so a new enumerator has to be added or
// its name reads as none.
constexpr CaptureSource kEverySource[] = {
    CaptureSource::manual,     CaptureSource::exif,      CaptureSource::video,
    CaptureSource::filename,   CaptureSource::sidecar,   CaptureSource::fileMtime,
    CaptureSource::importTime, CaptureSource::estimated, CaptureSource::message};

// The pointer leads into `meta` and is good only while that object lives. A key holding JSON null
// still gives a pointer, not nullptr.
const Json* member(const Json& meta, const char* key) {
  auto found = meta.find(key);
  return found == meta.end() ? nullptr : &*found;
}

std::optional<std::string> metaText(const Json& meta, const char* key) {
  const Json* value = member(meta, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<int64_t> metaInt(const Json& meta, const char* key) {
  const Json* value = member(meta, key);
  // The rule the metadata record and the index columns read numbers by.
  return value == nullptr ? std::nullopt : metaInteger(*value);
}

std::optional<double> metaReal(const Json& meta, const char* key) {
  const Json* value = member(meta, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  double number = value->get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

// The nearest whole number of pixels; a size the editor could not give (not finite, out of range) is 0.
int64_t roundPixels(double value) {
  // The bound lies just under 2^63 (about 9.22e18), beyond which llround has no defined result.
  if (!std::isfinite(value) || std::fabs(value) >= 9.0e18) return 0;
  return std::llround(value);
}

}  // namespace

// The names are compared exactly, case included, with what captureSourceName gives for each listed
// source.
std::optional<CaptureSource> captureSourceNamed(const std::string& name) {
  for (CaptureSource source : kEverySource)
    if (name == captureSourceName(source)) return source;
  return std::nullopt;
}

std::optional<FileDetails> detailsOf(LibraryDb& db, const std::optional<FileRow>& row,
                                     const std::optional<std::vector<std::string>>& collectionIds,
                                     const media::PhotoEditCodec& edits) {
  if (!row || !row->metaJson()) return std::nullopt;
  auto parsed = parseJson(*row->metaJson());
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& meta = *parsed;

  FileDetails details;
  // A given list is taken as it is, even an empty one, and saves the membership query.
  if (collectionIds) {
    details.collectionIds = *collectionIds;
  } else {
    for (const auto& membership : fileCollectionsOf(db, row->id()))
      details.collectionIds.push_back(membership.collectionId());
  }

  // In these five fields the metadata wins over the row, and the default comes last. A `sizeBytes`
  // written as text, for example, counts as absent and the row's value is used.
  details.fileName = metaText(meta, "fileName").value_or(row->fileName().value_or(""));
  details.mime = metaText(meta, "mime").value_or(row->mime().value_or("application/octet-stream"));
  details.sizeBytes = metaInt(meta, "sizeBytes").value_or(row->sizeBytes().value_or(0));
  details.storedWidth = metaInt(meta, "width").value_or(row->width().value_or(0));
  details.storedHeight = metaInt(meta, "height").value_or(row->height().value_or(0));

  if (const Json* edit = member(meta, "edit")) {
    details.edit = edits.fromJson(*edit);
    details.editFromNewerVersion = edits.isNewerVersion(*edit);
  }
  media::PixelSizeF size{static_cast<double>(details.storedWidth), static_cast<double>(details.storedHeight)};
  // Without a stored size of at least 1 by 1 there is nothing to apply the edit to, so the stored
  // numbers go on unchanged.
  if (details.edit && details.storedWidth >= 1 && details.storedHeight >= 1)
    size = edits.outputSize(*details.edit, size);
  int64_t width = roundPixels(size.width);
  int64_t height = roundPixels(size.height);
  details.quarterTurns = row->quarterTurns();
  // Tested against 0 and not 1, because -1 % 2 is -1 in C++. A stored 4000 x 3000 whose edit gives
  // 2000 x 1500 is shown as 1500 x 2000 after one turn.
  bool turned = details.quarterTurns % 2 != 0;
  details.width = turned ? height : width;
  details.height = turned ? width : height;

  details.durationMs = metaInt(meta, "durationMs");
  // Done in two steps because, unlike captureMs, this may stay empty when the row has no value
  // either.
  if (!details.durationMs) details.durationMs = row->durationMs();
  details.captureMs = metaInt(meta, "captureMs").value_or(row->captureMs().value_or(0));
  details.tzOffsetMin = metaInt(meta, "tzOffsetMin");
  if (!details.tzOffsetMin) details.tzOffsetMin = row->tzOffsetMin();
  // From here to the rating the metadata is the sole source: an absent key leaves the field empty
  // even though a row exists.
  details.lat = metaReal(meta, "lat");
  details.lon = metaReal(meta, "lon");
  details.alt = metaReal(meta, "alt");
  details.cameraMake = metaText(meta, "cameraMake");
  details.cameraModel = metaText(meta, "cameraModel");
  details.lensModel = metaText(meta, "lensModel");
  details.fNumber = metaReal(meta, "fNumber");
  details.exposureSeconds = metaReal(meta, "exposureSeconds");
  details.iso = metaInt(meta, "iso");
  details.focalMm = metaReal(meta, "focalMm");
  details.caption = metaText(meta, "caption");
  details.rating = metaInt(meta, "rating");
  if (const Json* tags = member(meta, "tags"); tags != nullptr && tags->is_array()) {
    // Tags are texts; anything else in the list is not one and is passed over.
    for (const auto& tag : *tags)
      if (tag.is_string()) details.tags.push_back(tag.get<std::string>());
  }
  // A name that is not in the list leaves the source empty, the same as no name.
  if (auto source = metaText(meta, "captureSource")) details.captureSource = captureSourceNamed(*source);
  const Json* version = member(meta, "v");
  // No version counts as writable, and so does a number up to 1. A 2, a 1.5 or a version given as
  // text makes the metadata read-only.
  details.metaWritable = version == nullptr || (version->is_number() && version->get<double>() <= 1);
  details.pending = false;
  return details;
}

// An unknown id gives an empty row, which detailsOf answers with none. Passing no collection list
// makes it read the memberships itself.
std::optional<FileDetails> detailsById(LibraryDb& db, const std::string& fileId,
                                       const media::PhotoEditCodec& edits) {
  return detailsOf(db, fileById(db, fileId), std::nullopt, edits);
}

}  // namespace ombrel::sync::db
