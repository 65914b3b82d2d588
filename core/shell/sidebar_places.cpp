/*
 * Translates between locations and the keys of sidebar rows, in both directions. A location is
 * tried as an album first, then against the fixed rows. Keys hold an album id decoded while
 * locations hold it percent-encoded, so convert one before comparing it with the other.
 */
#include "core/shell/sidebar_places.h"

#include <QByteArray>
#include <QUrl>

#include "core/router/location.h"

namespace ombrel {
namespace {

// Matches whole path segments: "/people/x" has the prefix "/people", "/peoples" does not.
bool hasPrefix(std::string_view location, std::string_view prefix) {
  return location == prefix ||
         (location.size() > prefix.size() && location.substr(0, prefix.size()) == prefix &&
          location[prefix.size()] == '/');
}

}  // namespace

std::optional<std::string> sidebarPlaceKey(std::string_view location) {
  // The root is compared whole, so an unknown location does not fall back to "/".
  if (location == "/") return std::string("/");
  static constexpr const char* own[] = {"/search",    "/calendar", "/people", "/moments", "/map",
                                        "/favorites", "/files",    "/tags",   "/review",  "/duplicates",
                                        "/archive",   "/hidden",   "/trash",  "/albums",  "/settings"};
  for (const char* prefix : own)
    if (hasPrefix(location, prefix)) return std::string(prefix);
  for (const char* prefix : {"/backup", "/uploads", "/diagnostics"})
    if (hasPrefix(location, prefix)) return std::string(kSidebarSettingsKey);
  return std::nullopt;
}

std::optional<std::string> sidebarRowKey(std::string_view location) {
  const std::string_view prefix = kSidebarAlbumPrefix;
  if (location.substr(0, prefix.size()) == prefix) {
    const auto id = percentDecode(location.substr(prefix.size()));
    // "/album/" with no id, or with one that does not decode, marks no row.
    if (!id || id->empty()) return std::nullopt;
    return std::string(prefix) + *id;
  }
  return sidebarPlaceKey(location);
}

std::optional<std::string> sidebarAlbumIdOf(std::string_view key) {
  const std::string_view prefix = kSidebarAlbumPrefix;
  // A bare prefix is no album key, so a returned id is never empty.
  if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix) return std::nullopt;
  return std::string(key.substr(prefix.size()));
}

std::string sidebarAlbumKey(std::string_view albumId) {
  return std::string(kSidebarAlbumPrefix) + std::string(albumId);
}

std::string sidebarLocationOf(std::string_view key) {
  const auto id = sidebarAlbumIdOf(key);
  if (!id) return std::string(key);
  // A slash inside an id must not split the path: "a/b" becomes "a%2Fb".
  const QByteArray escaped = QUrl::toPercentEncoding(QString::fromStdString(*id));
  return std::string(kSidebarAlbumPrefix) + escaped.toStdString();
}

}  // namespace ombrel
