#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core_sync/src/db/library_db_fwd.h"
#include "features/camera/cable/card_files.h"
#include "features/camera/cable/card_records.h"
#include "features/camera/cable/card_volume.h"
#include "features/camera/config/camera_config.h"
#include "features/folder_import/control/sourced_import.h"
#include "features/folder_import/scan/folder_access.h"

// The import of what is new on a memory card: one card at a time, its files filed into the album of the
// camera that took them (or of the card), the card itself never changed.
namespace ombrel::camera {

enum class CardStep { idle, looking, copying, done, failed };

struct CardImportState {
  std::optional<std::string> cardUuid;
  CardStep step = CardStep::idle;
  int64_t done = 0;
  int64_t total = 0;
  int64_t added = 0;
  std::optional<std::string> message;

  static CardImportState idle() { return {}; }
  bool busy() const { return step == CardStep::looking || step == CardStep::copying; }
  CardImportState copyWith(std::optional<CardStep> newStep = std::nullopt,
                           std::optional<int64_t> newDone = std::nullopt,
                           std::optional<int64_t> newTotal = std::nullopt,
                           std::optional<int64_t> newAdded = std::nullopt,
                           std::optional<std::string> newMessage = std::nullopt) const;
  bool operator==(const CardImportState&) const = default;
};

struct CardToast {
  std::string text;
  bool error = false;
  // "Open": the album the run filled.
  std::optional<std::string> openAlbumId;
  // "Import": a card that just came in.
  std::optional<CardVolume> importVolume;
  bool operator==(const CardToast&) const = default;
};

// Asked before a large copy with the count and bytes of the new files; true copies.
using CardCopyConfirm = std::function<QCoro::Task<bool>(int64_t count, int64_t bytes)>;

inline constexpr int64_t kCardConfirmFiles = 200;
inline constexpr int64_t kCardConfirmBytes = 1'073'741'824;
inline constexpr size_t kCardModelFiles = 20;

// What a run calls; the app binds them to the records, the host's cards channel, the index, the import
// controller, the cameras and the toasts. Every function is called on the UI thread.
struct CardImportServices {
  std::function<QCoro::Task<CardRecords>()> records;
  std::function<QCoro::Task<>(std::string uuid, std::string name,
                              std::function<CardRecord(const CardRecord&)>)>
      updateRecord;
  // The folder the owner allowed, or none when the panel was dismissed.
  std::function<QCoro::Task<std::optional<std::string>>(std::string dcim, std::string name)> grant;
  folder_import::FolderAccess* access = nullptr;
  // Whether this process can read the card's DCIM folder without asking.
  std::function<bool(const std::string& dcim)> readable;
  // The open library's index; a run without one fails.
  std::function<sync::db::LibraryDb*()> database;
  std::function<std::string()> supportFolder;
  // None when the free space cannot be learnt.
  std::function<QCoro::Task<std::optional<int64_t>>(std::string path)> freeBytes;
  // The camera model of one photo's metadata; none when it has none or cannot be read in time.
  std::function<QCoro::Task<std::optional<std::string>>(std::string path)> readModel;
  std::function<QCoro::Task<std::vector<CameraConfig>>()> cameras;
  std::function<QCoro::Task<>(CameraConfig)> saveCamera;
  std::function<QCoro::Task<folder_import::SourcedImport>(folder_import::SourcedRequest)> importSourced;
  std::function<void(const std::optional<std::string>&)> setActivity;
  std::function<void(CardToast)> toast;
  std::function<bool()> unlocked;
  std::function<int64_t()> nowMs;
};

// True when the folder can be listed and its files read.
bool canReadFolder(const std::string& path);

// Where a run files its photos.
struct CardSource {
  std::optional<CameraConfig> camera;
  std::string name;
  std::string sourceKey;
};
CardSource cardSource(const std::string& scopeId, const std::string& volumeName,
                      const std::optional<std::string>& model, const std::vector<CameraConfig>& cameras);

// The end-of-run toast text: what came in, or that nothing was new, and what could not be read.
std::string cardFinishText(const std::string& name, int64_t added, int64_t missed);

class CardImportController : public QObject {
  Q_OBJECT

 public:
  explicit CardImportController(CardImportServices services, QObject* parent = nullptr);

  const CardImportState& state() const { return state_; }
  // Replaces how toasts are shown (the app's toast needs the controller for its "Import" action).
  void setToast(std::function<void(CardToast)> toast) { services_.toast = std::move(toast); }

  // One run; a call while a run is busy returns at once. Never throws: failures end as `failed` and a
  // toast.
  QCoro::Task<> importCard(CardVolume volume, CardCopyConfirm confirm);
  // The mounted cards now: a finished run's card that is gone returns the state to idle.
  void volumesNow(const std::vector<std::string>& uuids);
  // A card just came in: offers its import while the library is open and no run is busy.
  void announceCard(const CardVolume& volume);

 Q_SIGNALS:
  void stateChanged();

 private:
  void publish(CardImportState state);
  QCoro::Task<bool> ensureAccess(const CardVolume& volume, const std::string& scopeId);
  QCoro::Task<std::optional<std::string>> modelFromCard(const std::vector<CardFile>& files);
  QCoro::Task<> finish(const CardVolume& volume, int64_t added, int64_t missed,
                       std::optional<std::string> albumId);
  void fail(const std::string& message);

  CardImportServices services_;
  CardImportState state_;
};

}  // namespace ombrel::camera
