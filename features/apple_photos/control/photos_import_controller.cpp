/*
 * Runs at most one Photos scan at a time and keeps the stored selection in step with its outcome.
 * A request passes through scan, which checks access and keys on the calling thread, hands the
 * reading to hooks_.background, and takes progress and outcome back through hooks_.ui. finish then
 * updates the selection, shows a toast, starts the upload queue when something was queued, and
 * launches the remembered scan if there is one. scanning_ spans that whole path and turns further
 * requests into a remembered one.
 */
#include "features/apple_photos/control/photos_import_controller.h"

#include "core_base/src/log.h"
#include "core_sync/src/db/queries.h"

namespace ombrel::apple_photos {

PhotosImportController::PhotosImportController(PhotoLibrary& library, const Clock& clock, Hooks hooks)
    : library_(library), clock_(clock), hooks_(std::move(hooks)) {}

// Jobs sent to hooks_.ui hold only a weak_ptr to alive_. Once the member is destroyed, lock()
// gives null and a late outcome is dropped.
PhotosImportController::~PhotosImportController() {
  *alive_ = false;
}

PhotoSelection PhotosImportController::selection() const {
  return selection_;
}
bool PhotosImportController::reading() const {
  return scanning_;
}
int64_t PhotosImportController::seen() const {
  return seen_;
}
bool PhotosImportController::accessDenied() const {
  return denied_;
}

void PhotosImportController::notify() {
  if (hooks_.changed) hooks_.changed();
}

void PhotosImportController::loadSelection() {
  try {
    selection_ = readPhotoSelection(sync::db::getKv(hooks_.database(), std::string(kPhotoSelectionKey)));
    notify();
  } catch (const std::exception& error) {
    logMessage(LogLevel::info, "apple_photos", "selection not loaded: " + std::string(typeid(error).name()));
  }
}

std::optional<PhotoLibraryChoices> PhotosImportController::choices() {
  if (library_.requestAccess() != PhotoAccess::granted) {
    denied_ = true;
    notify();
    return std::nullopt;
  }
  denied_ = false;
  loadSelection();
  return PhotoLibraryChoices{library_.totalCount(), library_.albums()};
}

void PhotosImportController::choose(const PhotoSelection& picked) {
  PhotoSelection next = selection_;
  next.wholeLibrary = picked.wholeLibrary;
  next.albumIds = picked.albumIds;
  next.downloadFromIcloud = picked.downloadFromIcloud;
  // Stored before selection_ changes: if putKv throws, the old choice stands and no scan starts.
  hooks_.database().putKv(std::string(kPhotoSelectionKey), photoSelectionText(next));
  selection_ = next;
  notify();
  scan(true);
}

void PhotosImportController::scan(bool retry) {
  if (selection_.isEmpty()) return;
  // A set remembered_ means one more scan is due even when it holds false. Requests of false,
  // true, false during a scan leave true.
  if (scanning_) {
    // Folded into one further scan, a re-import when any of the requests was one.
    remembered_ = remembered_.value_or(false) || retry;
    return;
  }
  if (library_.requestAccess() != PhotoAccess::granted) {
    denied_ = true;
    notify();
    return;
  }
  Scan run;
  // Runs before scanning_ is set, so a locked library leaves nothing to undo.
  try {
    run = hooks_.prepare();
  } catch (const PhotosLibraryLocked&) {
    hooks_.toast(ToastKind::error, kUnlockFirst);
    return;
  }
  scanning_ = true;
  seen_ = 0;
  denied_ = false;
  notify();
  // The job gets its own copy, since choose may replace selection_ while the scan is reading.
  const PhotoSelection selection = selection_;
  std::weak_ptr<bool> alive = alive_;
  hooks_.background([this, alive, run, selection, retry] {
    std::optional<PhotoScanResult> result;
    std::string failure;
    try {
      result = run(selection, retry, [this, alive](int64_t count) {
        if (count % 50 != 0) return;
        hooks_.ui([this, alive, count] {
          if (alive.lock() && scanning_) {
            seen_ = count;
            notify();
          }
        });
      });
    } catch (const std::exception& error) {
      failure = error.what();
    }
    hooks_.ui([this, alive, retry, result, failure] {
      if (alive.lock()) finish(retry, result, failure);
    });
  });
}

void PhotosImportController::finish(bool retry, const std::optional<PhotoScanResult>& result,
                                    const std::string& failure) {
  if (result) {
    selection_.found = result->found;
    selection_.lastScanMs = clock_.nowMs();
    // A re-import brings removed items back, so it says nothing about what stays out.
    if (!retry) selection_.removed = result->removed;
    // Errors here and from drain are logged and not passed on, because scanning_ must still be
    // cleared below; left set, it would turn every later request into a remembered one.
    try {
      hooks_.database().putKv(std::string(kPhotoSelectionKey), photoSelectionText(selection_));
    } catch (const std::exception& error) {
      logMessage(LogLevel::warning, "apple_photos", "selection not stored", error.what());
    }
    hooks_.toast(ToastKind::info, describePhotoScan(summaryCounts(*result), retry));
    if (result->queued > 0 && hooks_.drain) {
      try {
        hooks_.drain();
      } catch (const std::exception& error) {
        logMessage(LogLevel::severe, "apple_photos", "drain failed", error.what());
      }
    }
  } else if (!hooks_.unlocked()) {
    // A lock is recognised by the library's state now, not by the type of the error.
    logMessage(LogLevel::info, "apple_photos", "photos scan stopped by a lock");
    hooks_.toast(ToastKind::error, kLockedDuringScan);
  } else {
    logMessage(LogLevel::severe, "apple_photos", "photos scan failed", failure);
    hooks_.toast(ToastKind::error, kScanFailed);
  }
  // Cleared before scan is called again, which would otherwise only remember the request once
  // more. If the library is locked, the remembered request is dropped.
  scanning_ = false;
  notify();
  std::optional<bool> next = remembered_;
  remembered_.reset();
  if (next && hooks_.unlocked()) scan(*next);
}

}  // namespace ombrel::apple_photos
