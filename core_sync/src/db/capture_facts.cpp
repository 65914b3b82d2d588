/*
 * Reads capture and chat details from JSON files beside a staged file, and gathers what is known
 * of a camera's files from a kv record, library settings and the files table. The sidecar readers
 * share one size-limited JSON loader and give nothing once a required field fails its check.
 * loadCameraKnown runs the three camera lookups in turn, with no transaction around them here.
 * Camera files are identified by the text from CameraFile::key(), so that format ties the results
 * together.
 */
#include "core_sync/src/db/capture_facts.h"

#include <fstream>
#include <sstream>

#include "core_base/src/utf16.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/tables/library_settings_g.h"

namespace ombrel::sync::db {
namespace {

// importTime is left out because parseCaptureSource falls back to it anyway. A new enumerator has
// to be added here as well as to the switch in captureSourceName, or its name would parse as
// importTime.
constexpr CaptureSource kParsed[] = {
    CaptureSource::manual,  CaptureSource::exif,      CaptureSource::video,     CaptureSource::filename,
    CaptureSource::sidecar, CaptureSource::fileMtime, CaptureSource::estimated, CaptureSource::message};
constexpr int64_t kEarliestMessageMs = 631152000000;
constexpr int64_t kDayMs = 86400000;
// Sidecars are small; a larger file is not one of ours.
constexpr std::streamsize kMaxSidecarBytes = 1 << 20;

std::optional<Json> readJsonObject(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than the limit is requested, so the read itself shows whether the file is too
  // large: 1048576 bytes pass, while a count of 1048577 is refused. A shorter file ends the read
  // early, which is why gcount decides and not the stream state.
  std::string text(static_cast<size_t>(kMaxSidecarBytes) + 1, '\0');
  in.read(text.data(), kMaxSidecarBytes + 1);
  if (in.gcount() > kMaxSidecarBytes) return std::nullopt;
  text.resize(static_cast<size_t>(in.gcount()));
  if (!isValidUtf8(text)) return std::nullopt;
  auto parsed = parseJson(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

// Key presence is tested first because the const lookup needs an existing key. A true result also
// means intOrNull has a value, so callers dereference it without another check.
bool isInteger(const Json& object, const char* key) {
  return object.contains(key) && object[key].is_number_integer() && intOrNull(object[key]).has_value();
}

}  // namespace

CaptureSource parseCaptureSource(const std::optional<std::string>& name) {
  if (!name) return CaptureSource::importTime;
  for (CaptureSource source : kParsed)
    if (*name == captureSourceName(source)) return source;
  return CaptureSource::importTime;
}

const char* captureSourceName(CaptureSource source) {
  switch (source) {
    case CaptureSource::manual:
      return "manual";
    case CaptureSource::exif:
      return "exif";
    case CaptureSource::video:
      return "video";
    case CaptureSource::filename:
      return "filename";
    case CaptureSource::sidecar:
      return "sidecar";
    case CaptureSource::fileMtime:
      return "fileMtime";
    case CaptureSource::importTime:
      return "importTime";
    case CaptureSource::estimated:
      return "estimated";
    case CaptureSource::message:
      return "message";
  }
  // Reached only by a value outside the enum, since each enumerator returns above.
  return "importTime";
}

PairFacts PairFacts::fromRow(const FileRow& row) {
  PairFacts facts{row.kind(), row.captureMs(), std::nullopt, row.durationMs()};
  if (row.metaJson()) {
    auto meta = parseJson(*row.metaJson());
    // The source stays as raw text and is not parsed, so two rows with different unknown names
    // still compare as different. Metadata that is missing or is not an object leaves it unset.
    if (meta && meta->is_object()) facts.captureSource = jsonText(*meta, "captureSource");
  }
  return facts;
}

std::optional<StagedCapture> readStagedCapture(const std::filesystem::path& stagedFile, Clock& clock) {
  // The sidecar has a fixed name in the parent directory, so staged files that share a directory
  // would also share its facts.
  auto object = readJsonObject(stagedFile.parent_path() / ".capture");
  if (!object) return std::nullopt;
  const Json& json = *object;
  // The version must be the integer 1; a JSON 1.0 is a floating-point number and is refused.
  if (!isInteger(json, "v") || json["v"].get<int64_t>() != 1 || !isInteger(json, "ms")) return std::nullopt;
  StagedCapture capture;
  capture.ms = *intOrNull(json["ms"]);
  if (json.contains("source")) {
    // A missing source keeps importTime and an unknown string becomes importTime, but a source of
    // another type rejects the whole sidecar.
    if (!json["source"].is_string()) return std::nullopt;
    capture.source = parseCaptureSource(json["source"].get<std::string>());
  }
  if (capture.source == CaptureSource::message) {
    int64_t now = clock.nowMs();
    // Only message times are range-checked. With now at 1700000000000, times up to 1700086400000
    // pass and one millisecond more is refused. The INT64_MAX test runs first so that now + kDayMs
    // cannot overflow; for a clock that close to the maximum the upper bound is skipped.
    if (capture.ms < kEarliestMessageMs || (now <= INT64_MAX - kDayMs && capture.ms > now + kDayMs))
      return std::nullopt;
  }
  if (isInteger(json, "tz")) capture.tz = intOrNull(json["tz"]);
  return capture;
}

std::optional<StagedChat> readStagedChat(const std::filesystem::path& stagedFile) {
  auto object = readJsonObject(stagedFile.parent_path() / ".chat");
  if (!object) return std::nullopt;
  const Json& json = *object;
  if (!isInteger(json, "v") || json["v"].get<int64_t>() != 1) return std::nullopt;
  auto app = jsonText(json, "app");
  auto chat = jsonText(json, "chat");
  // These three are required, while a missing sender or caption just stays unset. Forwarded is
  // true only for a JSON true, not for 1 or "true".
  if (!app || !chat || !isInteger(json, "sentMs")) return std::nullopt;
  StagedChat staged;
  staged.app = *app;
  staged.chat = *chat;
  staged.sentMs = *intOrNull(json["sentMs"]);
  staged.from = jsonText(json, "from");
  staged.caption = jsonText(json, "caption");
  staged.forwarded =
      json.contains("forwarded") && json["forwarded"].is_boolean() && json["forwarded"].get<bool>();
  return staged;
}

std::optional<std::string> clipRunes(const std::optional<std::string>& text, size_t max) {
  if (!text) return std::nullopt;
  // A text never has more code points than UTF-16 units, so a text within max units needs no cut.
  if (utf16Length(*text) <= max) return text;
  std::u16string units = toUtf16(*text);
  size_t end = 0;
  for (size_t points = 0; end < units.size() && points < max; ++points) {
    // A surrogate pair moves end by two units but counts as one point, so a cut cannot split it; a
    // lone surrogate counts as one. With max 3, three emoji of two units each get past the length
    // test above, yet come back whole with end at 6.
    bool pair = units[end] >= 0xD800 && units[end] <= 0xDBFF && end + 1 < units.size() &&
                units[end + 1] >= 0xDC00 && units[end + 1] <= 0xDFFF;
    end += pair ? 2 : 1;
  }
  return fromUtf16(std::u16string_view(units).substr(0, end));
}

std::string takenKey(const std::string& cameraId) {
  return "camera." + cameraId + ".taken";
}

std::map<std::string, TakenFile> loadCameraTaken(LibraryDb& db, const std::string& cameraId) {
  std::map<std::string, TakenFile> taken;
  auto value = getKv(db, takenKey(cameraId));
  if (!value) return taken;
  auto json = parseJson(*value);
  if (!json || !json->is_object() || !json->contains("files") || !(*json)["files"].is_object()) return taken;
  for (const auto& [name, entry] : (*json)["files"].items()) {
    // One bad entry discards the entries already read as well, so the caller gets the full record
    // or an empty one. The "e" flag is optional and reads as false unless it is a JSON true.
    if (!entry.is_object() || !entry.contains("h") || !entry["h"].is_string() || !isInteger(entry, "t"))
      return {};
    taken[name] = TakenFile{entry["h"].get<std::string>(), *intOrNull(entry["t"]),
                            entry.contains("e") && entry["e"].is_boolean() && entry["e"].get<bool>()};
  }
  return taken;
}

// Folder "DCIM", name "A.JPG", size 2048 and stamp "s1" give "DCIM/A.JPG|2048|s1". Letter case is
// kept here, although library names are matched without it.
std::string CameraFile::key() const {
  return folder + "/" + name + "|" + std::to_string(size) + "|" + stamp;
}

std::string asciiLower(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::set<std::string> cameraFilesInLibrary(LibraryDb& db, const std::vector<CameraFile>& files,
                                           const SameCaptureTime& sameCaptureTime) {
  // Files with the same folded name in different folders share a group, so each name is queried
  // once. The pointers refer into files, which must stay unchanged during the call.
  std::map<std::string, std::vector<const CameraFile*>> byName;
  for (const auto& file : files)
    byName[asciiLower(file.name)].push_back(&file);
  std::vector<std::string> names;
  for (const auto& [name, group] : byName)
    names.push_back(name);
  // Rows are collected first and compared after the database call ends, so the sameCaptureTime
  // callback does not run inside it.
  std::vector<FileRow> rows;
  db.call([&](DbContext& context) {
    for (const auto& chunk : chunksOf(names)) {
      std::vector<DbValue> args(chunk.begin(), chunk.end());
      for (const auto& row :
           context.select("SELECT * FROM files WHERE deleted_hlc IS NULL AND LOWER(file_name) IN (" +
                              placeholders(chunk.size()) + ")",
                          args))
        rows.push_back(db.files().map(row));
    }
  });
  std::set<std::string> keys;
  for (const auto& row : rows) {
    if (!row.fileName()) continue;
    auto group = byName.find(asciiLower(*row.fileName()));
    if (group == byName.end()) continue;
    // One library row can match several camera files, and each match adds its own key.
    for (const CameraFile* file : group->second)
      if (row.sizeBytes() == file->size && sameCaptureTime(row, *file)) keys.insert(file->key());
  }
  return keys;
}

std::set<std::string> syncedTakenKeys(LibraryDb& db, const OpenTakenRecord& openRecord,
                                      const std::optional<std::string>& serialHash) {
  std::set<std::string> keys;
  if (!serialHash) return keys;
  // Escaping keeps % and _ in the hash literal, and the slash after it stops hash "ab" from
  // matching records of "abc".
  std::string pattern = "camera.taken/" + escapeLike(*serialHash) + "/%";
  auto rows = db.call([&](DbContext& context) {
    return context.select("SELECT * FROM library_settings WHERE key LIKE ? ESCAPE '\\'", {DbValue(pattern)});
  });
  for (const auto& row : rows) {
    auto setting = db.librarySettingRows().map(row);
    std::optional<std::vector<std::string>> opened;
    try {
      opened = openRecord(setting.key(), setting.value());
    } catch (const std::exception&) {
      // A record that does not open adds nothing.
    }
    if (opened) keys.insert(opened->begin(), opened->end());
  }
  return keys;
}

CameraKnown loadCameraKnown(LibraryDb& db, const std::string& cameraId,
                            const std::optional<std::string>& serialHash,
                            const std::vector<CameraFile>& files, const OpenTakenRecord& openRecord,
                            const SameCaptureTime& sameCaptureTime) {
  CameraKnown known;
  known.taken = loadCameraTaken(db, cameraId);
  known.synced = syncedTakenKeys(db, openRecord, serialHash);
  known.inLibrary = cameraFilesInLibrary(db, files, sameCaptureTime);
  return known;
}

}  // namespace ombrel::sync::db
