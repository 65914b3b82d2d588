/*
 * Decides what pointer and keyboard input means for the albums grid and what a search finds, using
 * plain values so that it runs without a window. The selection object holds the chosen ids and the
 * anchor for ranges; tapAlbum changes it, while albumsKeyAction only names an action for the
 * caller to carry out. The caller passes the ids now shown, because the selection does not know
 * them itself.
 */
#include "features/albums/screens/albums_screen_kernel.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core_sync/src/db/tables/collections_g.h"
#include "features/albums/data/collection_title.h"
#include "features/albums/screens/album_match.h"
#include "features/albums/screens/album_screen_texts.h"

namespace ombrel {

namespace {

// Qt's key codes this table reads; the kernel stays free of Qt.
constexpr int kKeyEscape = 0x01000000;
constexpr int kKeyBackspace = 0x01000003;
constexpr int kKeyDelete = 0x01000007;
constexpr int kKeySpace = 0x20;
constexpr int kKeyA = 0x41;
constexpr int kKeyG = 0x47;
constexpr int kKeyM = 0x4d;
constexpr int kKeyN = 0x4e;
constexpr int kKeyF2 = 0x01000031;

}  // namespace

int albumGridColumns(double width) {
  const double raw = (width - 32) / 170;
  // A width of 1000 gives 968 / 170, about 5.7, and so 6 columns; a width of 200 rounds to 1 and
  // is raised to 2.
  const int rounded = static_cast<int>(std::lround(raw));
  return std::clamp(rounded, 2, 8);
}

bool AlbumSelection::contains(const std::string& id) const {
  return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
}

std::vector<std::string> AlbumSelection::shownSelected(const std::vector<std::string>& shown) const {
  std::vector<std::string> out;
  for (const auto& id : shown)
    if (contains(id)) out.push_back(id);
  return out;
}

void AlbumSelection::toggle(const std::string& id) {
  auto found = std::find(ids_.begin(), ids_.end(), id);
  if (found != ids_.end())
    ids_.erase(found);
  else
    ids_.push_back(id);
  // The anchor moves on deselecting too, so the next shift range starts at the album last touched
  // either way.
  anchor_ = id;
}

void AlbumSelection::extendTo(const std::string& id, const std::vector<std::string>& shown) {
  auto at = std::find(shown.begin(), shown.end(), id);
  auto from = anchor_ ? std::find(shown.begin(), shown.end(), *anchor_) : shown.end();
  // Without two shown ends there is no range. Toggling then also sets the anchor, so the next
  // shift tap has a start.
  if (at == shown.end() || from == shown.end()) {
    toggle(id);
    return;
  }
  // The anchor may lie after the tapped album. Once swapped, the loop includes both ends: anchor D
  // and a tap on B add B, C and D. The anchor itself stays, so another shift tap ranges from D
  // again.
  if (from > at) std::swap(from, at);
  for (auto it = from; it <= at; ++it)
    if (!contains(*it)) ids_.push_back(*it);
}

void AlbumSelection::selectAll(const std::vector<std::string>& shown) {
  for (const auto& id : shown)
    if (!contains(id)) ids_.push_back(id);
}

bool AlbumSelection::keepOnly(const std::vector<std::string>& shown) {
  const size_t before = ids_.size();
  std::erase_if(
      ids_, [&](const std::string& id) { return std::find(shown.begin(), shown.end(), id) == shown.end(); });
  return ids_.size() != before;
}

AlbumTapResult tapAlbum(AlbumSelection& selection, const std::string& id, bool shift, bool command,
                        const std::vector<std::string>& shown) {
  if (shift) {
    selection.extendTo(id, shown);
    return AlbumTapResult::extended;
  }
  // A plain tap opens while no shown album is selected; once one is, plain taps toggle, so a
  // selection can be built without a modifier.
  if (!command && selection.shownSelected(shown).empty()) return AlbumTapResult::open;
  selection.toggle(id);
  return AlbumTapResult::toggled;
}

// The order of the tests is the rule: an earlier line wins when several fit a key.
AlbumsKeyAction albumsKeyAction(const AlbumsKey& key, const AlbumsKeyState& state) {
  using Action = AlbumsKeyAction;
  const bool plain = !key.command && !key.alt;
  if (key.key == kKeyEscape && state.selected > 0) return Action::clearSelection;
  // This block returns in all cases, so command combinations never reach the single-letter keys
  // below.
  if (key.command) {
    if (key.key == kKeyA && key.shift) return Action::clearSelection;
    if (key.key == kKeyA && !state.shownEmpty) return Action::selectAll;
    if (key.key == kKeyN && !key.shift) return Action::newAlbum;
    return Action::ignored;
  }
  const bool targets = state.selected > 0 || state.hasFocused;
  // Stands before the search test, so M moves a focused album; with nothing selected or focused it
  // falls through and starts a search.
  if (key.key == kKeyM && !key.alt && targets) return Action::move;
  if (key.key == kKeyG && plain && state.selected > 1) return Action::merge;
  if (state.selected == 0 && plain && typedCharacter(key.text)) {
    // Space toggles a focused album rather than starting a search; typedCharacter never takes it.
    return Action::openSearch;
  }
  if (key.key == kKeySpace && state.hasFocused) return Action::toggleFocused;
  if (!targets) return Action::ignored;
  if (key.key == kKeyDelete || key.key == kKeyBackspace) return Action::remove;
  if (key.key == kKeyF2) {
    // With nothing selected the focused album is the one target, so it counts as 1 and can be
    // renamed.
    const size_t count = state.selected > 0 ? state.selected : 1;
    return count == 1 ? Action::rename : Action::ignored;
  }
  return Action::ignored;
}

std::vector<AlbumSearchResult> albumSearchResults(const std::vector<sync::db::CollectionRow>& sorted,
                                                  const sync::CollectionTree& tree,
                                                  const std::string& typed) {
  std::map<std::string, sync::db::CollectionRow> byId;
  for (const auto& row : sorted)
    byId.emplace(row.id(), row);
  const AlbumQuery query(typed);
  std::vector<AlbumSearchResult> byTitle, byPath;
  for (const auto& row : sorted) {
    const std::u16string title = albumMatchFold(collectionTitle(row));
    auto path = collectionPath(tree, byId, row.id());
    // Titles are tried without the path first, so an album that fits both ways lands only in the
    // title group.
    if (query.matchesFolded(title, nullptr)) {
      byTitle.push_back({row, std::move(path)});
    } else if (path) {
      const std::u16string folded = albumMatchFold(*path);
      if (query.matchesFolded(title, &folded)) byPath.push_back({row, std::move(path)});
    }
  }
  // Path matches follow all title matches, and each group keeps the order of the given rows.
  byTitle.insert(byTitle.end(), std::make_move_iterator(byPath.begin()),
                 std::make_move_iterator(byPath.end()));
  return byTitle;
}

std::string albumsSelectedTitle(size_t count) {
  return std::to_string(count) + " selected";
}

}  // namespace ombrel
