/*
 * Builds one metadata record from a local file and what the caller already knows about it. The
 * MIME type decides the media kind, and the kind decides which reader runs: EXIF for images and
 * raw files, a container reader for videos. The readers share one cached source, and their results
 * are merged into a field set that becomes the record. A file that cannot be opened still gives a
 * record, filled from the input and the clock.
 */
#include "core_media/src/metadata_extractor.h"

#include <system_error>

#include "core_media/src/avi_reader.h"
#include "core_media/src/motion_photo.h"
#include "core_media/src/mp4_reader.h"
#include "core_media/src/text_util.h"

namespace ombrel::media {

namespace {

// Decodes UTF-8 into code points; malformed bytes were already replaced by the readers.
std::u32string codePoints(std::string_view s) {
  // A lead byte gives the length and the first bits, and each following byte adds six. C3 A9 has
  // C3 >> 5 == 6, so two bytes: 3 << 6 | 0x29 is 0xE9.
  std::u32string out;
  std::string clean = sanitizeUtf8(s);
  for (size_t i = 0; i < clean.size();) {
    uint8_t c = static_cast<uint8_t>(clean[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len && i + k < clean.size(); ++k)
      cp = cp << 6 | (clean[i + k] & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

std::string toUtf8(const std::u32string& cps) {
  std::string out;
  for (char32_t c : cps) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

template <typename T>
std::optional<T> firstOf(const std::optional<T>& a, const std::optional<T>& b) {
  // Presence decides, not the value: a latitude of 0 in a still wins over b.
  return a ? a : b;
}

}  // namespace

std::optional<std::string> cleanCameraText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::u32string kept;
  for (char32_t c : codePoints(trimText(*text))) {
    // Skipped before the count is tested, so control characters do not use up the 100 places.
    if (c < 32 || (c >= 127 && c <= 159)) continue;
    // Counting code points instead of bytes means the cut cannot split a multi-byte character.
    if (kept.size() == 100) break;
    kept.push_back(c);
  }
  // Dropping control characters or cutting at 100 can leave a blank at the end, hence the second
  // trim.
  std::string out = trimText(toUtf8(kept));
  if (out.empty()) return std::nullopt;
  return out;
}

int64_t sameDayTime(const FilenameDateResult& date, std::optional<int64_t> mtimeMs) {
  // A modification time adds the time of day that the name lacks. For a name dated 4 May, an mtime
  // of 4 May 14:30 is returned as it is, while one of 5 May gives date.epochMs. Zero and negative
  // times count as unknown.
  if (mtimeMs && *mtimeMs > 0) {
    LocalDateTime m = localFieldsOf(*mtimeMs);
    if (m.year == date.dateTime.year && m.month == date.dateTime.month && m.day == date.dateTime.day)
      return *mtimeMs;
  }
  return date.epochMs;
}

MediaMetadata MetadataExtractor::extractFile(const ExtractInput& in) const {
  MediaMetadataFields f;
  // One open and one read of the headers serve every reader.
  std::optional<FileSource> file = FileSource::open(in.path);
  // Declared after file, so it is destroyed before the source it was built from.
  std::optional<CachedSource> cached;
  if (file) cached.emplace(*file);
  f.sizeBytes = file ? static_cast<int64_t>(file->length()) : 0;

  std::string mime;
  std::string pathText = in.path.string();
  if (cached) {
    Bytes head;
    bool readable = true;
    // A failed read only costs the content check; the type is then judged by the path alone.
    try {
      head = cached->read(0, 32);
    } catch (const ReadFailure&) {
      readable = false;
    }
    mime = mimeTypeFor(readable ? std::optional<ByteView>(head) : std::nullopt, std::string_view(pathText));
  } else {
    mime = sniffMediaKind(in.path);
  }
  // Only the generic type is replaced: by the source's hint if there is one, else by the file
  // name, which can differ from the path.
  if (mime == "application/octet-stream") {
    std::string hint = in.mimeHint ? asciiLower(trimText(*in.mimeHint)) : "";
    mime = hint.empty() ? mimeTypeFor(std::nullopt, std::string_view(in.fileName)) : hint;
  }
  MediaKind kind = mediaKindOf(mime);

  // The kind sets at most one of exif and container, and neither for other kinds, whose optional
  // fields then stay absent.
  std::optional<ExifInfo> exif;
  std::optional<Mp4Info> container;
  std::optional<MotionPhoto> motion;
  if (kind == MediaKind::image || kind == MediaKind::raw) {
    exif = cached ? ExifReader::read(*cached) : ExifReader::infoFromTags({}, std::nullopt, std::nullopt);
    if (kind == MediaKind::image && cached) motion = MotionPhotoReader::read(*cached);
  } else if (kind == MediaKind::video) {
    if (!cached) {
      container = Mp4Info();
    } else if (mime == "video/x-msvideo") {
      container = AviReader::read(*cached);
    } else {
      container = Mp4Reader::read(*cached);
    }
  }

  // The first source with a time wins: EXIF, container, file name, modification time, clock. Only
  // the first two can supply a zone offset.
  if (exif && exif->captureMs) {
    f.captureMs = *exif->captureMs;
    f.tzOffsetMin = exif->tzOffsetMin;
    f.captureSource = CaptureSource::exif;
  } else if (container && container->creationMs) {
    f.captureMs = *container->creationMs;
    f.tzOffsetMin = container->tzOffsetMin;
    f.captureSource = CaptureSource::video;
  } else if (auto named = FilenameDate::parse(in.fileName, clock_)) {
    f.captureMs = named->hasTime ? named->epochMs : sameDayTime(*named, in.mtimeMs);
    f.captureSource = CaptureSource::filename;
  } else if (in.mtimeMs && *in.mtimeMs >= 1) {
    f.captureMs = *in.mtimeMs;
    f.captureSource = CaptureSource::fileMtime;
  } else {
    f.captureMs = clock_.nowMs();
    f.captureSource = CaptureSource::importTime;
  }

  if (exif) {
    // Zero stands for an unknown size.
    f.width = exif->displayWidth().value_or(0);
    f.height = exif->displayHeight().value_or(0);
  }
  if (container) {
    if (f.width == 0 && container->width) f.width = *container->width;
    if (f.height == 0 && container->height) f.height = *container->height;
  }
  if (container) f.durationMs = container->durationMs;

  std::optional<double> none;
  f.lat = firstOf(exif ? exif->lat : none, container ? container->lat : none);
  f.lon = firstOf(exif ? exif->lon : none, container ? container->lon : none);
  f.alt = firstOf(exif ? exif->alt : none, container ? container->alt : none);
  std::optional<std::string> noText;
  f.cameraMake = cleanCameraText(exif ? exif->make : noText);
  if (!f.cameraMake) f.cameraMake = cleanCameraText(container ? container->make : noText);
  f.cameraModel = cleanCameraText(exif ? exif->model : noText);
  if (!f.cameraModel) f.cameraModel = cleanCameraText(container ? container->model : noText);
  if (exif) {
    f.lensModel = cleanCameraText(exif->lens);
    f.fNumber = exif->fNumber;
    f.exposureSeconds = exif->exposureSeconds;
    f.iso = exif->iso;
    f.focalMm = exif->focalMm;
    f.orientation = exif->orientation.value_or(1);
  }

  f.fileName = in.fileName;
  f.mime = mime;
  f.kind = kind;
  f.contentHash = in.contentHash;
  f.sourceDeviceId = in.sourceDeviceId;
  f.sourcePath = in.sourcePath;
  // The key exists only when an embedded video was found.
  if (motion) f.ext["motionPhoto"] = motion->toJson();
  return MediaMetadata(std::move(f));
}

}  // namespace ombrel::media
