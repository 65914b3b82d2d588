#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ui/key_chords.h"
#include "features/timeline/contracts/timeline_contracts.h"
#include "features/timeline/grid/grid_geometry.h"
#include "features/timeline/grid/month_jump.h"
#include "features/timeline/grid/timeline_selection.h"

namespace ombrel {

// What the grid's keys and commands read of their screen and ask of it. The timeline screen implements
// it; the parts that belong to later subsystems (the viewer and info sheet, hand-off, looks, trash
// confirmations, the month picker, burst stacks) reach them through it.
class GridCommandHost {
 public:
  virtual ~GridCommandHost() = default;

  // The grid's scope without its filters.
  virtual const TimelineScope& scope() const = 0;
  // The unstacked, filtered snapshot; none while nothing is loaded.
  virtual TimelineSnapshot::Ptr snapshot() const = 0;
  // The cells as laid out (a stacked snapshot when bursts are stacked), with their geometry; none before
  // the first layout.
  virtual const GridGeometry* layout() const = 0;
  virtual double scrollOffset() const = 0;
  virtual double viewportHeight() const = 0;
  virtual double maxScrollExtent() const = 0;
  virtual double windowWidth() const = 0;
  virtual bool mounted() const { return true; }
  virtual bool gridHasFocus() const = 0;
  virtual bool typing() const = 0;
  virtual bool offersFilters() const = 0;
  virtual bool filtersInUse() const = 0;
  virtual bool filterRowOpen() const = 0;
  // The bar laid over the Photos timeline's top while something is selected.
  virtual double selectionBarHeight() const { return 56; }
  virtual bool reducedMotion() const { return false; }
  virtual QObject* context() = 0;

  // Burst stacks: none until they are built.
  virtual bool stacksBursts() const { return false; }
  virtual bool anyBurstUnfolded() const { return false; }
  virtual bool inUnfoldedBurst(int /*cell*/) const { return false; }
  virtual void foldAllBursts() {}
  virtual void toggleBurstAt(int /*cell*/, const std::string& /*shownId*/) {}
  // The frame a folded stack shows; the cell's own id elsewhere.
  virtual std::string shownIdOf(int cell) const;

  virtual void stepGridLevel(int step) = 0;
  virtual void toggleFilters(bool byKey) = 0;
  virtual void clearFilters() = 0;
  virtual void go(const std::string& location) = 0;
  virtual void openViewer(int cell, bool withInspector) = 0;
  virtual void openInfoSheet(const std::string& id) = 0;
  virtual void copyFiles(const std::vector<std::string>& ids, bool smaller) = 0;
  virtual void copyLook(const std::string& id) = 0;
  virtual bool hasCopiedLook() const = 0;
  virtual void pasteLook(const std::vector<std::string>& ids) = 0;
  virtual void enhance(const std::vector<std::string>& ids) = 0;
  // "Move to trash?" when some files exist only in the library; true to go on.
  virtual QCoro::Task<bool> confirmTrash(std::vector<std::string> ids) = 0;
  // "Delete permanently?" with the counts it names; true only when its destructive button was pressed.
  virtual QCoro::Task<bool> confirmPermanentDelete(std::vector<std::string> ids) = 0;
  virtual QCoro::Task<std::optional<YearMonth>> pickMonth(std::map<int, std::map<int, std::string>> months,
                                                          std::optional<YearMonth> current) = 0;
  virtual void scrollTo(double offset, bool animate) = 0;
  virtual void showToast(const std::string& text) = 0;
};

// "Skipped 1 file still waiting to upload", "Skipped 3 files still waiting to upload".
std::string skippedWaitingText(size_t count);

// The grid's keys and photo commands: which command applies in this grid, what it acts on (the selection,
// else the cell under a visible cursor) and which operation it calls.
class GridCommands {
 public:
  GridCommands(GridCommandHost& host, TimelineSelection& selection, std::shared_ptr<FileActions> files,
               std::shared_ptr<PendingActions> pending);

  // True when the key was taken; false lets it travel on to the screen and the shell.
  bool onKey(const KeyPress& press);
  bool commandApplies(PhotoCommand command) const;
  // The commands the menu bar shows enabled.
  QList<int> enabledCommands() const;
  void runFromMenu(PhotoCommand command);
  // True when the command applies and has something to act on; does the work only when `run`.
  bool runCommand(PhotoCommand command, bool run);
  // The info of one file: the viewer with its inspector on a wide window when the grid shows the file,
  // else the info sheet.
  void showInfo(const std::string& id);

  std::vector<std::string> commandTargets() const;
  // The ids without the files still waiting to upload, telling how many were left out.
  std::vector<std::string> skipWaiting(const std::vector<std::string>& ids);
  // Moves ids (by default the selected ones) to the trash; in the Trash, deletes them for good after
  // "Delete permanently?".
  QCoro::Task<> trashSelection(std::optional<std::vector<std::string>> ids = std::nullopt);
  QCoro::Task<> editDetails(std::vector<std::string> ids);
  void selectAll();
  QCoro::Task<> jumpToDate();
  // Anchor on the cell, the cell toggled, the cursor moved there keeping its visibility.
  void selectCell(int index);
  // A day header's select control: every file of the day selected, or unselected when all were; select
  // mode and the anchor on the day's first cell stay even when this empties the selection.
  void selectDay(int section);
  // A tap or click on a cell: Shift-click adds the range from the anchor; with a selection (or Ctrl held
  // with the mouse) the cell is toggled; else the viewer opens on it.
  void tapCell(int index, bool mouse, bool shift, bool ctrl);
  // Scrolls the least that shows the whole cell below its day header.
  void keepInView(int cell);
  // The host took a new snapshot: a select-all or a day's select given while it held only the first page
  // reaches the rest of the list once the whole list is in.
  void snapshotChanged();

 private:
  bool inScope(TimelineScopeKind kind) const { return host_.scope().kind() == kind; }
  bool isPhotosTimeline() const { return host_.scope() == TimelineScope::timeline(); }
  int cellCount() const;
  std::vector<std::string> cellIds() const;
  std::vector<std::string> framesOf(int cell) const;
  void clampCursor();
  bool onEscape(const KeyPress& press);
  bool moveCursor(const KeyPress& press);
  void unselectAll();
  bool isWaiting(const std::string& id, const TimelineSnapshot* snapshot) const;
  QCoro::Task<> runAction(PhotoCommand command, std::vector<std::string> targets);

  // Acts at once on the rows held; a day that may go on past a first page is finished on the whole list.
  void holdForWholeList(const TimelineSnapshot::Ptr& page, std::optional<int64_t> dayKey, bool select);

  // A choice made on a first page, for the rows it did not hold: every row, or one day's.
  struct HeldChoice {
    std::optional<int64_t> dayKey;
    bool select = true;
  };
  TimelineSnapshot::Ptr heldPage_;
  std::vector<HeldChoice> heldChoices_;
  GridCommandHost& host_;
  TimelineSelection& selection_;
  std::shared_ptr<FileActions> files_;
  std::shared_ptr<PendingActions> pending_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel
