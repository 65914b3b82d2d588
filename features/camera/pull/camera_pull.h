#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_base/src/cancel_token.h"
#include "core_base/src/clock.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/sync_crypto.h"
#include "features/camera/config/camera_config.h"
#include "features/camera/link/camera_link.h"
#include "features/camera/sessions/camera_session.h"

namespace ombrel::camera {

enum class CameraStep {
  idle,
  waking,
  joining,
  waitingForJoin,
  looking,
  removing,
  getting,
  leaving,
  adding,
  done,
  failed
};

bool isSettled(CameraStep step);

struct CameraPullState {
  std::optional<std::string> cameraId;
  CameraStep step = CameraStep::idle;
  int64_t done = 0;
  int64_t total = 0;
  int64_t bytes = 0;
  int64_t added = 0;
  int64_t removed = 0;
  int64_t problems = 0;
  std::optional<std::string> message;
  std::optional<std::string> albumId;
  bool backOnOwnNetwork = true;
  bool stopping = false;
  bool notJoined = false;
  bool operator==(const CameraPullState&) const = default;
};

// A result toast: its text, whether it is an error, and the album or camera that "Open" shows (none: no
// action).
struct CameraToast {
  std::string message;
  bool error = false;
  std::optional<std::string> openAlbumId;
  std::optional<std::string> openCameraId;
  bool operator==(const CameraToast&) const = default;
};

// What a pull needs of the rest of the app. The composition root joins these to the session, the upload
// hold, the import controller, the camera store and the library; each is called on the pull's thread.
class CameraPullServices {
 public:
  virtual ~CameraPullServices() = default;
  virtual bool unlocked() = 0;
  virtual sync::db::LibraryDb& db() = 0;
  virtual const sync::SyncCrypto& crypto() = 0;
  virtual std::string deviceId() = 0;
  virtual std::filesystem::path cacheFolder() = 0;
  virtual std::vector<int> ptpIpGuid() = 0;
  // The upload hold "Waiting: this device is on a camera's Wi-Fi" (kCameraWifiHold), added while this device
  // is away on a camera's network.
  virtual void addCameraWifiHold() = 0;
  virtual void removeCameraWifiHold() = 0;
  // The content hashes of the camera's taken files that the library holds safely.
  virtual std::set<std::string> heldHashes(const CameraConfig& config) = 0;
  virtual void saveCamera(const CameraConfig& config) = 0;
  // The camera's own album (one per camera, named after it), made when missing.
  virtual std::string cameraAlbum(const CameraConfig& config) = 0;
  // Stages copies of the files and queues them for upload into the album; the number queued.
  virtual int importContribution(const std::vector<std::string>& paths, const std::string& albumId,
                                 const std::string& kind, const std::string& name) = 0;
  // The status line under the key "camera"; none clears it.
  virtual void setActivity(const std::optional<std::string>& text) = 0;
  virtual void drainUploads() = 0;
  virtual void setLibrarySetting(const std::string& key, const std::string& value) = 0;
  // Whether the router shows this camera's screen or the album the pull filled.
  virtual bool showsCameraOrAlbum(const CameraConfig& config, const std::optional<std::string>& albumId) = 0;
  virtual void toast(const CameraToast& toast) = 0;
};

using CameraSessionMaker = std::function<std::unique_ptr<CameraSession>(
    const CameraConfig& config, CameraLink& link, CameraMatches matches, std::vector<int> guid)>;

// Runs one pull at a time, for any camera: joins the camera's network (or finds it at its address), checks
// it is the expected camera, copies what is new oldest first while the copies go to the import in small
// hand-overs, deletes on the card only what the library holds safely, and always leaves the network again.
class CameraPull {
 public:
  CameraPull(CameraPullServices& services, CameraChannel& channel, CameraSessionMaker makeSession,
             Clock& clock = SystemClock::instance());

  // Runs the pull to its end on the calling thread; nothing when a pull is under way.
  void pull(CameraConfig config);
  // Asks the running pull to stop; it notices between files and within a second while waiting.
  void cancel();

  CameraPullState state() const;
  // Called with every new state, on the thread that changed it.
  std::function<void(const CameraPullState&)> onState;

 private:
  struct Run;
  void setState(const std::function<void(CameraPullState&)>& change);
  void fail(const std::string& message);
  void throwIfStopped(const Run& run) const;
  CameraConfig refreshIdentity(Run& run, CameraConfig config);
  int64_t removeSafely(Run& run);
  CameraConfig queueFiles(Run& run, CameraConfig config);
  void showActivity(const Run& run, bool clear);
  void toastDone(const CameraConfig& config);
  void toastFailed(const CameraConfig& config);

  CameraPullServices& services_;
  CameraChannel& channel_;
  CameraSessionMaker makeSession_;
  Clock& clock_;
  mutable std::mutex mutex_;
  CameraPullState state_;
  std::optional<CancelToken> stop_;
};

// Whether the location shown is this camera's screen, or the album the pull filled when one is given. The
// camera's settings screen does not count.
bool showsCameraOrAlbum(const std::optional<std::string>& location, const std::string& cameraId,
                        const std::optional<std::string>& albumId);

// Builds the session of a camera's kind at its production addresses, with `gateway` for PTP/IP cameras.
CameraSessionMaker standardSessions(CameraAddresses addresses);

}  // namespace ombrel::camera
