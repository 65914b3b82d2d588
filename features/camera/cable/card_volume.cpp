/*
 * Derives a card's name, key and DCIM path from the host's texts, and compares folders purely as
 * text. The file system is not asked, so symbolic links stay unresolved and letter case counts.
 * Normalising and comparing share one way of splitting a path, so they agree on what it means.
 */
#include "features/camera/cable/card_volume.h"

#include <vector>

namespace ombrel::camera {

std::string lastPathComponent(std::string_view path) {
  while (!path.empty() && path.back() == '/')
    path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

CardVolume makeCardVolume(std::string path, const std::optional<std::string>& name,
                          const std::optional<std::string>& uuid) {
  std::string shown = name ? *name : lastPathComponent(path);
  // Without a name or UUID, "/media/EOS/" gets the key "name:EOS".
  std::string key = uuid && !uuid->empty() ? *uuid : "name:" + shown;
  return CardVolume{.path = std::move(path), .name = std::move(shown), .uuid = std::move(key)};
}

std::string dcimPath(const CardVolume& volume) {
  std::string base = volume.path;
  // Stops at one character so that "/" survives and gives "/DCIM", not "//DCIM".
  while (base.size() > 1 && base.back() == '/')
    base.pop_back();
  return base == "/" ? "/DCIM" : base + "/DCIM";
}

namespace {

// The parts are views into `path`, whose text must outlive them.
std::vector<std::string_view> pathComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (part == "..") {
      // A ".." at the root is dropped: "/a/../../b" ends as "/b".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  return parts;
}

}  // namespace

std::string normalisedPath(std::string_view path) {
  std::string out;
  for (std::string_view part : pathComponents(path)) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

bool folderHolds(std::string_view folder, std::string_view target) {
  // An empty folder has no components and would otherwise hold every target, as "/" does.
  if (folder.empty() || target.empty()) return false;
  const auto outer = pathComponents(folder);
  const auto inner = pathComponents(target);
  if (outer.size() > inner.size()) return false;
  for (size_t i = 0; i < outer.size(); ++i)
    if (outer[i] != inner[i]) return false;
  return true;
}

}  // namespace ombrel::camera
