/*
 * Reads JSON that may be malformed into photo records, burst lists, album links and the stored
 * selection, and holds small checks on system versions and temporary files. Wrong types are
 * dropped or replaced by defaults. Burst replies go through parseBurstFrames, which calls
 * parseBurstDescription for each entry; the selection makes a round trip through
 * photoSelectionText and readPhotoSelection, so their key names have to match.
 */
#include "features/apple_photos/library/photo_library.h"

#include <algorithm>
#include <cmath>

namespace ombrel::apple_photos {

namespace fs = std::filesystem;

std::string_view photoAccessName(PhotoAccess access) {
  return access == PhotoAccess::granted ? "PhotoAccess.granted" : "PhotoAccess.denied";
}

std::string_view photoPartName(PhotoPart part) {
  switch (part) {
    case PhotoPart::main:
      return "PhotoPart.main";
    case PhotoPart::liveClip:
      return "PhotoPart.liveClip";
    case PhotoPart::unedited:
      return "PhotoPart.unedited";
  }
  return "PhotoPart.main";
}

bool liveClipsReadable(std::string_view version) {
  for (size_t i = 0; i < version.size(); ++i) {
    if (version[i] < '0' || version[i] > '9') continue;
    size_t end = i;
    while (end < version.size() && version[end] >= '0' && version[end] <= '9')
      ++end;
    // Only a run that ends in a dot decides: "Version 13.6 (Build 22G120)" stops at 13 and gives
    // false, while "Build 23 (no dot) 14" passes over both numbers. Limiting the run to three
    // digits also keeps std::stoi in range.
    if (end < version.size() && version[end] == '.') {
      // Long runs are far past 14 whatever their value.
      if (end - i > 3) return true;
      return std::stoi(std::string(version.substr(i, end - i))) >= 14;
    }
    // The character at end is no digit, so the loop's own step may pass over it.
    i = end;
  }
  return false;
}

namespace {

std::optional<int64_t> wholeMs(const Json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) {
    const double v = value.get<double>();
    // Within 9.0e15 a double still holds whole numbers exactly and std::llround cannot overflow;
    // NaN and infinity give none. A value of 1.5 becomes 2.
    if (!std::isfinite(v) || std::fabs(v) > 9.0e15) return std::nullopt;
    return static_cast<int64_t>(std::llround(v));
  }
  return std::nullopt;
}

std::optional<double> finite(const Json* value) {
  if (!value || !value->is_number()) return std::nullopt;
  const double v = value->get<double>();
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// The pointer leads into `map` and lasts only as long as that object does. A key present with null
// gives a pointer to a JSON null, not nullptr.
const Json* member(const Json& map, const char* key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &*it;
}

}  // namespace

std::optional<PhotoAsset> parseBurstDescription(const Json& d) {
  if (!d.is_object()) return std::nullopt;
  const Json* id = member(d, "id");
  const Json* created = member(d, "createdMs");
  if (!id || !id->is_string() || !created) return std::nullopt;
  std::optional<int64_t> createdMs = wholeMs(*created);
  if (!createdMs) return std::nullopt;
  PhotoAsset asset;
  asset.id = id->get<std::string>();
  asset.createdMs = *createdMs;
  const Json* modified = member(d, "modifiedMs");
  asset.modifiedMs = modified ? wholeMs(*modified).value_or(*createdMs) : *createdMs;
  asset.lat = finite(member(d, "lat"));
  asset.lon = finite(member(d, "lon"));
  // Half a position is useless, so one missing coordinate clears both.
  if (!asset.lat || !asset.lon) asset.lat = asset.lon = std::nullopt;
  const Json* width = member(d, "width");
  const Json* height = member(d, "height");
  asset.width = width ? wholeMs(*width).value_or(0) : 0;
  asset.height = height ? wholeMs(*height).value_or(0) : 0;
  const Json* title = member(d, "title");
  asset.title = title && title->is_string() ? title->get<std::string>() : "";
  const Json* favourite = member(d, "favorite");
  asset.isFavorite = favourite && favourite->is_boolean() && favourite->get<bool>();
  return asset;
}

std::map<std::string, std::vector<PhotoAsset>> parseBurstFrames(const Json& reply) {
  std::map<std::string, std::vector<PhotoAsset>> out;
  if (!reply.is_object()) return out;
  for (const auto& [key, value] : reply.items()) {
    if (!value.is_array()) continue;
    std::vector<PhotoAsset> frames;
    for (const Json& d : value)
      if (auto frame = parseBurstDescription(d)) frames.push_back(std::move(*frame));
    if (!frames.empty()) out[key] = std::move(frames);
  }
  return out;
}

bool isRemovableTempCopy(const fs::path& file, const fs::path& tempDir) {
  std::error_code error;
  // Symlinks and ".." are resolved before comparing, so a link inside the temporary folder is
  // judged by its target. The weak form also accepts a file that does not exist.
  const fs::path real = fs::weakly_canonical(file, error);
  if (error) return false;
  const fs::path temp = fs::weakly_canonical(tempDir, error);
  if (error || temp.empty()) return false;
  if (real.string().find(".photoslibrary") != std::string::npos) return false;
  // Compares whole path components, not text, so /tmp/ab does not count as inside /tmp/a. The
  // folder itself is refused because `real` must have a component left over.
  auto [t, r] = std::mismatch(temp.begin(), temp.end(), real.begin(), real.end());
  return t == temp.end() && r != real.end();
}

std::vector<std::string> readAlbumLinks(const std::string& stored) {
  std::vector<std::string> ids;
  std::optional<Json> json = parseJson(stored, JsonLimits{});
  if (!json || !json->is_array()) return ids;
  for (const Json& id : *json)
    if (id.is_string()) ids.push_back(id.get<std::string>());
  return ids;
}

PhotoSelection readPhotoSelection(const std::optional<std::string>& stored) {
  PhotoSelection selection;
  if (!stored) return selection;
  std::optional<Json> json = parseJson(*stored, JsonLimits{});
  if (!json || !json->is_object()) return selection;
  const Json* whole = member(*json, "whole");
  selection.wholeLibrary = whole && whole->is_boolean() && whole->get<bool>();
  if (const Json* albums = member(*json, "albums"); albums && albums->is_array()) {
    for (const Json& id : *albums) {
      if (!id.is_string()) continue;
      std::string text = id.get<std::string>();
      // The first place wins: b, a, b is kept as b, a.
      if (std::find(selection.albumIds.begin(), selection.albumIds.end(), text) == selection.albumIds.end())
        selection.albumIds.push_back(std::move(text));
    }
  }
  const Json* icloud = member(*json, "icloud");
  // Only a stored false turns downloads off; a missing, null or wrongly typed value leaves them
  // on.
  selection.downloadFromIcloud = !(icloud && icloud->is_boolean() && !icloud->get<bool>());
  if (const Json* scan = member(*json, "scan"); scan && scan->is_number_integer())
    selection.lastScanMs = scan->get<int64_t>();
  if (const Json* found = member(*json, "found"); found && found->is_number_integer())
    selection.found = found->get<int64_t>();
  if (const Json* removed = member(*json, "removed"); removed && removed->is_number_integer())
    selection.removed = removed->get<int64_t>();
  return selection;
}

std::string photoSelectionText(const PhotoSelection& selection) {
  Json object = Json::object();
  object["whole"] = selection.wholeLibrary;
  object["albums"] = selection.albumIds;
  object["icloud"] = selection.downloadFromIcloud;
  // No scan yet is written as null, which readPhotoSelection skips because it is no integer.
  object["scan"] = selection.lastScanMs ? Json(*selection.lastScanMs) : Json();
  object["found"] = selection.found;
  object["removed"] = selection.removed;
  return compactJson(object);
}

}  // namespace ombrel::apple_photos
