#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_sync/src/db/storage_queries.h"
#include "features/settings/storage/storage_texts.h"

// The list of every stored original by size: its filters, selection, cursor keys and texts.
namespace ombrel::settings::storage {

using sync::db::SizedItem;
using SizedItems = std::shared_ptr<const std::vector<SizedItem>>;

enum class SizeWhere { any, here, away };
std::string whereLabel(SizeWhere where);
bool matches(const SizedItem& item, SizeKind kind, SizeWhere where);

struct FilteredList {
  std::vector<const SizedItem*> rows;
  int64_t total = 0;
  // The ids of the rows that are not plain files, in order: made when a row first opens, as most lists
  // are looked at and never opened.
  const std::vector<std::string>& viewerIds() const;

 private:
  mutable std::optional<std::vector<std::string>> viewerIds_;
};

// The filtered list, made again only when the items, the kind or the place changed.
class SizeFilter {
 public:
  const FilteredList& filtered(const SizedItems& items, SizeKind kind, SizeWhere where);
  int runs() const { return runs_; }

 private:
  SizedItems items_;
  SizeKind kind_ = SizeKind::all;
  SizeWhere where_ = SizeWhere::any;
  FilteredList list_;
  int runs_ = 0;
};

struct Cursor {
  size_t index = 0;
  bool shown = false;
  bool operator==(const Cursor&) const = default;
};

// Keeps the selection to the shown rows and the cursor on one of them.
void fitToList(const FilteredList& list, std::set<std::string>& selection, Cursor& cursor);

enum class ListKey { a, down, up, pageDown, pageUp, home, end, space, enter, del, backspace, escape, other };

struct KeyOutcome {
  enum class Act { none, selectAll, clearSelection, toggle, open, trash, hideCursor };
  bool handled = false;
  Act act = Act::none;
  std::vector<std::string> ids;  // toggle, open: one id; trash: the rows
  bool moved = false;            // the cursor moved: bring its row into view
};
// `pageSize`: whole rows in view (1 to 100).
KeyOutcome listKey(ListKey key, bool command, bool shift, const FilteredList& list,
                   const std::set<std::string>& selection, Cursor& cursor, int pageSize);
int pageSizeFor(double visibleHeight, double rowHeight);
// The least scroll that brings row `index` into view; none when it is in view.
std::optional<double> scrollToRow(size_t index, double headerHeight, double rowHeight, double scroll,
                                  double viewHeight, double maxScroll);

// "Video 1:05, 5 Mar 2024, on this computer": `durationText` is the video's length as the viewer writes it,
// `dayText` the capture day.
std::string rowSubtitle(const SizedItem& item, const std::string& durationText,
                        const std::optional<std::string>& dayText);
std::string headerTitle(const FilteredList& list);
std::string emptyText(bool anyItems);
std::string selectionCount(const FilteredList& list, const std::set<std::string>& selection);

struct MenuEntry {
  std::string label;  // empty: a divider
  std::string value;
  std::string icon;
  std::string shortcut;
  bool operator==(const MenuEntry&) const = default;
};
std::vector<MenuEntry> rowMenu(const SizedItem& item);

struct BarAction {
  std::string icon;
  std::string label;
  std::string action;  // "keepIn", "open", "home", "day"
  bool enabled = true;
  bool operator==(const BarAction&) const = default;
};
// `single`: the one selected row, when exactly one is.
std::vector<BarAction> barActions(bool severalStores, const SizedItem* single);
inline constexpr double kCompactBarBelow = 560;

// The confirmation of a move to the trash.
std::string trashTitle(size_t count);
std::string trashText(int64_t totalBytes, size_t count, std::optional<int64_t> retentionDays,
                      const std::string& onlyInLibraryNote);

// Where "Show in its album" goes: an album before a source before a plain-files folder.
struct HomeCollection {
  std::string id;
  std::string kind;
};
std::optional<HomeCollection> chooseHome(const std::vector<HomeCollection>& memberships);

}  // namespace ombrel::settings::storage
