/*
 * Builds the album menu's entries and turns each choice into a name and back, with one table read
 * in both directions so that the two can't drift apart.
 */
#include "features/albums/screens/album_menu_choices.h"

#include <array>
#include <utility>

namespace ombrel {

namespace {

// The size and the rows must keep pace with the enum: a choice without a row here gets an empty
// name and can't be found by one. A name needn't equal its enumerator: remove goes out as
// "delete", which C++ reserves as a keyword.
constexpr std::array<std::pair<AlbumMenuChoice, const char*>, 7> kAlbumMenuNames = {{
    {AlbumMenuChoice::select, "select"},
    {AlbumMenuChoice::rename, "rename"},
    {AlbumMenuChoice::move, "move"},
    {AlbumMenuChoice::newInside, "newInside"},
    {AlbumMenuChoice::shareLink, "shareLink"},
    {AlbumMenuChoice::keepIn, "keepIn"},
    {AlbumMenuChoice::remove, "delete"},
}};

}  // namespace

std::vector<AlbumMenuEntry> albumMenuEntries(bool withSelect, bool severalStores) {
  std::vector<AlbumMenuEntry> entries;
  if (withSelect) entries.push_back({AlbumMenuChoice::select, "check_circle_outline", "Select"});
  entries.push_back({AlbumMenuChoice::rename, "drive_file_rename_outline", "Rename"});
  entries.push_back({AlbumMenuChoice::move, "drive_file_move", "Move to album"});
  entries.push_back({AlbumMenuChoice::newInside, "create_new_folder", "New album inside"});
  entries.push_back({AlbumMenuChoice::shareLink, "link", "Share link..."});
  if (severalStores) entries.push_back({AlbumMenuChoice::keepIn, "move_down", "Keep in..."});
  entries.push_back({AlbumMenuChoice::remove, "delete_outline", "Delete album", true});
  return entries;
}

std::string albumMenuChoiceName(AlbumMenuChoice choice) {
  for (const auto& [value, name] : kAlbumMenuNames)
    if (value == choice) return name;
  return {};
}

// An unknown name gives false and leaves `choice` as it was, so look at the result before using
// it.
bool albumMenuChoiceFromName(const std::string& name, AlbumMenuChoice& choice) {
  for (const auto& [value, text] : kAlbumMenuNames)
    if (name == text) {
      choice = value;
      return true;
    }
  return false;
}

}  // namespace ombrel
