#pragma once

// The Files screen's state without a window: the rows of a listing, the selection and its cursor, the
// clicks, the key map, cut and paste, and where the list scrolls. The screen's controller feeds it the
// index, the folder shown and the waiting files, and runs the commands it hands back.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "features/files/commands/files_keys.h"
#include "features/files/commands/files_rows.h"
#include "features/files/index/files_queries.h"
#include "features/timeline/grid/timeline_selection.h"

namespace ombrel::files {

// At most this many waiting files are listed one by one; above it one summary row stands for them.
inline constexpr int64_t kWaitingRowsShown = 50;
inline constexpr double kWideListWidth = 560;
inline constexpr double kWideRowExtent = 44;
inline constexpr double kNarrowRowExtent = 60;
inline constexpr int64_t kDoubleClickMs = 400;

// True when the trimmed query holds a word: a blank query lists the folder as when browsing.
bool searchesFor(std::string_view query);
// `waiting`: the rows of the folder's waiting files, none while they have not arrived.
FilesListing listingFor(const FilesIndexPtr& index, const FolderKey& folder, bool searching,
                        std::string_view query, const std::vector<WaitingPlainFile>* waiting);
// The member of the waiting files a folder watches: its queued collections as a JSON list, "" for none.
std::string waitingKeyFor(const FilesIndex& index, const FolderKey& folder);
// 24 when going deeper (or from the top level), -24 when going up or sideways.
int arrivalShiftFor(const FilesIndex& index, const FolderKey& previous, const FolderKey& next);

// One key event: Qt's key code, the modifiers, the text it types.
struct FilesKey {
  enum class Type { down, repeat, up };
  Type type = Type::down;
  int key = 0;
  bool keypad = false;
  bool shift = false;
  bool control = false;
  bool meta = false;
  bool alt = false;
  std::string text;
};

// What the controller does after a key or a click; the selection is already changed by then.
enum class FilesCommand {
  none,
  closeSearch,
  focusList,
  copy,
  newFolder,
  cut,
  paste,
  openSearch,
  goUp,
  open,
  trash,
  rename,
  moveTo,
};

struct FilesKeyOutcome {
  bool handled = false;
  FilesCommand command = FilesCommand::none;
  std::string text;  // the query of openSearch
  bool operator==(const FilesKeyOutcome&) const = default;
};

class FilesScreenKernel {
 public:
  FilesScreenKernel() = default;

  TimelineSelection& selection() { return selection_; }
  const TimelineSelection& selection() const { return selection_; }

  // A new listing; selected keys it no longer holds are dropped (true when some were).
  void setListing(FilesListing listing);
  bool pruneSelection();
  const FilesListing& listing() const { return listing_; }

  bool searching() const { return searching_; }
  const std::string& query() const { return query_; }
  void openSearch(std::string text);
  void setQuery(std::string text) { query_ = std::move(text); }
  void closeSearch();

  // The width the list has: its row height follows.
  void setListWidth(double width);
  bool wide() const { return wide_; }
  double rowExtent() const { return wide_ ? kWideRowExtent : kNarrowRowExtent; }
  // The list's scroll position and viewport, once it has them.
  void setViewport(double offset, double height);
  int pageSize() const;

  // What commands act on: the selection, else the cursor's row.
  std::vector<std::string> targets() const;

  // Clamps to the rows; with extend, adds the range from the anchor. The offset to jump to, when the row is
  // out of view.
  std::optional<double> moveCursor(int index, bool extend);
  // The jump the last cursor move asked for, once.
  std::optional<double> takeScroll() { return std::exchange(pendingScroll_, std::nullopt); }
  // A click at selectable index i. True when it opens the row (a double click).
  bool click(int index, bool shift, bool command, int64_t nowMs);
  void clickedNowhere();
  // Clears the selection, drops anchor and cursor: what entering another folder does.
  void resetForFolder();

  // Cut and paste.
  bool cut(const FilesIndex& index, const FolderKey& shown);
  const std::optional<FilesMoveRequest>& cutRequest() const { return cutRequest_; }
  const std::set<std::string>& cutKeys() const { return cutKeys_; }
  void clearCut();
  // The refusal text when the cut cannot go into `target`; none when it can (the cut is then taken).
  std::optional<std::string> paste(const FolderKey& target, FilesMoveRequest& request);

  // The key map. `typing`: a text field has the focus; `folderShown`: not at the top level.
  FilesKeyOutcome handleKey(const FilesKey& key, bool typing, bool folderShown);

 private:
  TimelineSelection selection_;
  FilesListing listing_;
  bool searching_ = false;
  std::string query_;
  bool wide_ = true;
  std::optional<double> scrollOffset_;
  std::optional<double> pendingScroll_;
  double viewportHeight_ = 600;
  std::optional<FilesMoveRequest> cutRequest_;
  std::set<std::string> cutKeys_;
  std::optional<std::string> lastClickKey_;
  int64_t lastClickAt_ = 0;
  FolderKey shown_;

 public:
  // The folder shown, for the requests waiting rows make.
  void setShown(FolderKey folder) { shown_ = std::move(folder); }
  const FolderKey& shown() const { return shown_; }
};

}  // namespace ombrel::files
