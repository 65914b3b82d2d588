/*
 * Finds the albums mapped to watched folders by matching keys in the kv table. The folder list
 * becomes key prefixes, each sourceCollection row is tested against them, and the album ids of the
 * matching rows are gathered in a set.
 */
#include "features/albums/data/watched_album_ids.h"

namespace ombrel {

namespace {

std::vector<std::string> prefixesOf(const std::vector<folder_import::WatchedFolder>& folders) {
  std::vector<std::string> prefixes;
  for (const auto& folder : folders) {
    // One-time and files-only folders give no prefix, so a list of nothing else counts as empty.
    if (folder.oneTime || folder.content == folder_import::FolderContent::files) continue;
    prefixes.push_back("sourceCollection:macos:" + folder.id);
  }
  return prefixes;
}

}  // namespace

std::set<std::string> watchedAlbumIdsIn(sync::db::DbContext& context,
                                        const std::vector<folder_import::WatchedFolder>& folders) {
  const std::vector<std::string> prefixes = prefixesOf(folders);
  std::set<std::string> ids;
  if (prefixes.empty()) return ids;
  for (const auto& row :
       context.select("SELECT k.key, k.value FROM kv k JOIN collections c ON c.id = k.value WHERE k.key LIKE "
                      "'sourceCollection:%'")) {
    const auto& key = std::get<std::string>(row.at(0));
    for (const auto& prefix : prefixes) {
      // The slash keeps a folder from claiming a longer id: folder ab matches ab and ab/trip, but
      // not abc.
      const bool below = key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0 &&
                         key[prefix.size()] == '/';
      if (key == prefix || below) {
        ids.insert(std::get<std::string>(row.at(1)));
        break;
      }
    }
  }
  return ids;
}

std::set<std::string> watchedAlbumIdsFor(sync::db::LibraryDb& db,
                                         const std::vector<folder_import::WatchedFolder>& folders) {
  if (prefixesOf(folders).empty()) return {};  // the index is not read
  return db.call([&](sync::db::DbContext& context) { return watchedAlbumIdsIn(context, folders); });
}

}  // namespace ombrel
