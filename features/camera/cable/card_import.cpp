/*
 * Runs one import from a memory card as a coroutine and publishes its progress as a state that
 * others watch. A run opens access to the DCIM folder, lists it on a worker, and compares the
 * files with the card's known list. New files pass a space check and, for a large copy, a
 * question, and go to the folder importer under one album key. Files reported as staged are then
 * added to the known list, and the card's record and a toast close the run. The step in the state
 * doubles as the lock against a second run.
 */
#include "features/camera/cable/card_import.h"

#include <unistd.h>

#include <QLocale>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/ui/size_format.h"
#include "core_base/src/base64.h"
#include "core_base/src/text_trim.h"
#include "core_storage/src/common/store_errors.h"
#include "features/folder_import/scan/folder_scanner.h"

namespace ombrel::camera {

namespace {

const ScopedLog kCardLog("camera.card");

// Reduces an exception to a fixed type name, so the log lines built with it carry none of its
// message text.
std::string errorType(const std::exception& error) {
  if (dynamic_cast<const std::filesystem::filesystem_error*>(&error) ||
      dynamic_cast<const std::system_error*>(&error))
    return "FileSystemException";
  if (dynamic_cast<const folder_import::UnresolvableBookmark*>(&error)) return "UnresolvableBookmark";
  return "Exception";
}

std::string groupedCount(int64_t count) {
  return QLocale().toString(static_cast<qlonglong>(count)).toStdString();
}

std::string lowerAscii(std::string text) {
  // The cast matters: std::tolower is undefined for a negative char, which bytes above 127 are
  // where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool isModelPhoto(const std::string& path) {
  const auto dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a folder: "/a/100.x/IMG" has no extension,
  // while "/a/IMG.JPG" gives ".jpg".
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  static const std::set<std::string> kPhotos = {".jpg", ".jpeg", ".heic", ".heif", ".hif"};
  return kPhotos.count(lowerAscii(path.substr(dot))) > 0;
}

// What the walk of a card gives the run.
struct CardLook {
  std::vector<CardFile> files;
  CardKnown known;
  // Copies of the files that the known list does not match, in the path order of `files`.
  std::vector<CardFile> fresh;
};

}  // namespace

// An empty argument keeps the present value, so this cannot clear a message; only a new state,
// such as idle(), does that.
CardImportState CardImportState::copyWith(std::optional<CardStep> newStep, std::optional<int64_t> newDone,
                                          std::optional<int64_t> newTotal, std::optional<int64_t> newAdded,
                                          std::optional<std::string> newMessage) const {
  CardImportState next = *this;
  if (newStep) next.step = *newStep;
  if (newDone) next.done = *newDone;
  if (newTotal) next.total = *newTotal;
  if (newAdded) next.added = *newAdded;
  if (newMessage) next.message = std::move(newMessage);
  return next;
}

bool canReadFolder(const std::string& path) {
  // On a folder, read permission lets it be listed and execute permission lets the entries inside
  // be reached, so both are needed.
  return ::access(path.c_str(), R_OK | X_OK) == 0;
}

// Picks the album key by the best identity at hand. A model "Abc-1" that matches a camera's name,
// ASCII case aside, gives "camera:" and that camera's id; with no match it gives
// "camera:model:abc-1", the same key however the model is capitalised. Without a model the key
// comes from the card's scope, "camera:card:" and the uuid.
CardSource cardSource(const std::string& scopeId, const std::string& volumeName,
                      const std::optional<std::string>& model, const std::vector<CameraConfig>& cameras) {
  if (model && !model->empty()) {
    const std::string wanted = lowerAscii(*model);
    for (const auto& camera : cameras)
      if (camera.name && lowerAscii(*camera.name) == wanted)
        return CardSource{.camera = camera, .name = camera.displayName(), .sourceKey = "camera:" + camera.id};
    return CardSource{.name = *model, .sourceKey = "camera:model:" + wanted};
  }
  return CardSource{.name = volumeName, .sourceKey = "camera:" + scopeId};
}

std::string cardFinishText(const std::string& name, int64_t added, int64_t missed) {
  std::string text;
  if (added >= 1)
    text = (added == 1 ? std::string("1 photo or video") : groupedCount(added) + " photos and videos") +
           " copied from " + name + ". The card can come out.";
  else
    text = "Nothing new on " + name + ".";
  // The promise holds because importCard adds only staged files to the known list, so a missed one
  // counts as new again.
  if (missed > 0) text += " " + std::to_string(missed) + " could not be read; the next import tries again.";
  return text;
}

CardImportController::CardImportController(CardImportServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

// An equal state emits nothing. The new one is stored before the signal, so a slot that reads
// state() sees it.
void CardImportController::publish(CardImportState state) {
  if (state == state_) return;
  state_ = std::move(state);
  Q_EMIT stateChanged();
}

void CardImportController::fail(const std::string& message) {
  publish(state_.copyWith(CardStep::failed, std::nullopt, std::nullopt, std::nullopt, message));
  services_.toast(CardToast{.text = message, .error = true});
}

void CardImportController::volumesNow(const std::vector<std::string>& uuids) {
  // A busy run is left alone even when its card is gone; importCard itself brings that run to an
  // end.
  if (!state_.cardUuid || state_.busy()) return;
  if (std::find(uuids.begin(), uuids.end(), *state_.cardUuid) == uuids.end())
    publish(CardImportState::idle());
}

void CardImportController::announceCard(const CardVolume& volume) {
  if (!services_.unlocked() || state_.busy()) return;
  services_.toast(CardToast{.text = volume.name + " is connected.", .importVolume = volume});
}

// The volume is taken by value because the run outlives the call: the copy lives in the
// coroutine's frame, and `name` below refers into it.
QCoro::Task<> CardImportController::importCard(CardVolume volume, CardCopyConfirm confirm) {
  if (state_.busy()) co_return;
  QPointer<CardImportController> self(this);
  // This must come before the first co_await. From here busy() is true, so a second call made
  // while this one is suspended returns at once.
  publish(CardImportState{.cardUuid = volume.uuid, .step = CardStep::looking});
  const std::string scopeId = "card:" + volume.uuid;
  const std::string dcim = dcimPath(volume);
  const std::string& name = volume.name;
  // Declared outside the try because the release after the handlers depends on it. It turns true
  // only when ensureAccess reports an open scope.
  bool opened = false;
  try {
    opened = co_await ensureAccess(volume, scopeId);
    if (!opened) {
      publish(CardImportState::idle());
      services_.setActivity(std::nullopt);
      co_return;
    }
    services_.setActivity("Reading " + name);
    sync::db::LibraryDb* db = services_.database();
    if (!db) throw std::runtime_error("the library is not open");
    CardLook look = co_await onWorker([dcim, db, uuid = volume.uuid]() {
      auto files = listCardFiles(dcim);
      auto known = CardKnown::load(*db, uuid);
      std::vector<CardFile> fresh;
      for (const auto& file : files)
        if (!known.isKnown(file)) fresh.push_back(file);
      return CardLook{std::move(files), std::move(known), std::move(fresh)};
    });
    services_.setActivity(std::nullopt);
    std::vector<std::string> onCard;
    onCard.reserve(look.files.size());
    for (const auto& file : look.files)
      onCard.push_back(file.relativePath);

    // With nothing to copy the list is still pruned and saved, so entries of files deleted from
    // the card do not pile up. The worker may use references here, as the awaiting frame keeps
    // both objects alive.
    if (look.fresh.empty()) {
      co_await onWorker([&look, &onCard]() {
        look.known.keepOnly(onCard);
        look.known.save();
      });
      co_await finish(volume, 0, 0, std::nullopt);
    } else {
      int64_t bytes = 0;
      for (const auto& file : look.fresh)
        bytes += file.size;
      const int64_t count = static_cast<int64_t>(look.fresh.size());
      const std::optional<int64_t> free = co_await services_.freeBytes(services_.supportFolder());
      // Unknown free space skips the check. Needing exactly what is free passes.
      if (free && *free < bytes) {
        throw folder_import::ScanFailure("That is " + formatBytes(bytes) + " and this computer has " +
                                         formatBytes(*free) + " free. Make room, then import again.");
      }
      bool go = true;
      // Either limit alone asks: 201 small files do, and so does one file of 1,073,741,825 bytes,
      // but exactly 200 files of together 1,073,741,824 bytes do not. A refusal returns to idle
      // and leaves the known list as it was.
      if (count > kCardConfirmFiles || bytes > kCardConfirmBytes) go = co_await confirm(count, bytes);
      if (!go) {
        publish(CardImportState::idle());
      } else {
        const auto model = co_await modelFromCard(look.fresh);
        std::vector<CameraConfig> cameras;
        if (model) cameras = co_await services_.cameras();
        const CardSource source = cardSource(scopeId, name, model, cameras);
        // The third argument is the total; `done` stays 0 until the first progress report.
        publish(state_.copyWith(CardStep::copying, std::nullopt, count));

        // Shared by this coroutine and the onStaged callback, with the mutex guarding `taken`
        // between threads. The map points into look.fresh, so that vector must not change while
        // the import runs.
        struct Imported {
          std::mutex mutex;
          std::map<std::string, const CardFile*> byPath;
          std::vector<CardFile> taken;
        };
        auto imported = std::make_shared<Imported>();
        std::vector<std::string> paths;
        for (const auto& file : look.fresh) {
          imported->byPath.emplace(file.path, &file);
          paths.push_back(file.path);
        }
        folder_import::SourcedRequest request;
        request.albums = {folder_import::SourcedAlbum{.key = source.sourceKey, .name = source.name}};
        request.filesByAlbum[source.sourceKey] = std::move(paths);
        request.operationKind = "camera";
        request.operationName = source.name;
        request.onStaged = [imported](const std::string& given, const std::string&) {
          std::lock_guard lock(imported->mutex);
          if (auto it = imported->byPath.find(given); it != imported->byPath.end())
            imported->taken.push_back(*it->second);
        };
        request.onProgress = [self, name](int64_t handled, int64_t total) {
          QMetaObject::invokeMethod(
              self.data(),
              [self, name, handled, total]() {
                // The call is queued, so it may run after the controller is gone or the step has
                // moved on; a late report is then dropped and does not bring back the activity
                // text.
                if (!self || self->state_.step != CardStep::copying) return;
                self->publish(self->state_.copyWith(std::nullopt, handled));
                self->services_.setActivity("Copying " + std::to_string(handled) + " of " +
                                            std::to_string(total) + " from " + name);
              },
              Qt::QueuedConnection);
        };
        const folder_import::SourcedImport result = co_await services_.importSourced(std::move(request));
        // The controller may have been destroyed during the copy; past this point its members are
        // used.
        if (!self) co_return;
        services_.setActivity(std::nullopt);
        std::vector<CardFile> taken;
        {
          // Copied out in its own block so that the lock is not held across the co_await below.
          std::lock_guard lock(imported->mutex);
          taken = imported->taken;
        }
        // Saved before the camera and the card's record are updated, so a failure there does not
        // make the next run copy these files again. If the import itself throws, this is not
        // reached and all of its files stay new.
        co_await onWorker([&look, &onCard, &taken]() {
          for (const auto& file : taken)
            look.known.add(file);
          look.known.keepOnly(onCard);
          look.known.save();
        });
        std::optional<std::string> albumId;
        if (auto it = result.collections.find(source.sourceKey); it != result.collections.end())
          albumId = it->second;
        // Writes the camera only when its album differs from the one just filled, so repeated
        // imports into the same album save nothing.
        if (source.camera && albumId && source.camera->albumId != albumId)
          co_await services_.saveCamera(source.camera->copyWith(albumId));
        // With 12 new files and 10 staged, 10 were added and 2 missed.
        const auto added = static_cast<int64_t>(taken.size());
        co_await finish(volume, added, count - added, albumId);
      }
    }
  } catch (const folder_import::ScanFailure& failure) {
    // These texts are written for the owner, like the one on free space above, and are shown as
    // they stand.
    if (self) fail(failure.what());
  } catch (const std::exception& error) {
    if (self) {
      kCardLog.e("a card import failed", std::current_exception());
      fail(storage::knownErrorMessage(error).value_or("The import from " + name +
                                                      " did not work. The log has why."));
    }
  }
  if (!self) co_return;
  if (opened) {
    // Cleared again here because a failure can leave "Reading" or "Copying" showing.
    services_.setActivity(std::nullopt);
    try {
      services_.access->release(scopeId);
    } catch (const std::exception& error) {
      // Only logged: the outcome of the run is already published, and a failed release must not
      // change it.
      kCardLog.d("the card scope stayed open: " + errorType(error));
    }
  }
}

// Tries the stored bookmark first and otherwise mints a new one. True means that a scope is open
// under `scopeId`, which importCard must release; false means that the owner gave no folder. Other
// failures are thrown to importCard.
QCoro::Task<bool> CardImportController::ensureAccess(const CardVolume& volume, const std::string& scopeId) {
  const std::string dcim = dcimPath(volume);
  folder_import::FolderAccess* access = services_.access;
  const CardRecords records = co_await services_.records();
  const auto it = records.find(volume.uuid);
  std::optional<Bytes> stored;
  if (it != records.end() && it->second.bookmark) stored = base64Decode(*it->second.bookmark);
  if (stored) {
    // C++ does not allow co_await inside a catch handler, so the handler sets this flag and the
    // record is updated after it.
    bool drop = false;
    try {
      const auto resolved =
          co_await onWorker([access, bytes = *stored, scopeId]() { return access->resolve(bytes, scopeId); });
      if (resolved.refreshedBookmark) {
        const std::string refreshed = base64Encode(*resolved.refreshedBookmark);
        co_await services_.updateRecord(volume.uuid, volume.name, [refreshed](const CardRecord& record) {
          return record.copyWith(std::nullopt, refreshed);
        });
      }
      if (folderHolds(resolved.path, dcim)) co_return true;
      // The bookmark resolved, but to a folder that does not fit this card. Its scope is closed
      // before the same id is opened anew below.
      access->release(scopeId);
      drop = true;
    } catch (const folder_import::UnresolvableBookmark& error) {
      kCardLog.i("a card bookmark did not resolve: " + errorType(error));
      drop = true;
    }
    if (drop) {
      co_await services_.updateRecord(volume.uuid, volume.name, [](const CardRecord& record) {
        return record.copyWith(std::nullopt, std::nullopt, true);
      });
    }
  }
  // Without a sandbox a readable DCIM needs no question; only one that cannot be read asks the owner.
  std::string chosen = dcim;
  if (!services_.readable(dcim)) {
    const auto granted = co_await services_.grant(dcim, volume.name);
    if (!granted) co_return false;
    if (!folderHolds(*granted, dcim))
      throw folder_import::ScanFailure("That folder is not the DCIM folder of " + volume.name +
                                       ". Import again and choose Allow with DCIM open.");
    chosen = *granted;
  }
  const Bytes minted = co_await onWorker([chosen]() { return folder_import::mintFolderBookmark(chosen); });
  const std::string text = base64Encode(minted);
  co_await services_.updateRecord(
      volume.uuid, volume.name,
      [text, name = volume.name](const CardRecord& record) { return record.copyWith(name, text); });
  // Opens the scope through the new bookmark. The result is not needed, because `chosen` is either
  // the DCIM path or was checked above.
  co_await onWorker([access, minted, scopeId]() { (void)access->resolve(minted, scopeId); });
  co_return true;
}

QCoro::Task<std::optional<std::string>> CardImportController::modelFromCard(
    const std::vector<CardFile>& files) {
  // The limit counts files, not photos: videos among the first 20 use up places, which bounds the
  // reads on a large card.
  const size_t looked = std::min(files.size(), kCardModelFiles);
  for (size_t i = 0; i < looked; ++i) {
    if (!isModelPhoto(files[i].path)) continue;
    try {
      const auto model = co_await services_.readModel(files[i].path);
      if (model) {
        std::string clean = trimAsciiSpace(*model);
        if (!clean.empty()) co_return clean;
      }
    } catch (const std::exception& error) {
      // One unreadable photo does not end the search; the next file is tried.
      kCardLog.d("no model from a card photo: " + errorType(error));
    }
  }
  co_return std::nullopt;
}

QCoro::Task<> CardImportController::finish(const CardVolume& volume, int64_t added, int64_t missed,
                                           std::optional<std::string> albumId) {
  publish(state_.copyWith(CardStep::done, std::nullopt, std::nullopt, added));
  const int64_t now = services_.nowMs();
  co_await services_.updateRecord(volume.uuid, volume.name,
                                  [name = volume.name, now, added](const CardRecord& r) {
                                    return r.copyWith(name, std::nullopt, false, now, added);
                                  });
  CardToast toast{.text = cardFinishText(volume.name, added, missed), .error = missed >= 1};
  // The toast offers the album only when this run put something in it.
  if (albumId && added != 0) toast.openAlbumId = albumId;
  services_.toast(std::move(toast));
}

}  // namespace ombrel::camera
