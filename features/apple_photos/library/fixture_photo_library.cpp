/*
 * Serves a photo library described by a JSON manifest, with files copied from a folder instead of
 * read from Photos. The manifest becomes items, albums that hold item ids, and burst frames, which
 * are kept apart from the items and reached through bursts_, which calls back into this object's
 * channel. Pages come from listings that are filtered and sorted once, then cached until an item
 * or album is added. fetch plays out downloads on the given clock, including gaps and stalls, and
 * gives a temporary copy with its own release. Counters, cancelledReads and onPage let tests watch
 * or interrupt the calls.
 */
#include "features/apple_photos/library/fixture_photo_library.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core_media/src/media_kind.h"

namespace ombrel::apple_photos {

namespace fs = std::filesystem;

namespace {

Json readManifest(const fs::path& folder) {
  std::ifstream in(folder / "manifest.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::optional<Json> json = parseJson(text.str(), JsonLimits{});
  // The stream is tested after reading, which also covers a file that did not open. A missing
  // file, bad JSON and a top level that is not an object all end in the same error.
  if (!in || !json || !json->is_object())
    throw std::runtime_error("the fixture library has no readable manifest");
  return *json;
}

std::optional<PhotoPart> partNamed(const std::string& name) {
  if (name == "main") return PhotoPart::main;
  if (name == "liveClip") return PhotoPart::liveClip;
  if (name == "unedited") return PhotoPart::unedited;
  return std::nullopt;
}

FixtureItem itemOf(const Json& entry) {
  FixtureItem item;
  PhotoAsset& a = item.asset;
  // Only id is required; the other fields fall back to defaults. A missing id or a wrong type
  // throws Json::exception, which the constructor turns into a runtime_error.
  a.id = entry.at("id").get<std::string>();
  a.title = entry.value("title", std::string());
  a.isLive = entry.value("live", false);
  a.createdMs = entry.value("createdMs", int64_t(0));
  a.modifiedMs = entry.value("modifiedMs", a.createdMs);
  if (entry.contains("lat") && entry.contains("lon")) {
    a.lat = entry.at("lat").get<double>();
    a.lon = entry.at("lon").get<double>();
  }
  a.width = entry.value("width", int64_t(0));
  a.height = entry.value("height", int64_t(0));
  const int orientation = entry.value("orientation", 0);
  // A quarter turn swaps the sides: 4000 by 3000 at 90 becomes 3000 by 4000, while 180 leaves them
  // alone.
  if (orientation == 90 || orientation == 270) std::swap(a.width, a.height);
  a.isVideo = entry.value("video", false);
  if (a.isVideo) a.durationMs = entry.value("seconds", int64_t(0)) * 1000;
  a.isFavorite = entry.value("favorite", false);
  item.edited = entry.value("edited", false);
  item.hidden = entry.value("hidden", false);
  item.file = entry.value("file", std::string());
  item.clip = entry.value("clip", std::string());
  item.base = entry.value("base", std::string());
  for (const Json& part : entry.value("icloud", Json::array()))
    if (auto p = partNamed(part.get<std::string>())) item.inIcloud.insert(*p);
  for (const Json& gap : entry.value("progressGapsMs", Json::array()))
    item.progressGapsMs.push_back(gap.get<int64_t>());
  item.stalls = entry.value("stalls", false);
  return item;
}

Json describe(const PhotoAsset& a) {
  Json d = Json::object();
  d["id"] = a.id;
  d["title"] = a.title;
  d["createdMs"] = a.createdMs;
  d["modifiedMs"] = a.modifiedMs;
  d["width"] = a.width;
  d["height"] = a.height;
  d["favorite"] = a.isFavorite;
  if (a.lat && a.lon) {
    d["lat"] = *a.lat;
    d["lon"] = *a.lon;
  }
  return d;
}

}  // namespace

FixturePhotoLibrary::FixturePhotoLibrary(const fs::path& folder, fs::path tempDir, Clock& clock)
    : FixturePhotoLibrary(readManifest(folder), folder, std::move(tempDir), clock) {}

// bursts_ is built before any frame is read. That works because the channel only captures this and
// looks in burstFrames_ when called, which also means the object must stay at its address.
FixturePhotoLibrary::FixturePhotoLibrary(const Json& manifest, fs::path folder, fs::path tempDir,
                                         Clock& clock)
    : folder_(std::move(folder)), tempDir_(std::move(tempDir)), clock_(clock), bursts_(burstChannel()) {
  try {
    liveReadable_ = liveClipsReadable(manifest.value("os", std::string("14.0")));
    for (const Json& entry : manifest.value("items", Json::array()))
      addItem(itemOf(entry));
    for (const Json& entry : manifest.value("albums", Json::array())) {
      addAlbum(entry.at("id").get<std::string>(), entry.value("name", std::string()));
      // Appends to the album addAlbum has just put at the back. Ids with no item are kept here and
      // passed over when listing.
      for (const Json& id : entry.value("items", Json::array()))
        albums_.back().items.push_back(id.get<std::string>());
    }
    // Held in a variable because items() refers to the object it was called on, which has to
    // outlive the loop.
    const Json bursts = manifest.value("bursts", Json::object());
    for (const auto& [visible, frames] : bursts.items())
      for (const Json& frame : frames)
        burstFrames_[visible].push_back(itemOf(frame).asset);
  } catch (const Json::exception& error) {
    throw std::runtime_error(std::string("the fixture manifest does not read: ") + error.what());
  }
}

void FixturePhotoLibrary::addItem(FixtureItem item, const std::vector<std::string>& albumIds) {
  // Cached listings hold pointers to items and reflect album contents, so any addition throws them
  // all away.
  listings_.clear();
  // Copied first, as item is moved from below. Adding an id again replaces the item but keeps its
  // place in order_.
  const std::string id = item.asset.id;
  if (!items_.count(id)) order_.push_back(id);
  items_[id] = std::move(item);
  for (auto& album : albums_)
    if (std::find(albumIds.begin(), albumIds.end(), album.id) != albumIds.end()) album.items.push_back(id);
}

void FixturePhotoLibrary::addAlbum(const std::string& id, const std::string& name) {
  listings_.clear();
  albums_.push_back({id, name, {}});
}

FixtureItem& FixturePhotoLibrary::item(const std::string& id) {
  return items_.at(id);
}

PhotoAsset FixturePhotoLibrary::shown(const FixtureItem& item) const {
  PhotoAsset a = item.asset;
  a.isLive = a.isLive && liveReadable_ && !a.isVideo;
  return a;
}

PhotoAccess FixturePhotoLibrary::requestAccess() {
  return accessGranted ? PhotoAccess::granted : PhotoAccess::denied;
}

std::vector<PhotoAlbum> FixturePhotoLibrary::albums() {
  ++albumListings;
  std::vector<PhotoAlbum> out;
  for (const auto& album : albums_) {
    int64_t count = 0;
    for (const auto& id : album.items)
      count += items_.count(id) && !items_.at(id).hidden;
    out.push_back({album.id, album.name, count});
  }
  return out;
}

int64_t FixturePhotoLibrary::totalCount() {
  return int64_t(std::count_if(items_.begin(), items_.end(), [](const auto& e) { return !e.second.hidden; }));
}

// Gives visible items oldest first, with no album id meaning the whole library. An unknown album
// yields an empty listing, which is cached like the others. The reference holds until the next
// addItem or addAlbum.
const std::vector<const FixtureItem*>& FixturePhotoLibrary::listing(
    const std::optional<std::string>& albumId) {
  if (auto it = listings_.find(albumId); it != listings_.end()) return it->second;
  std::vector<const FixtureItem*> listed;
  if (!albumId) {
    for (const auto& id : order_)
      listed.push_back(&items_.at(id));
  } else {
    auto album =
        std::find_if(albums_.begin(), albums_.end(), [&](const Album& a) { return a.id == *albumId; });
    if (album != albums_.end())
      for (const auto& id : album->items)
        if (items_.count(id)) listed.push_back(&items_.at(id));
  }
  std::erase_if(listed, [](const FixtureItem* item) { return item->hidden; });
  // Stable, so items with the same createdMs keep the order they were added or listed in.
  std::stable_sort(listed.begin(), listed.end(), [](const FixtureItem* a, const FixtureItem* b) {
    return a->asset.createdMs < b->asset.createdMs;
  });
  return listings_[albumId] = std::move(listed);
}

std::vector<PhotoAsset> FixturePhotoLibrary::page(const std::optional<std::string>& albumId, int pageIndex) {
  // Called before the listing is taken, so a hook may add items or throw in place of the page.
  if (onPage) onPage(albumId, pageIndex);
  const auto& listed = listing(albumId);
  std::vector<PhotoAsset> out;
  // With 250 items and 200 to a page, page 1 starts at 200 and gives 50, and page 2 gives none.
  for (size_t i = size_t(pageIndex) * kPhotoPageSize;
       i < listed.size() && out.size() < size_t(kPhotoPageSize); ++i)
    out.push_back(shown(*listed[i]));
  return out;
}

std::optional<PhotoAsset> FixturePhotoLibrary::asset(const std::string& id) {
  auto it = items_.find(id);
  // A hidden item is treated like an unknown one, leaving the answer to the burst channel.
  if (it == items_.end() || it->second.hidden) return bursts_.describe(id);
  return shown(it->second);
}

bool FixturePhotoLibrary::hasAdjustments(const std::string& id) {
  auto it = items_.find(id);
  return it != items_.end() && it->second.edited;
}

bool FixturePhotoLibrary::isLocal(const std::string& id, PhotoPart part) {
  auto it = items_.find(id);
  if (it == items_.end()) return part == PhotoPart::main && bursts_.isLocal(id);
  return !it->second.inIcloud.count(part);
}

std::optional<FetchedPhoto> FixturePhotoLibrary::copyOut(const std::string& name) {
  if (name.empty() || !fs::exists(folder_ / name)) return std::nullopt;
  // Each copy gets a numbered directory of its own, so fetching the same file twice does not
  // collide.
  fs::path dir = tempDir_ / ("photos-" + std::to_string(++copies_));
  fs::create_directories(dir);
  fs::path copy = dir / fs::path(name).filename();
  fs::copy_file(folder_ / name, copy);
  fs::path temp = tempDir_;
  // The release captures paths by value and not this, so it may run after the library is gone.
  return FetchedPhoto{copy, [copy, temp] {
                        std::error_code ignored;
                        if (!isRemovableTempCopy(copy, temp)) return;
                        fs::remove(copy, ignored);
                        fs::remove(copy.parent_path(), ignored);
                      }};
}

std::optional<FetchedPhoto> FixturePhotoLibrary::fetch(const std::string& id, PhotoPart part,
                                                       const std::function<void(double)>& onProgress) {
  auto it = items_.find(id);
  if (it == items_.end()) {
    // A hidden burst frame: read through the channel's export, which here is the frame's own file.
    if (part != PhotoPart::main || !bursts_.describe(id)) return std::nullopt;
    // Frames keep only their asset, without a file name from the manifest, so the id names the
    // file.
    return copyOut(id + ".jpg");
  }
  const FixtureItem& item = it->second;
  const std::string& name = part == PhotoPart::main       ? item.file
                            : part == PhotoPart::liveClip ? item.clip
                                                          : item.base;
  if (item.inIcloud.count(part)) {
    // A download: every report renews the stall timer; one that stays silent past the limit is cancelled.
    StallTimer stall(clock_, onProgress ? kDownloadStallMs : kLocalReadLimitMs);
    // Two gaps report 1/3 and 2/3: the divisor is one more than the number of steps, so completion
    // is never reported here.
    const size_t steps = item.progressGapsMs.size();
    for (size_t i = 0; i < steps; ++i) {
      clock_.sleepFor(std::chrono::milliseconds(item.progressGapsMs[i]));
      // Checked before arm, which would renew the timer and hide a gap that was too long.
      if (stall.ranOut()) {
        cancelledReads.push_back(id);
        throw PhotoFetchFailed();
      }
      stall.arm();
      if (onProgress) onProgress(double(i + 1) / double(steps + 1));
    }
    // Silence after the last report: the whole limit passes, then the read is recorded as
    // cancelled and fails.
    if (item.stalls) {
      clock_.sleepFor(std::chrono::milliseconds(onProgress ? kDownloadStallMs : kLocalReadLimitMs));
      cancelledReads.push_back(id);
      throw PhotoFetchFailed();
    }
  }
  std::optional<FetchedPhoto> fetched = copyOut(name);
  if (fetched && part == PhotoPart::liveClip &&
      media::mediaKindOf(media::sniffMediaKind(fetched->file)) != media::MediaKind::video) {
    // The caller gets no handle when this throws, so the copy has to be removed here.
    fetched->release();
    throw PhotoFetchFailed();
  }
  return fetched;
}

std::optional<std::string> FixturePhotoLibrary::thumbnail(const std::string& id, int edge) {
  auto it = items_.find(id);
  if (it == items_.end()) return std::nullopt;
  return "thumb:" + id + ":" + std::to_string(edge);
}

BurstChannel FixturePhotoLibrary::burstChannel() {
  return [this](const std::string& method, const Json& arguments) -> Json {
    if (method == "frames") {
      Json reply = Json::object();
      for (const Json& id : arguments.at("ids")) {
        auto it = burstFrames_.find(id.get<std::string>());
        if (it == burstFrames_.end()) continue;
        Json list = Json::array();
        for (const auto& frame : it->second)
          list.push_back(describe(frame));
        reply[it->first] = list;
      }
      return reply;
    }
    // Any method but frames looks for one frame by id. describe gives its fields, or null when
    // there is none; the others give true or false.
    const std::string id = arguments.at("id").get<std::string>();
    for (const auto& [visible, frames] : burstFrames_)
      for (const auto& frame : frames)
        if (frame.id == id) return method == "describe" ? describe(frame) : Json(true);
    return method == "describe" ? Json() : Json(false);
  };
}

}  // namespace ombrel::apple_photos
