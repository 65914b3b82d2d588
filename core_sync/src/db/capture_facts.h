#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_base/src/clock.h"
#include "core_sync/src/db/library_db_fwd.h"

// Capture facts of stored rows and staged files, and the matching of a camera's files against the library.
namespace ombrel::sync::db {

enum class CaptureSource {
  manual,
  exif,
  video,
  filename,
  sidecar,
  fileMtime,
  importTime,
  estimated,
  message
};

// Exact, case-sensitive member names; anything else (and none) is importTime.
CaptureSource parseCaptureSource(const std::optional<std::string>& name);
const char* captureSourceName(CaptureSource source);

struct PairFacts {
  std::optional<std::string> kind;
  std::optional<int64_t> captureMs;
  std::optional<std::string> captureSource;
  std::optional<int64_t> durationMs;
  bool operator==(const PairFacts&) const = default;
  static PairFacts fromRow(const FileRow& row);
};

struct StagedCapture {
  int64_t ms = 0;
  std::optional<int64_t> tz;
  CaptureSource source = CaptureSource::importTime;
  bool operator==(const StagedCapture&) const = default;
};

struct StagedChat {
  std::string app;
  std::string chat;
  int64_t sentMs = 0;
  std::optional<std::string> from;
  std::optional<std::string> caption;
  bool forwarded = false;
  bool operator==(const StagedChat&) const = default;
};

// The sidecars beside a staged file; anything malformed reads as none.
std::optional<StagedCapture> readStagedCapture(const std::filesystem::path& stagedFile, Clock& clock);
std::optional<StagedChat> readStagedChat(const std::filesystem::path& stagedFile);

// The text unchanged when it has at most `max` UTF-16 units, else its first `max` code points.
std::optional<std::string> clipRunes(const std::optional<std::string>& text, size_t max);

struct TakenFile {
  std::string h;
  int64_t t = 0;
  bool e = false;
  bool operator==(const TakenFile&) const = default;
};
std::string takenKey(const std::string& cameraId);
// This device's record of the files already taken from a camera; a malformed record reads as empty.
std::map<std::string, TakenFile> loadCameraTaken(LibraryDb& db, const std::string& cameraId);

struct CameraFile {
  std::string folder;
  std::string name;
  int64_t size = 0;
  std::string stamp;
  std::string key() const;
};
// Lower case of ASCII letters only, as SQLite's LOWER() folds them.
std::string asciiLower(const std::string& text);
using SameCaptureTime = std::function<bool(const FileRow&, const CameraFile&)>;
// Keys of the camera files that match a live library file by name (ASCII case folded), size and capture time.
std::set<std::string> cameraFilesInLibrary(LibraryDb& db, const std::vector<CameraFile>& files,
                                           const SameCaptureTime& sameCaptureTime);

// Opens one library setting of a camera's taken-files record (its key and value) into the key texts it
// lists; none when the value is empty or does not open (another key, damaged or foreign data). The camera
// import binds it to the sync crypto of the open library.
using OpenTakenRecord = std::function<std::optional<std::vector<std::string>>(const std::string& settingKey,
                                                                              const std::string& value)>;
// Keys of taken files that devices recorded for the camera with this serial hash; none without a hash.
std::set<std::string> syncedTakenKeys(LibraryDb& db, const OpenTakenRecord& openRecord,
                                      const std::optional<std::string>& serialHash);

// What the library already knows of one camera's files.
struct CameraKnown {
  std::map<std::string, TakenFile> taken;  // this device's record (kv takenKey(camera id))
  std::set<std::string> synced;            // keys of files other devices took from the same camera
  std::set<std::string> inLibrary;         // keys of the listed files that match a live library file
};
CameraKnown loadCameraKnown(LibraryDb& db, const std::string& cameraId,
                            const std::optional<std::string>& serialHash,
                            const std::vector<CameraFile>& files, const OpenTakenRecord& openRecord,
                            const SameCaptureTime& sameCaptureTime);

}  // namespace ombrel::sync::db
