/*
 * Holds the metadata of one media item and carries it to JSON and back. Reading is lenient: a
 * missing or wrongly typed value becomes a default or an empty optional, and no error is raised
 * for it. Top-level keys that are not known are gathered into ext, which toJson writes as a nested
 * object, so they outlast a read and a write. Changes are made on a copy through copyWith.
 */
#include "core_media/src/media_metadata.h"

#include <array>
#include <cmath>
#include <limits>

#include "core_base/src/meta_numbers.h"

namespace ombrel::media {

namespace {

// Must name each key that toJson writes. A key left out here would be taken for a foreign one by
// fromJson and copied into ext as well.
constexpr std::array<std::string_view, 32> kKnownKeys{
    "v",           "fileName",      "mime",        "kind",         "sizeBytes",
    "contentHash", "width",         "height",      "durationMs",   "captureMs",
    "tzOffsetMin", "captureSource", "lat",         "lon",          "alt",
    "cameraMake",  "cameraModel",   "lensModel",   "fNumber",      "exposureSeconds",
    "iso",         "focalMm",       "orientation", "quarterTurns", "sourceDeviceId",
    "sourcePath",  "caption",       "tags",        "rating",       "people",
    "embeddings",  "ext",
};

// The position of a name is the numeric value of its CaptureSource, used as an index one way and
// cast back the other. Reordering either list alone would change what stored names mean.
constexpr std::array<std::string_view, 9> kCaptureSourceNames{
    "manual", "exif", "video", "filename", "sidecar", "fileMtime", "importTime", "estimated", "message",
};

// Points into obj, so it is valid only while obj lives unchanged. A key that holds JSON null still
// gives a pointer; the type tests of the readers turn that into no value.
const Json* member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::optional<std::string> readText(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

std::optional<int64_t> readInt(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  return v ? metaInteger(*v) : std::nullopt;
}

std::optional<double> readReal(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  // Integers count as numbers too, so a stored 50 reads as 50.0.
  if (v && v->is_number()) return v->get<double>();
  return std::nullopt;
}

// Entries that are not strings are dropped and the others keep their order: ["a", 3, "b"] gives
// "a" and "b". A missing key or a value that is no array gives an empty list.
std::vector<std::string> readTextList(const Json& obj, const char* key) {
  std::vector<std::string> out;
  const Json* v = member(obj, key);
  if (!v || !v->is_array()) return out;
  for (const Json& e : *v) {
    if (e.is_string()) out.push_back(e.get<std::string>());
  }
  return out;
}

// Keeps the key in the output with a null value when the optional is empty; the readers take that
// null as no value again.
template <typename T>
Json orNull(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace

std::string_view captureSourceName(CaptureSource source) {
  // The index is not checked, so source must be one of the values named in the table.
  return kCaptureSourceNames[static_cast<size_t>(source)];
}

CaptureSource captureSourceFromName(std::string_view name) {
  for (size_t i = 0; i < kCaptureSourceNames.size(); ++i) {
    if (kCaptureSourceNames[i] == name) return static_cast<CaptureSource>(i);
  }
  // An unknown name gives the same result as a missing one does in fromJson.
  return CaptureSource::importTime;
}

MediaMetadata::MediaMetadata(MediaMetadataFields fields) : f_(std::move(fields)) {}

Json MediaMetadata::toJson() const {
  Json j = Json::object();
  j["v"] = 1;
  j["fileName"] = f_.fileName;
  j["mime"] = f_.mime;
  j["kind"] = std::string(mediaKindName(f_.kind));
  j["sizeBytes"] = f_.sizeBytes;
  j["contentHash"] = f_.contentHash;
  j["width"] = f_.width;
  j["height"] = f_.height;
  j["durationMs"] = orNull(f_.durationMs);
  j["captureMs"] = f_.captureMs;
  j["tzOffsetMin"] = orNull(f_.tzOffsetMin);
  j["captureSource"] = std::string(captureSourceName(f_.captureSource));
  j["lat"] = orNull(f_.lat);
  j["lon"] = orNull(f_.lon);
  j["alt"] = orNull(f_.alt);
  j["cameraMake"] = orNull(f_.cameraMake);
  j["cameraModel"] = orNull(f_.cameraModel);
  j["lensModel"] = orNull(f_.lensModel);
  j["fNumber"] = orNull(f_.fNumber);
  j["exposureSeconds"] = orNull(f_.exposureSeconds);
  j["iso"] = orNull(f_.iso);
  j["focalMm"] = orNull(f_.focalMm);
  j["orientation"] = f_.orientation;
  // Written only when it is not zero; fromJson reads the missing key as 0, so nothing is lost.
  if (f_.quarterTurns != 0) j["quarterTurns"] = f_.quarterTurns;
  j["sourceDeviceId"] = f_.sourceDeviceId;
  j["sourcePath"] = f_.sourcePath;
  j["caption"] = orNull(f_.caption);
  j["tags"] = f_.tags;
  j["rating"] = orNull(f_.rating);
  j["people"] = f_.people;
  // Anything but an object, such as a null Json, goes out as {}, so both this key and ext are
  // objects in the output.
  j["embeddings"] = f_.embeddings.is_object() ? f_.embeddings : Json::object();
  j["ext"] = f_.ext.is_object() ? f_.ext : Json::object();
  return j;
}

MediaMetadata MediaMetadata::fromJson(const Json& json) {
  MediaMetadataFields f;
  // Input such as an array or null gives a record with the default fields.
  if (!json.is_object()) return MediaMetadata(std::move(f));
  f.fileName = readText(json, "fileName").value_or("");
  f.mime = readText(json, "mime").value_or("application/octet-stream");
  auto kind = readText(json, "kind");
  // The kind is taken from its own key and not worked out from the MIME type, so the two may
  // differ in a record.
  f.kind = kind ? mediaKindFromName(*kind) : MediaKind::unknown;
  f.sizeBytes = readInt(json, "sizeBytes").value_or(0);
  f.contentHash = readText(json, "contentHash").value_or("");
  f.width = readInt(json, "width").value_or(0);
  f.height = readInt(json, "height").value_or(0);
  f.durationMs = readInt(json, "durationMs");
  f.captureMs = readInt(json, "captureMs").value_or(0);
  f.tzOffsetMin = readInt(json, "tzOffsetMin");
  auto source = readText(json, "captureSource");
  f.captureSource = source ? captureSourceFromName(*source) : CaptureSource::importTime;
  f.lat = readReal(json, "lat");
  f.lon = readReal(json, "lon");
  f.alt = readReal(json, "alt");
  f.cameraMake = readText(json, "cameraMake");
  f.cameraModel = readText(json, "cameraModel");
  f.lensModel = readText(json, "lensModel");
  f.fNumber = readReal(json, "fNumber");
  f.exposureSeconds = readReal(json, "exposureSeconds");
  f.iso = readInt(json, "iso");
  f.focalMm = readReal(json, "focalMm");
  // Unlike the sizes above, which fall back to 0, a missing orientation reads as 1.
  f.orientation = readInt(json, "orientation").value_or(1);
  f.quarterTurns = 0;
  if (const Json* q = member(json, "quarterTurns")) f.quarterTurns = metaQuarterTurns(*q);
  f.sourceDeviceId = readText(json, "sourceDeviceId").value_or("");
  f.sourcePath = readText(json, "sourcePath").value_or("");
  f.caption = readText(json, "caption");
  f.tags = readTextList(json, "tags");
  f.rating = readInt(json, "rating");
  f.people = readTextList(json, "people");
  if (const Json* e = member(json, "embeddings"); e && e->is_object()) f.embeddings = *e;
  // Starts from the stored ext, then adds the foreign top-level keys. The top-level value wins
  // when both have the key: {"ext": {"a": 1}, "a": 2} gives an ext with "a" at 2.
  Json ext = Json::object();
  if (const Json* e = member(json, "ext"); e && e->is_object()) ext = *e;
  for (const auto& [key, value] : json.items()) {
    bool known = false;
    for (std::string_view k : kKnownKeys) {
      if (k == key) {
        known = true;
        break;
      }
    }
    if (!known) ext[key] = value;
  }
  f.ext = std::move(ext);
  return MediaMetadata(std::move(f));
}

// An empty change keeps the old value, so optional fields such as caption or lat can be replaced
// here but not cleared. tags and ext are replaced whole, not merged; to add one entry, pass the
// full old content with it. kind is carried over even when mime changes.
MediaMetadata MediaMetadata::copyWith(const MediaMetadataChanges& c) const {
  MediaMetadataFields f = f_;
  if (c.alt) f.alt = c.alt;
  if (c.caption) f.caption = c.caption;
  if (c.captureMs) f.captureMs = *c.captureMs;
  if (c.captureSource) f.captureSource = *c.captureSource;
  if (c.ext) f.ext = *c.ext;
  if (c.height) f.height = *c.height;
  if (c.lat) f.lat = c.lat;
  if (c.lon) f.lon = c.lon;
  if (c.mime) f.mime = *c.mime;
  if (c.orientation) f.orientation = *c.orientation;
  if (c.quarterTurns) f.quarterTurns = *c.quarterTurns;
  if (c.sizeBytes) f.sizeBytes = *c.sizeBytes;
  if (c.tags) f.tags = *c.tags;
  if (c.tzOffsetMin) f.tzOffsetMin = c.tzOffsetMin;
  if (c.width) f.width = *c.width;
  return MediaMetadata(std::move(f));
}

MediaMetadata MediaMetadata::forFile(std::string fileName, std::string mime, int64_t captureMs,
                                     std::string contentHash, std::string sourceDeviceId, int64_t sizeBytes,
                                     std::string sourcePath) {
  MediaMetadataFields f;
  f.fileName = std::move(fileName);
  f.mime = std::move(mime);
  // The kind is set outright, since mediaKindOf does not give file for any MIME type.
  f.kind = MediaKind::file;
  f.sizeBytes = sizeBytes;
  f.contentHash = std::move(contentHash);
  f.captureMs = captureMs;
  // Marks captureMs as a file time, so the caller should pass the modification time there.
  f.captureSource = CaptureSource::fileMtime;
  f.sourceDeviceId = std::move(sourceDeviceId);
  f.sourcePath = std::move(sourcePath);
  return MediaMetadata(std::move(f));
}

// A short form that leaves out the file name, the path and the coordinates.
std::string MediaMetadata::toString() const {
  return "MediaMetadata(kind: " + std::string(mediaKindName(f_.kind)) + ", mime: " + f_.mime + ", " +
         std::to_string(f_.width) + "x" + std::to_string(f_.height) +
         ", captureMs: " + std::to_string(f_.captureMs) +
         ", source: " + std::string(captureSourceName(f_.captureSource)) + ")";
}

}  // namespace ombrel::media
