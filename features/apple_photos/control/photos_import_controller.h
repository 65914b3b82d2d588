#pragma once

// The Photos import's controller behind the section: the stored selection, access to Photos, the albums to
// choose from, and one scan at a time with the toasts the user sees. Never registered on Linux.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ui/toast_state.h"
#include "core_base/src/clock.h"
#include "features/apple_photos/library/photo_library.h"
#include "features/apple_photos/scan/photo_scanner.h"
#include "features/apple_photos/section/photos_section_texts.h"

namespace ombrel::apple_photos {

inline constexpr const char* kUnlockFirst = "Unlock the library before importing.";
inline constexpr const char* kLockedDuringScan =
    "The library locked during the scan. Run it again after unlocking; what was queued stays queued.";
inline constexpr const char* kScanFailed = "Reading the Photos library failed.";

// The library is locked: no keys to scan with.
class PhotosLibraryLocked : public std::runtime_error {
 public:
  PhotosLibraryLocked() : std::runtime_error("locked") {}
};

// What the picker offers.
struct PhotoLibraryChoices {
  int64_t total = 0;
  std::vector<PhotoAlbum> albums;
};

class PhotosImportController final : public ApplePhotosController {
 public:
  using Job = std::function<void()>;
  using Scan = std::function<PhotoScanResult(const PhotoSelection&, bool retry,
                                             const std::function<void(int64_t)>& onProgress)>;
  struct Hooks {
    std::function<sync::db::LibraryDb&()> database;
    // Checks that a scan can run (throws PhotosLibraryLocked when the library is locked) and gives the
    // scan to run.
    std::function<Scan()> prepare;
    std::function<bool()> unlocked;
    std::function<void(ToastKind, const std::string&)> toast;
    // Starts the upload queue without waiting.
    std::function<void()> drain;
    // Where the scan runs, and where its outcome is taken back to.
    std::function<void(Job)> background;
    std::function<void(Job)> ui;
    std::function<void()> changed;
  };

  PhotosImportController(PhotoLibrary& library, const Clock& clock, Hooks hooks);
  ~PhotosImportController() override;

  PhotoSelection selection() const override;
  bool reading() const override;
  int64_t seen() const override;
  bool accessDenied() const override;
  void rescan(bool reimport) override { scan(reimport); }
  void openSettings() override { library_.openSettings(); }

  void loadSelection();
  // None when access is refused.
  std::optional<PhotoLibraryChoices> choices();
  // Stores what the picker chose (the last-scan fields stay) and re-imports.
  void choose(const PhotoSelection& picked);
  void scan(bool retry);

 private:
  void finish(bool retry, const std::optional<PhotoScanResult>& result, const std::string& failure);
  void notify();

  PhotoLibrary& library_;
  const Clock& clock_;
  Hooks hooks_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  PhotoSelection selection_;
  bool scanning_ = false;
  int64_t seen_ = 0;
  bool denied_ = false;
  std::optional<bool> remembered_;
};

}  // namespace ombrel::apple_photos
