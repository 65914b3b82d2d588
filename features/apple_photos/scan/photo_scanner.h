#pragma once

// Turns the chosen part of the Photos library into upload-queue rows: one collection per Photos album
// (under "Photos"), every item once per run, companions and album links of items already in the library
// repaired. Reads Photos only; never changes it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "features/apple_photos/library/photo_bursts.h"
#include "features/apple_photos/library/photo_library.h"
#include "features/folder_import/scan/folder_scanner.h"
#include "features/folder_import/scan/scan_index_store.h"

namespace ombrel::apple_photos {

inline constexpr const char* kPhotoSourceKind = "apple_photo";
inline constexpr const char* kLibrarySourceKey = "photos:library";
inline constexpr const char* kAlbumSourceKeyPrefix = "photos:album:";
// An item not yet uploaded that must also join these collections (a JSON array of ids).
inline constexpr const char* kAlbumLinksKeyPrefix = "applePhotos.albums:";
inline constexpr const char* kScanIndexEntry = "apple_photos";
inline constexpr const char* kPhotosOperationKind = "apple_photos";
inline constexpr const char* kPhotosOperationName = "Apple Photos";

struct PhotoScanResult {
  int64_t found = 0;
  int64_t queued = 0;
  int64_t removed = 0;
  int64_t restored = 0;
  int64_t present = 0;
  bool operator==(const PhotoScanResult&) const = default;
};

// The counts the summary toast is written from.
PhotoScanCounts summaryCounts(const PhotoScanResult& result);

// Queues a Live clip or an unedited original of an item already in the library; the upload source does it.
class PhotoCompanions {
 public:
  virtual ~PhotoCompanions() = default;
  virtual int64_t queueCompanions(const PhotoAsset& asset, const std::string& collectionId, bool edited,
                                  bool retry) = 0;
};

// The upload operation every Photos import queues under, found or made.
int64_t photosOperation(sync::db::LibraryDb& db, int64_t nowMs);

class ApplePhotosScanner {
 public:
  ApplePhotosScanner(PhotoLibrary& library, const PhotoBursts& bursts, PhotoCompanions* companions,
                     const folder_import::ScanIndexStore& index, int pageSize = kPhotoPageSize)
      : library_(library), bursts_(bursts), companions_(companions), index_(index), pageSize_(pageSize) {}

  // Only the selection's whole-library flag and album ids are read. `retry` brings back what the user
  // removed. Failures of the library or the database pass on; what earlier batches queued stays queued.
  PhotoScanResult scan(const PhotoSelection& selection, folder_import::ScanContext& context, bool retry,
                       const std::function<void(int64_t seen)>& onProgress = {}) const;

 private:
  PhotoLibrary& library_;
  const PhotoBursts& bursts_;
  PhotoCompanions* companions_;
  const folder_import::ScanIndexStore& index_;
  int pageSize_;
};

}  // namespace ombrel::apple_photos
