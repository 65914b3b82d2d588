/*
 * Holds the state of the Files screen (listing, selection, search, scroll place and pending cut)
 * and decides what clicks and keys do to it. The free functions build a listing from the index;
 * the caller hands it over with setListing and then prunes the selection. Keys and clicks work on
 * places in that listing, and commands work on the keys from targets(). What the kernel can do
 * itself it does at once; the rest goes back to the caller as a command. A cut outlives a change
 * of folder until it is pasted, replaced or cleared.
 */
#include "features/files/commands/files_screen_kernel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core_sync/src/db/tables/files_g.h"
#include "features/albums/screens/album_screen_texts.h"

namespace ombrel::files {

namespace {

// Qt's key codes the map reads; the kernel stays free of Qt.
constexpr int kKeyEscape = 0x01000000;
constexpr int kKeyBackspace = 0x01000003;
constexpr int kKeyReturn = 0x01000004;
// Qt reports the main key as Return and the one on the number pad as Enter, so handleKey accepts
// both.
constexpr int kKeyEnter = 0x01000005;
constexpr int kKeyDelete = 0x01000007;
constexpr int kKeyHome = 0x01000010;
constexpr int kKeyEnd = 0x01000011;
constexpr int kKeyUp = 0x01000013;
constexpr int kKeyDown = 0x01000015;
constexpr int kKeyPageUp = 0x01000016;
constexpr int kKeyPageDown = 0x01000017;
constexpr int kKeyF2 = 0x01000031;
constexpr int kKeySpace = 0x20;
constexpr int kKeySlash = 0x2f;
// Letters have their upper-case code with or without shift, so shift is read from the event's own
// flag.
constexpr int kKeyA = 0x41;
constexpr int kKeyC = 0x43;
constexpr int kKeyF = 0x46;
constexpr int kKeyM = 0x4d;
constexpr int kKeyN = 0x4e;
constexpr int kKeyV = 0x56;
constexpr int kKeyX = 0x58;

// Marks the key as taken. FilesCommand::none means the kernel has already done the work.
FilesKeyOutcome handledWith(FilesCommand command, std::string text = {}) {
  return {true, command, std::move(text)};
}

}  // namespace

bool searchesFor(std::string_view query) {
  // Text that yields no words does not count as a search, so listingFor goes on showing the
  // folder.
  return !filesQueryWords(query).empty();
}

FilesListing listingFor(const FilesIndexPtr& indexPtr, const FolderKey& folder, bool searching,
                        std::string_view query, const std::vector<WaitingPlainFile>* waiting) {
  FilesListing listing(indexPtr);
  // The index must not be null. The listing shares it, which keeps the rows' pointers valid.
  const FilesIndex& index = *indexPtr;
  if (searching && searchesFor(query)) {
    const auto folders = index.searchFolders(query);
    const auto files = index.searchFiles(query);
    listing.reserve(folders.size() + files.size());
    for (const auto& match : folders)
      listing.add(FolderRowItem{match.item, match.path});
    for (const auto& match : files)
      listing.add(PlainRowItem{match.item, match.folderId, match.path});
    return listing;
  }
  const int64_t n = index.queuedCount(folder);
  // Above the limit one summary row stands for the queue. Up to it each waiting file gets its own
  // row, or none when the caller passes no list.
  if (n > kWaitingRowsShown) {
    listing.add(WaitingCountItem{n, index.queuedBytes(folder), index.queuedFailed(folder)});
  } else if (n >= 1 && waiting) {
    for (const auto& file : *waiting)
      listing.add(WaitingRowItem{file});
  }
  if (auto children = index.children().find(folder); children != index.children().end())
    for (const auto& sub : children->second)
      if (!index.hides(sub)) listing.add(FolderRowItem{&sub, nullptr});
  // The rows name the index's own key of the folder, which lives as long as the rows.
  if (auto files = index.files().find(folder); files != index.files().end())
    for (const PlainFileRow* file : files->second)
      listing.add(PlainRowItem{file, &files->first, nullptr});
  return listing;
}

std::string waitingKeyFor(const FilesIndex& index, const FolderKey& folder) {
  return filesWaitingKey(index.queuedCollections(folder));
}

int arrivalShiftFor(const FilesIndex& index, const FolderKey& previous, const FolderKey& next) {
  // Arriving from no folder counts as going deeper, like arriving below `previous`.
  if (!previous) return 24;
  FolderKey at = next;
  // A chain longer than the folders is a loop in a broken tree.
  for (size_t steps = 0; at && steps <= index.folders().size(); ++steps) {
    const auto found = index.folders().find(*at);
    if (found == index.folders().end()) break;
    // From A to A/B/C the walk passes B and reaches A, giving 24. From C back to A it runs out of
    // parents, giving -24, as does a step to a sibling.
    at = found->second.parentId;
    if (at == previous) return 24;
  }
  return -24;
}

void FilesScreenKernel::setListing(FilesListing listing) {
  // Leaves the selection and the cursor as they were; pruneSelection must follow to drop keys that
  // the new listing lacks.
  listing_ = std::move(listing);
}

bool FilesScreenKernel::pruneSelection() {
  // Collected first, so that the selection is not changed while its ids are being walked.
  std::vector<std::string> gone;
  for (const auto& id : selection_.ids())
    if (!listing_.contains(id)) gone.push_back(id);
  if (gone.empty()) return false;
  selection_.setSelected(gone, false);
  return true;
}

void FilesScreenKernel::openSearch(std::string text) {
  // Selected rows may be missing from the results. The listing itself is not rebuilt here; that is
  // up to the caller.
  selection_.clear();
  searching_ = true;
  query_ = std::move(text);
}

void FilesScreenKernel::closeSearch() {
  selection_.clear();
  searching_ = false;
  query_.clear();
}

void FilesScreenKernel::setListWidth(double width) {
  wide_ = width >= kWideListWidth;
}

void FilesScreenKernel::setViewport(double offset, double height) {
  scrollOffset_ = offset;
  viewportHeight_ = height;
}

int FilesScreenKernel::pageSize() const {
  // Until the view reports its place, a height of 600 is assumed. The clamp makes a view lower
  // than one row still move by one.
  const double height = scrollOffset_ ? viewportHeight_ : 600;
  return std::clamp(static_cast<int>(std::floor(height / rowExtent())), 1, 1000);
}

std::vector<std::string> FilesScreenKernel::targets() const {
  // A selection goes before the cursor. The cursor is checked against the size, because a new
  // listing may be shorter.
  if (selection_.isActive()) return selection_.ids();
  const int cursor = selection_.cursor();
  if (cursor >= 0 && cursor < static_cast<int>(listing_.size())) return {listing_.keyAt(cursor)};
  return {};
}

std::optional<double> FilesScreenKernel::moveCursor(int index, bool extend) {
  const int count = static_cast<int>(listing_.size());
  if (count == 0) return std::nullopt;
  // Callers may pass places beyond either end, as the arrow and page keys do.
  index = std::clamp(index, 0, count - 1);
  if (extend) {
    // The anchor is set once and then stays, so further shifted moves grow or shrink the same
    // range.
    if (selection_.anchor() == -1)
      selection_.setAnchor(selection_.cursor() >= 0 ? selection_.cursor() : index);
    selection_.selectRange(listing_.keys(), selection_.anchor(), index);
  } else {
    selection_.clear();
    selection_.setAnchor(index);
  }
  selection_.setCursor(index, true);
  pendingScroll_.reset();
  if (!scrollOffset_) return std::nullopt;
  // The summary row takes up height but has no place, so it is added here. With rows of 40, place
  // 10 below a summary starts at 440; a view of 400 at offset 0 must scroll to 440 + 40 - 400 =
  // 80.
  const double top = (index + listing_.leading()) * rowExtent();
  if (top < *scrollOffset_)
    pendingScroll_ = top;
  else if (top + rowExtent() > *scrollOffset_ + viewportHeight_)
    pendingScroll_ = top + rowExtent() - viewportHeight_;
  // None when the row is already in full view. handleKey drops this result, so the target also
  // stays in pendingScroll_.
  return pendingScroll_;
}

bool FilesScreenKernel::click(int index, bool shift, bool command, int64_t nowMs) {
  if (index < 0 || index >= static_cast<int>(listing_.size())) return false;
  const std::string key = listing_.keyAt(index);
  // Without an anchor, a shift click is treated as one of the clicks below.
  if (shift && selection_.anchor() >= 0) {
    selection_.selectRange(listing_.keys(), selection_.anchor(), index);
    selection_.setCursor(index, false);
    return false;
  }
  if (command) {
    selection_.setAnchor(index);
    selection_.setCursor(index, false);
    selection_.toggle(key);
    return false;
  }
  // Compares keys, not places, so two quick clicks on one spot do not count when the row there has
  // changed between them.
  const bool twice = lastClickKey_ == key && nowMs - lastClickAt_ < kDoubleClickMs;
  lastClickAt_ = nowMs;
  // Forgotten after a double click, so a third quick click starts a new pair instead of opening
  // again.
  lastClickKey_ = twice ? std::nullopt : std::optional<std::string>(key);
  if (twice) return true;
  selection_.clear();
  selection_.setAnchor(index);
  selection_.setCursor(index, false);
  return false;
}

void FilesScreenKernel::clickedNowhere() {
  lastClickKey_.reset();
  selection_.clear();
  selection_.setAnchor(-1);
  selection_.setCursor(-1, false);
}

void FilesScreenKernel::resetForFolder() {
  // The pending cut is kept, so that it can be pasted in the folder being entered.
  selection_.clear();
  selection_.setAnchor(-1);
  selection_.setCursor(-1, false);
}

bool FilesScreenKernel::cut(const FilesIndex& index, const FolderKey& shown) {
  const auto keys = targets();
  if (keys.empty()) return false;
  // Built now, from the rows on screen, so paste needs neither this listing nor the selection. An
  // earlier cut is replaced.
  cutRequest_ = moveRequestFor(keys, listing_, index, shown);
  cutKeys_ = std::set<std::string>(keys.begin(), keys.end());
  return true;
}

void FilesScreenKernel::clearCut() {
  cutRequest_.reset();
  cutKeys_.clear();
}

std::optional<std::string> FilesScreenKernel::paste(const FolderKey& target, FilesMoveRequest& request) {
  // None is returned here with `request` untouched, and also after success. handleKey therefore
  // offers paste just while a cut is pending.
  if (!cutRequest_) return std::nullopt;
  if (!cutRequest_->canMoveInto(target)) {
    // A refusal keeps the cut, so another folder can be tried. The top level has no id to look up
    // and gets the other sentence.
    if (target && cutRequest_->blocked.count(*target))
      return std::string("A folder cannot go inside itself.");
    return std::string("Already here.");
  }
  request = std::move(*cutRequest_);
  clearCut();
  selection_.clear();
  return std::nullopt;
}

FilesKeyOutcome FilesScreenKernel::handleKey(const FilesKey& key, bool typing, bool folderShown) {
  if (key.type == FilesKey::Type::up) return {};
  if (searching_ && typing) {
    // While the search field has the focus, Escape and Down are the keys taken from it, and Down
    // just when there are results. Other keys stay with the field.
    if (key.key == kKeyEscape) return handledWith(FilesCommand::closeSearch);
    if (key.key == kKeyDown && !listing_.empty()) {
      moveCursor(0, false);
      return handledWith(FilesCommand::focusList);
    }
    return {};
  }
  if (typing) return {};
  const bool command = key.control || key.meta;
  // Tested before the switch because copy must have neither shift nor alt.
  if (key.key == kKeyC && command && !key.shift && !key.alt) return handledWith(FilesCommand::copy);
  if (command) {
    switch (key.key) {
      case kKeyA:
        if (key.shift)
          selection_.clear();
        else
          selection_.setSelected(listing_.keys(), true);
        return handledWith(FilesCommand::none);
      case kKeyN:
        return handledWith(FilesCommand::newFolder);
      case kKeyX:
        return handledWith(FilesCommand::cut);
      case kKeyV:
        if (cutRequest_) return handledWith(FilesCommand::paste);
        return {};
      case kKeyF:
        // Carries the present query, so opening the search again keeps its text.
        return handledWith(FilesCommand::openSearch, query_);
      case kKeyUp:
        if (folderShown) return handledWith(FilesCommand::goUp);
        return {};
      default:
        return {};
    }
  }
  if (key.key == kKeyEscape) {
    // Each Escape undoes one layer: the cut, then the selection, the cursor, the search, and last
    // the folder itself.
    if (cutRequest_) {
      clearCut();
      return handledWith(FilesCommand::none);
    }
    if (selection_.isActive()) {
      selection_.clear();
      return handledWith(FilesCommand::none);
    }
    if (selection_.cursor() >= 0) {
      selection_.setCursor(-1, false);
      return handledWith(FilesCommand::none);
    }
    if (searching_) return handledWith(FilesCommand::closeSearch);
    if (folderShown) return handledWith(FilesCommand::goUp);
    return {};
  }
  const int cursor = selection_.cursor();
  const int page = pageSize();
  std::optional<int> to;
  switch (key.key) {
    case kKeyDown:
      to = cursor < 0 ? 0 : cursor + 1;
      break;
    case kKeyUp:
      to = cursor < 0 ? 0 : cursor - 1;
      break;
    case kKeyPageDown:
      // Counting from -1, a first Page Down with a page of 10 lands on place 9, the last row of
      // the first page.
      to = (cursor < 0 ? -1 : cursor) + page;
      break;
    case kKeyPageUp:
      to = (cursor < 0 ? -1 : cursor) - page;
      break;
    case kKeyHome:
      to = 0;
      break;
    case kKeyEnd:
      // -1 for an empty listing, where moveCursor returns before it uses the place.
      to = static_cast<int>(listing_.size()) - 1;
      break;
    default:
      break;
  }
  if (to) {
    moveCursor(*to, key.shift);
    return handledWith(FilesCommand::none);
  }
  // The moves above repeat while a key is held. Below this line repeats are dropped, so a held key
  // cannot toggle, open or trash again and again.
  if (key.type == FilesKey::Type::repeat) return {};
  if (key.key == kKeySpace && cursor >= 0 && cursor < static_cast<int>(listing_.size())) {
    selection_.setAnchor(cursor);
    selection_.toggle(listing_.keyAt(cursor));
    return handledWith(FilesCommand::none);
  }
  const auto targets = this->targets();
  if (key.key == kKeyReturn || key.key == kKeyEnter) {
    // Opening needs exactly one target that is still listed.
    if (targets.size() == 1 && listing_.contains(targets.front())) return handledWith(FilesCommand::open);
    return {};
  }
  if (key.key == kKeyDelete || key.key == kKeyBackspace) {
    if (!targets.empty()) return handledWith(FilesCommand::trash);
    return {};
  }
  if (key.key == kKeyF2) {
    if (targets.size() == 1) return handledWith(FilesCommand::rename);
    return {};
  }
  // Control and meta have returned by now, so this stops Alt combinations from being taken as
  // typed text.
  if (key.meta || key.control || key.alt) return {};
  // With shift, or with no target, M falls through and is treated as typed text.
  if (key.key == kKeyM && !key.shift && !targets.empty()) return handledWith(FilesCommand::moveTo);
  // Read from the text, not the key code, as some layouts need shift for a slash. It must come
  // before the typed character below, or the slash would land in the query.
  if (key.text == "/") return handledWith(FilesCommand::openSearch);
  // Typing over the list starts a search with that character as its first text.
  if (auto typed = typedCharacter(key.text)) return handledWith(FilesCommand::openSearch, *typed);
  return {};
}

}  // namespace ombrel::files
