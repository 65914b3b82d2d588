#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/capture_facts.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/sync_crypto.h"
#include "features/camera/sessions/camera_session.h"

// What decides that a camera file is new and that deleting it from the card is safe: this device's taken
// record, the keys that the library's devices published for the camera, and the library's own files.
namespace ombrel::camera {

using sync::db::TakenFile;

// "<folder>/<name>|<size>|<stamp>": the same for the same file in every listing.
std::string cameraFileKey(const CameraFile& file);

// Whether a library file's capture time and a camera file's time are at most 10 s apart: by wall clock
// where the library file knows its zone offset, else the camera's local time against the instant.
bool captureMatches(std::optional<int64_t> captureMs, std::optional<int64_t> tzOffsetMin,
                    const std::optional<media::LocalDateTime>& takenAt);

// This device's record of what it took from one camera (the local kv table; not synchronised).
class CameraTaken {
 public:
  static CameraTaken load(sync::db::LibraryDb& db, std::string cameraId);
  void save();
  bool has(const std::string& key) const { return files.count(key) > 0; }
  void keepOnly(const std::set<std::string>& keys);

  std::map<std::string, TakenFile> files;

 private:
  CameraTaken(sync::db::LibraryDb& db, std::string cameraId) : db_(&db), cameraId_(std::move(cameraId)) {}
  sync::db::LibraryDb* db_;
  std::string cameraId_;
};

struct CameraKnown {
  CameraTaken taken;
  std::set<std::string> published;
  std::set<std::string> inLibrary;
  bool isKnown(const CameraFile& file) const;
};

// The library setting under which a device publishes the keys it counts as known for a camera.
std::string publishedKey(const std::string& serialHash, const std::string& deviceId);

CameraKnown loadCameraKnown(const std::optional<std::string>& serialHash, const std::string& cameraId,
                            const sync::SyncCrypto& crypto, sync::db::LibraryDb& db,
                            const std::vector<CameraFile>& files);

// The keys of one published value; none when it is empty, sealed for another key or library, or damaged.
std::optional<std::vector<std::string>> readPublished(const sync::SyncCrypto& crypto, const std::string& key,
                                                      const std::string& value);
// The value that publishes `keys` (sorted by the caller) under `key`.
std::string sealPublished(const sync::SyncCrypto& crypto, const std::string& key,
                          const std::vector<std::string>& keys);

// Writes this device's known keys for the camera as a library setting, only when they changed; `write` is
// the op writer's setLibrarySetting. Nothing without a serial hash.
void publishTaken(const CameraKnown& known, const sync::SyncCrypto& crypto, sync::db::LibraryDb& db,
                  const std::string& deviceId, const std::vector<CameraFile>& files,
                  const std::optional<std::string>& serialHash,
                  const std::function<void(const std::string& key, const std::string& value)>& write);

// The content hashes of the camera's taken files that the library holds safely: a live file whose
// operations have all gone out and whose original is in `store` at its size. Any doubt leaves a hash out;
// an unexpected failure answers the empty set.
std::set<std::string> heldHashes(const std::string& cameraId, sync::db::LibraryDb& db,
                                 storage::ObjectStore& store);

}  // namespace ombrel::camera
