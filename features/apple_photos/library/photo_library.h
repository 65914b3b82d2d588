#pragma once

// The Photos library as the Photos import reads it. There is no Photos library on Linux: the interface
// is served by a fixture library in tests and registered nowhere.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_base/src/json.h"
#include "features/apple_photos/section/photos_section_texts.h"

namespace ombrel::apple_photos {

// One item of the Photos library.
struct PhotoAsset {
  std::string id;
  std::string title;  // the original file name; empty when Photos has none
  bool isLive = false;
  int64_t createdMs = 0;
  int64_t modifiedMs = 0;
  std::optional<double> lat;
  std::optional<double> lon;
  int64_t width = 0;  // as displayed
  int64_t height = 0;
  bool isVideo = false;
  std::optional<int64_t> durationMs;
  bool isFavorite = false;
  bool operator==(const PhotoAsset&) const = default;
};

struct PhotoAlbum {
  std::string id;
  std::string name;
  int64_t count = 0;
  bool operator==(const PhotoAlbum&) const = default;
};

enum class PhotoAccess { granted, denied };
enum class PhotoPart { main, liveClip, unedited };

std::string_view photoAccessName(PhotoAccess access);  // "PhotoAccess.granted"
std::string_view photoPartName(PhotoPart part);        // "PhotoPart.liveClip"

// A temporary copy of an item's file and the call that removes it.
struct FetchedPhoto {
  std::filesystem::path file;
  std::function<void()> release;
};

// A read or download that stalled, was refused or gave the wrong kind of file.
class PhotoFetchFailed : public std::exception {
 public:
  const char* what() const noexcept override { return "PhotoFetchFailed"; }
};

inline constexpr int kPhotoPageSize = 200;
inline constexpr int kBurstFramesChunk = 500;
// Stall limits of a read: a download renews its limit with every progress report.
inline constexpr int64_t kDownloadStallMs = 300'000;
inline constexpr int64_t kLocalReadLimitMs = 1'800'000;

// The Photos library. Single-item lookups never fail (none or false); reads fail only with
// PhotoFetchFailed. Blocking: callers run it off the UI thread.
class PhotoLibrary {
 public:
  virtual ~PhotoLibrary() = default;
  virtual PhotoAccess requestAccess() = 0;
  virtual std::vector<PhotoAlbum> albums() = 0;
  virtual int64_t totalCount() = 0;
  // One page of kPhotoPageSize items of the album, or of the whole library without one; oldest first.
  virtual std::vector<PhotoAsset> page(const std::optional<std::string>& albumId, int page) = 0;
  virtual std::optional<PhotoAsset> asset(const std::string& id) = 0;
  virtual bool hasAdjustments(const std::string& id) = 0;
  virtual bool isLocal(const std::string& id, PhotoPart part) = 0;
  virtual std::optional<FetchedPhoto> fetch(const std::string& id, PhotoPart part,
                                            const std::function<void(double)>& onProgress) = 0;
  virtual std::optional<std::string> thumbnail(const std::string& id, int edge) = 0;
  virtual void openSettings() = 0;
};

// Live clips can be read from macOS 14 on: the first run of digits followed by a dot in the version text.
bool liveClipsReadable(std::string_view osVersion);

// A burst frame's description from the host: a map with a text "id" and a number "createdMs", else none.
// Burst frames are never Live Photos nor videos.
std::optional<PhotoAsset> parseBurstDescription(const Json& description);

// The reply of "frames": each visible photo's id with its other frames' descriptions, oldest first; values
// that are no list, and descriptions that do not parse, are dropped, and empty lists left out.
std::map<std::string, std::vector<PhotoAsset>> parseBurstFrames(const Json& reply);

// Whether a read's copy may be deleted: it lies inside the temporary folder (both resolved) and no part of
// its path is a Photos library package.
bool isRemovableTempCopy(const std::filesystem::path& file, const std::filesystem::path& tempDir);

// The collection ids an item must join after its upload, as the scan stored them: the string elements of a
// JSON array; any other text gives none.
std::vector<std::string> readAlbumLinks(const std::string& stored);

// The kv row that keeps the selection.
inline constexpr std::string_view kPhotoSelectionKey = "applePhotos.selection";

// The stored selection; no text, no JSON or no object reads as the default, and each value of the wrong
// type as its default. Album ids keep their order, without repeats.
PhotoSelection readPhotoSelection(const std::optional<std::string>& stored);
std::string photoSelectionText(const PhotoSelection& selection);

}  // namespace ombrel::apple_photos
