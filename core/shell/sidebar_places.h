#pragma once

// The sidebar's fixed rows and how a location marks one of them.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

struct SidebarPlace {
  const char* label;
  const char* path;
  const char* icon;
  const char* selectedIcon;
};

inline constexpr std::array<SidebarPlace, 7> kSidebarPlaces{{
    {"Photos", "/", "photo_library", "photo_library"},
    {"Search", "/search", "search", "search"},
    {"Calendar", "/calendar", "calendar_month", "calendar_month"},
    {"People", "/people", "people_outline", "people"},
    {"Suggestions", "/moments", "auto_awesome", "auto_awesome"},
    {"Map", "/map", "map", "map"},
    {"Favorites", "/favorites", "favorite_border", "favorite"},
}};

inline constexpr std::array<SidebarPlace, 7> kSidebarManage{{
    {"Files", "/files", "description", "description"},
    {"Tags", "/tags", "sell", "sell"},
    {"Review", "/review", "checklist", "checklist"},
    {"Duplicates", "/duplicates", "filter_none", "filter_none"},
    {"Archive", "/archive", "archive", "archive"},
    {"Hidden", "/hidden", "lock_outline", "lock"},
    {"Trash", "/trash", "delete_outline", "delete"},
}};

inline constexpr const char* kSidebarAlbumsKey = "/albums";
inline constexpr const char* kSidebarSettingsKey = "/settings";
inline constexpr const char* kSidebarAlbumPrefix = "/album/";

// The fixed row a location marks: "/people/x" marks "/people", "/backup" and "/diagnostics/log" mark
// "/settings"; none for any other location (an album's, a day's).
std::optional<std::string> sidebarPlaceKey(std::string_view location);
// The row a location marks: "/album/" and the decoded album id for an album's location, else the place key.
std::optional<std::string> sidebarRowKey(std::string_view location);
// The album id of an album row's key.
std::optional<std::string> sidebarAlbumIdOf(std::string_view key);
std::string sidebarAlbumKey(std::string_view albumId);
// The location a row's key opens: an album id is escaped as a path component.
std::string sidebarLocationOf(std::string_view key);

}  // namespace ombrel
