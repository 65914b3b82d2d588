#pragma once

// A Photos library made from a folder: a manifest (manifest.json) naming albums, items, edits, Live clips,
// bursts and the parts only in iCloud with how their downloads go, and the items' files beside it. It stands
// in for the Photos library where there is none; nothing in the app uses it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_base/src/clock.h"
#include "core_base/src/json.h"
#include "features/apple_photos/library/photo_bursts.h"
#include "features/apple_photos/library/photo_library.h"

namespace ombrel::apple_photos {

// A read's stall timer: it runs out once `limitMs` pass without a renewal.
class StallTimer {
 public:
  StallTimer(const Clock& clock, int64_t limitMs)
      : clock_(clock), limitMs_(limitMs), armedMs_(clock.nowMs()) {}
  void arm() { armedMs_ = clock_.nowMs(); }
  bool ranOut() const { return clock_.nowMs() - armedMs_ >= limitMs_; }

 private:
  const Clock& clock_;
  int64_t limitMs_;
  int64_t armedMs_;
};

struct FixtureItem {
  PhotoAsset asset;  // isLive as the entry's flag says, before the system version is applied
  bool edited = false;
  bool hidden = false;
  std::string file;  // names inside the fixture folder; empty when the part does not exist
  std::string clip;
  std::string base;
  std::set<PhotoPart> inIcloud;         // parts that need a download
  std::vector<int64_t> progressGapsMs;  // time between progress reports of a download
  bool stalls = false;                  // after its reports the download goes silent
};

class FixturePhotoLibrary final : public PhotoLibrary {
 public:
  // Reads `folder`/manifest.json; copies go to `tempDir`. A manifest that does not read throws.
  FixturePhotoLibrary(const std::filesystem::path& folder, std::filesystem::path tempDir, Clock& clock);
  FixturePhotoLibrary(const Json& manifest, std::filesystem::path folder, std::filesystem::path tempDir,
                      Clock& clock);

  PhotoAccess requestAccess() override;
  std::vector<PhotoAlbum> albums() override;
  int64_t totalCount() override;
  std::vector<PhotoAsset> page(const std::optional<std::string>& albumId, int page) override;
  std::optional<PhotoAsset> asset(const std::string& id) override;
  bool hasAdjustments(const std::string& id) override;
  bool isLocal(const std::string& id, PhotoPart part) override;
  std::optional<FetchedPhoto> fetch(const std::string& id, PhotoPart part,
                                    const std::function<void(double)>& onProgress) override;
  std::optional<std::string> thumbnail(const std::string& id, int edge) override;
  void openSettings() override { ++settingsOpened; }

  // The host's side of the burst channel over the manifest's bursts.
  BurstChannel burstChannel();
  const PhotoBursts& bursts() const { return bursts_; }
  // Another host: a handler of a test's own, or one that throws BurstHandlerMissing.
  void setBurstChannel(BurstChannel channel) { bursts_ = PhotoBursts(std::move(channel)); }

  FixtureItem& item(const std::string& id);
  void addItem(FixtureItem item, const std::vector<std::string>& albumIds = {});
  void addAlbum(const std::string& id, const std::string& name);

  bool accessGranted = true;
  int settingsOpened = 0;
  int albumListings = 0;
  std::vector<std::string> cancelledReads;
  // Runs before each page is given out; a test may throw from it.
  std::function<void(const std::optional<std::string>& albumId, int page)> onPage;

 private:
  struct Album {
    std::string id;
    std::string name;
    std::vector<std::string> items;
  };
  PhotoAsset shown(const FixtureItem& item) const;
  const std::vector<const FixtureItem*>& listing(const std::optional<std::string>& albumId);
  std::optional<FetchedPhoto> copyOut(const std::string& name);

  std::filesystem::path folder_;
  std::filesystem::path tempDir_;
  Clock& clock_;
  bool liveReadable_ = true;
  std::vector<Album> albums_;
  std::map<std::string, FixtureItem> items_;
  std::vector<std::string> order_;
  // Each listing sorted once, until an item or album changes; a large library's pages stay cheap.
  std::map<std::optional<std::string>, std::vector<const FixtureItem*>> listings_;
  std::map<std::string, std::vector<PhotoAsset>> burstFrames_;
  PhotoBursts bursts_;
  int64_t copies_ = 0;
};

}  // namespace ombrel::apple_photos
