#include "features/viewer/info/info_rows.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ui/size_format.h"
#include "core_sync/src/db/library_db.h"
#include "features/calendar/days/capture_date_time.h"
#include "features/viewer/rules/viewer_rules.h"

namespace ombrel::viewer {
namespace {

using sync::db::CaptureSource;
using sync::db::FileDetails;

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

std::string lowerText(const std::string& text) {
  return QString::fromStdString(text).toLower().toStdString();
}

std::string trimmedText(const std::string& text) {
  return QString::fromStdString(text).trimmed().toStdString();
}

std::string oneDecimal(double x) {
  return fixedDecimals(x, 1);
}

bool isVideo(const FileDetails& details) {
  return details.durationMs.has_value();
}

InfoRow dateRow(const FileDetails& details) {
  InfoRow row{.kind = "date", .icon = "calendar_today"};
  row.title = infoDateTitle(details.captureMs, details.tzOffsetMin);
  std::vector<std::string> lines{infoTimeLine(details.captureMs, details.tzOffsetMin)};
  if (auto source = captureSourceLine(details.captureSource)) lines.push_back(*source);
  row.subtitle = joined(lines, "\n");
  if (details.metaWritable) row.actions.push_back({"setDate", "edit_calendar", "Change the date (D)"});
  return row;
}

std::optional<InfoRow> placeRow(const InfoInput& input) {
  const FileDetails& details = input.details;
  if (!details.lat || !details.lon) return std::nullopt;
  const std::string coordinates = coordinatesText(*details.lat, *details.lon);
  const std::string altitude = details.alt && std::isfinite(*details.alt)
                                   ? std::to_string(std::llround(*details.alt)) + " m altitude"
                                   : "";
  InfoRow row{.kind = "place", .icon = "place"};
  const bool labelled = input.placeLabel && !input.placeLabel->empty();
  row.title = labelled ? *input.placeLabel : coordinates;
  row.subtitle = joined({labelled ? coordinates : "", altitude}, " · ");
  row.actions.push_back({"copyCoordinates", "content_copy", "Copy coordinates"});
  if (input.canLeave && input.mapAvailable && sync::db::isPlausibleLatLon(*details.lat, *details.lon))
    row.actions.push_back({"showOnMap", "map", "Show on map"});
  return row;
}

std::optional<InfoRow> albumsRow(const InfoInput& input) {
  const auto& ids = input.details.collectionIds;
  std::vector<InfoChip> chips;
  for (const auto& collection : input.collections) {
    if (std::find(ids.begin(), ids.end(), collection.id) == ids.end()) continue;
    chips.push_back({collection.id, collectionTitle(collection.kind, collection.name), collection.path});
  }
  if (chips.empty()) return std::nullopt;
  std::stable_sort(chips.begin(), chips.end(), [](const InfoChip& a, const InfoChip& b) {
    return lowerText(a.label) < lowerText(b.label);
  });
  return InfoRow{.kind = "albums",
                 .icon = "photo_album",
                 .chips = std::move(chips),
                 .chipsAct = input.canLeave && input.albumsAvailable};
}

std::optional<InfoRow> noticeRow(const FileDetails& details) {
  if (details.pending)
    return InfoRow{.kind = "notice",
                   .icon = "schedule",
                   .title = "Waiting to upload",
                   .subtitle = "This is the copy on this device. You can edit it once it is in the library."};
  if (!details.metaWritable)
    return InfoRow{.kind = "notice",
                   .icon = "lock",
                   .title = "A newer version of the app wrote this item",
                   .subtitle = "Update the app to edit it."};
  return std::nullopt;
}

std::optional<InfoRow> editedRow(const InfoInput& input) {
  const FileDetails& details = input.details;
  const bool edited = details.edit.has_value() || details.quarterTurns != 0;
  if (!edited && !input.merge) return std::nullopt;
  std::string merged;
  if (input.merge) {
    merged = "Merged from " + std::to_string(input.merge->used) + " " +
             (input.merge->used == 1 ? "frame" : "frames");
    if (input.merge->fused) merged += " of different exposures";
  }
  InfoRow row{.kind = "edited", .icon = edited ? "tune" : "layers", .title = edited ? "Edited" : merged};
  if (edited) {
    row.subtitle = joined({input.editDescription, merged,
                           "The original, " + std::to_string(details.storedWidth) + " × " +
                               std::to_string(details.storedHeight) + ", is kept as it is"},
                          "\n");
  }
  const bool photo = !isVideo(details) && details.mime.rfind("image/", 0) == 0;
  if (input.editorAvailable && !input.trashed && !details.pending && details.metaWritable &&
      !details.editFromNewerVersion && photo)
    row.actions.push_back({"edit", "edit", "Edit"});
  if (edited && details.metaWritable && !details.pending)
    row.actions.push_back({"resetEdit", "restore", "Reset to the original"});
  return row;
}

std::vector<InfoRow> readOnlyRows(const FileDetails& details) {
  std::vector<InfoRow> rows;
  if (details.caption && !details.caption->empty())
    rows.push_back({.kind = "caption", .icon = "notes", .title = *details.caption});
  if (details.rating)
    rows.push_back(
        {.kind = "rating", .icon = "star", .title = std::to_string(*details.rating) + " of 5 stars"});
  if (!details.tags.empty())
    rows.push_back({.kind = "tags", .icon = "sell", .title = joined(details.tags, ", ")});
  return rows;
}

}  // namespace

std::string gearNumber(double x) {
  if (!std::isfinite(x)) return {};
  if (x == std::floor(x)) return std::to_string(static_cast<int64_t>(x));
  return oneDecimal(x);
}

std::string infoDateTitle(int64_t captureMs, std::optional<int64_t> tzOffsetMin) {
  return QLocale::c()
      .toString(captureDateTime(captureMs, tzOffsetMin), QStringLiteral("dddd, d MMMM yyyy"))
      .toStdString();
}

std::string infoTimeLine(int64_t captureMs, std::optional<int64_t> tzOffsetMin) {
  const QString time =
      QLocale::c().toString(captureDateTime(captureMs, tzOffsetMin), QStringLiteral("HH:mm:ss"));
  return time.toStdString() + " · " + zoneText(tzOffsetMin);
}

std::string zoneText(std::optional<int64_t> tzOffsetMin) {
  if (!tzOffsetMin) return "device time, zone unknown";
  const int64_t minutes = std::llabs(*tzOffsetMin);
  char text[32];
  std::snprintf(text, sizeof text, "UTC%s%02lld:%02lld", *tzOffsetMin < 0 ? "-" : "+",
                static_cast<long long>(minutes / 60), static_cast<long long>(minutes % 60));
  return text;
}

std::optional<std::string> captureSourceLine(std::optional<CaptureSource> source) {
  if (!source) return std::nullopt;
  switch (*source) {
    case CaptureSource::fileMtime:
      return "Guessed from the file timestamp";
    case CaptureSource::importTime:
      return "Guessed from the import time";
    case CaptureSource::estimated:
      return "Estimated from the photos around it";
    case CaptureSource::message:
      return "When it was sent in a chat, taken then or before";
    case CaptureSource::manual:
      return "Set by hand";
    default:
      return std::nullopt;
  }
}

std::string coordinatesText(double lat, double lon) {
  return fixedDecimals(lat, 5) + ", " + fixedDecimals(lon, 5);
}

std::string cameraText(const FileDetails& details) {
  const std::string make = trimmedText(details.cameraMake.value_or(""));
  const std::string model = trimmedText(details.cameraModel.value_or(""));
  // "Canon" and "Canon EOS R5" make "Canon EOS R5", not "Canon Canon EOS R5".
  const bool makeInModel = !make.empty() && lowerText(model).rfind(lowerText(make), 0) == 0;
  std::string camera = trimmedText(joined({makeInModel ? "" : make, model}, " "));
  const std::string lens = trimmedText(details.lensModel.value_or(""));
  return joined({camera, lens}, " · ");
}

std::string exposureText(const FileDetails& details) {
  std::vector<std::string> parts;
  if (details.fNumber && std::isfinite(*details.fNumber))
    parts.push_back("f/" + gearNumber(*details.fNumber));
  if (details.exposureSeconds && std::isfinite(*details.exposureSeconds) && *details.exposureSeconds > 0) {
    const double t = *details.exposureSeconds;
    parts.push_back(t > 0.25 ? gearNumber(t) + " s" : "1/" + std::to_string(std::llround(1 / t)) + " s");
  }
  if (details.iso) parts.push_back("ISO " + std::to_string(*details.iso));
  if (details.focalMm && std::isfinite(*details.focalMm))
    parts.push_back(gearNumber(*details.focalMm) + " mm");
  return joined(parts, " · ");
}

std::string sizeText(const FileDetails& details) {
  std::vector<std::string> parts;
  if (details.width > 0 && details.height > 0) {
    parts.push_back(std::to_string(details.width) + " × " + std::to_string(details.height));
    parts.push_back(oneDecimal(double(details.width) * double(details.height) / 1'000'000.0) + " MP");
  }
  if (details.sizeBytes > 0) parts.push_back(formatBytes(details.sizeBytes));
  if (details.durationMs) parts.push_back(formatDuration(*details.durationMs));
  parts.push_back(details.mime);
  return joined(parts, " · ");
}

std::string collectionTitle(const std::string& kind, const std::string& name) {
  const std::string trimmed = trimmedText(name);
  if (!trimmed.empty()) return trimmed;
  return kind == "source" ? "Device folder" : "Album";
}

std::optional<InfoRow> burstRow(const std::string& fileId, const std::vector<std::string>& framesNewestFirst,
                                const std::vector<std::string>& mergedFrames, bool mergeAvailable) {
  std::vector<std::string> frames;
  for (const auto& id : framesNewestFirst) {
    if (std::find(mergedFrames.begin(), mergedFrames.end(), id) == mergedFrames.end()) frames.push_back(id);
  }
  auto at = std::find(frames.begin(), frames.end(), fileId);
  if (at == frames.end() || frames.size() < 2) return std::nullopt;
  // Counted from the oldest frame, which is last.
  const auto n = std::distance(at, frames.end());
  InfoRow row{.kind = "burst",
              .icon = "burst_mode",
              .title = "Frame " + std::to_string(n) + " of " + std::to_string(frames.size()) + " of a burst",
              .subtitle =
                  "Merge lines the frames up on this one and makes a new photo from them, with less "
                  "noise. The frames stay as they are."};
  if (mergeAvailable) row.actions.push_back({"mergeBurst", "layers", "Merge into one photo"});
  return row;
}

InfoLayout buildInfoLayout(const InfoInput& input) {
  const FileDetails& details = input.details;
  InfoLayout layout;
  layout.notice = noticeRow(details);

  layout.facts.push_back(dateRow(details));
  if (auto place = placeRow(input)) layout.facts.push_back(*place);
  if (input.canLeave && !input.places.empty())
    layout.facts.push_back({.kind = "places", .icon = "public", .chips = input.places, .chipsAct = true});
  if (auto albums = albumsRow(input)) layout.facts.push_back(*albums);

  // The row facts (merge mark, trash) are read only for stored photos.
  const bool rowFacts = !details.pending && !isVideo(details);
  InfoInput facts = input;
  if (!rowFacts) {
    facts.merge.reset();
    facts.trashed = false;
  }
  std::optional<std::vector<std::string>> burst = input.burstFrames;
  if (details.pending || facts.merge || facts.trashed) burst.reset();

  if (auto edited = editedRow(facts)) layout.right.push_back(*edited);
  if (burst) {
    if (auto row = burstRow(input.fileId, *burst, input.mergedFrames, input.burstMergeAvailable))
      layout.right.push_back(*row);
  }
  layout.editor = details.metaWritable;
  if (!layout.editor) {
    for (auto& row : readOnlyRows(details))
      layout.right.push_back(std::move(row));
  }
  const bool hasCaption = details.caption && !details.caption->empty();
  layout.showRight = details.metaWritable || details.edit || details.quarterTurns != 0 || facts.merge ||
                     (burst && !burst->empty()) || hasCaption || details.rating || !details.tags.empty();

  if (auto camera = cameraText(details); !camera.empty())
    layout.technical.push_back({.kind = "camera", .icon = "photo_camera", .title = camera, .dense = true});
  if (auto exposure = exposureText(details); !exposure.empty())
    layout.technical.push_back({.kind = "exposure", .icon = "exposure", .title = exposure, .dense = true});
  if (auto size = sizeText(details); !size.empty())
    layout.technical.push_back(
        {.kind = "size", .icon = isVideo(details) ? "videocam" : "photo", .title = size, .dense = true});
  if (!details.fileName.empty())
    layout.technical.push_back(
        {.kind = "fileName", .icon = "insert_drive_file", .title = details.fileName, .dense = true});
  return layout;
}

}  // namespace ombrel::viewer
