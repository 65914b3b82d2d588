#pragma once

#include <QtQml/qqmlregistration.h>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "core/container/provider_container.h"
#include "core/container/shared_future.h"
#include "core_media/src/edit/stored_photo_edits.h"
#include "features/search/screens/grid_filter_bar_model.h"
#include "features/timeline/bars/timeline_bars.h"
#include "features/timeline/commands/grid_commands.h"
#include "features/timeline/grid/grid_zoom.h"
#include "features/timeline/model/file_grid.h"
#include "features/timeline/model/viewer_args.h"
#include "features/timeline/positions/grid_place_memory.h"
#include "features/timeline/screens/grid_view_math.h"

namespace ombrel {

// A badge a screen lays over a cell's bottom-left corner in place of the favourite heart (the trash's
// days left).
struct CellOverlay {
  std::string text;
  bool operator==(const CellOverlay&) const = default;
};
using BadgeFor = std::function<std::optional<CellOverlay>(const TimelineEntry&)>;

// The state of one photo grid page: the scope's snapshot, its layout at the page's width and zoom level,
// the selection and keyboard cursor, the reader's place through data and zoom changes, and the fling
// date label. The grid item draws from it; the bars and menus read its counts and scope.
class TimelineScreenController : public QObject, public GridCommandHost, public FileGrid {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made per page by the timeline screens")
  Q_PROPERTY(QString title READ title NOTIFY titleChanged)
  Q_PROPERTY(QString scopeKind READ scopeKind NOTIFY scopeChanged)
  // The photo commands the menu bar offers while the grid holds the focus: they follow the scope alone.
  Q_PROPERTY(QList<int> enabledCommands READ enabledCommands NOTIFY scopeChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
  Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY stateChanged)
  Q_PROPERTY(int photoCount READ photoCount NOTIFY stateChanged)
  Q_PROPERTY(int selectionCount READ selectionCount NOTIFY selectionChanged)
  Q_PROPERTY(bool selectionActive READ selectionActive NOTIFY selectionChanged)
  Q_PROPERTY(int level READ level NOTIFY layoutChanged)
  Q_PROPERTY(int columns READ columns NOTIFY layoutChanged)
  Q_PROPERTY(double contentHeight READ contentHeight NOTIFY layoutChanged)
  Q_PROPERTY(double dayHeaderHeight READ dayHeaderHeight NOTIFY layoutChanged)
  Q_PROPERTY(double edgeInset READ edgeInset CONSTANT)
  Q_PROPERTY(QString scrubLabel READ scrubLabel NOTIFY scrubLabelChanged)
  // The selection bars and the grid's menus (a TimelineBars).
  Q_PROPERTY(QObject* bars READ bars CONSTANT)
  // The filters: whether the grid offers them, the bar (a GridFilterBarModel while it is open), the
  // button's count and the filtered line.
  Q_PROPERTY(bool offersFilters READ offersFilters NOTIFY filtersChanged)
  Q_PROPERTY(bool filtersInUse READ filtersInUse NOTIFY filtersChanged)
  Q_PROPERTY(bool filterRowOpen READ filterRowOpen NOTIFY filtersChanged)
  Q_PROPERTY(bool filterRowByKey READ filterRowByKey NOTIFY filtersChanged)
  Q_PROPERTY(int filterCount READ filterCount NOTIFY filtersChanged)
  Q_PROPERTY(QObject* filterBar READ filterBar NOTIFY filtersChanged)
  Q_PROPERTY(QString filteredText READ filteredText NOTIFY filteredTextChanged)

 public:
  // Past the built content, so the last row never sits on the window's edge.
  static constexpr double kEndPadding = 24;
  // Room at the grid's left and right, so no photo touches the navigation rail or the window's edge.
  static constexpr double kEdgeInset = 4;
  static constexpr int kScrubHideMs = 800;
  // The reader's scrolling has come to rest once it pauses this long: the place is remembered then.
  static constexpr int kScrollRestMs = 300;

  TimelineScreenController(ProviderContainer& container, TimelineScope scope, QString title,
                           QObject* parent = nullptr);
  ~TimelineScreenController() override;

  // The page's own controller, from the route's arguments: "scope" ("timeline", "favorites",
  // "dateRange" with "startMs" and "endMs") and "title". Null for a scope the grid cannot show.
  static TimelineScreenController* fromPage(ProviderContainer& container, const QVariantMap& page,
                                            QObject* parent);
  // A hold on the snapshot of the page's scope, so that its query runs before the page's controller is
  // made; empty for a scope the grid cannot show.
  static Subscription prepare(ProviderContainer& container, const QVariantMap& page);

  QString title() const { return title_; }
  // The view embedding the grid names it anew (a person renamed).
  void setTitle(QString title);
  // The embedding view's own entries of the "More" menu.
  void setExtraMenu(std::vector<GridMenuItem> extra);
  QString scopeKind() const;
  bool loading() const { return loading_; }
  QString errorText() const { return errorText_; }
  bool isEmpty() const { return !loading_ && errorText_.isEmpty() && (!snapshot_ || snapshot_->isEmpty()); }
  int photoCount() const { return snapshot_ ? snapshot_->size() : 0; }
  int selectionCount() const { return selection_.count(); }
  bool selectionActive() const { return selection_.isActive(); }
  int level() const { return level_; }
  int columns() const { return geometry_ ? geometry_->columns() : 0; }
  double contentHeight() const { return geometry_ ? geometry_->totalHeight() + kEndPadding : 0; }
  double dayHeaderHeight() const { return geometry_ ? geometry_->dayHeaderHeight() : 0; }
  double edgeInset() const { return kEdgeInset; }
  QString scrubLabel() const { return scrubLabel_; }
  Q_INVOKABLE QStringList selectedIds() const;
  TimelineBars* bars() const { return bars_; }

  TimelineSelection& selection() { return selection_; }
  GridCommands& commands() { return *commands_; }
  const GridGeometry* geometry() const { return geometry_ ? &*geometry_ : nullptr; }
  std::pair<int, int> builtWindow() const { return window_; }
  DecodeSize decodeSize() const { return decode_; }
  double monthTitleHeight() const { return geometry_ ? geometry_->monthTitleHeight() : 0; }
  std::string headerLabel(int section) const;
  const PendingIndex* pendingIndex() const { return pending_.get(); }
  // The share of an upload under way, by queue row; none before it has sent anything.
  std::optional<double> uploadFraction(int64_t rowId) const;
  // The mark of a file's saved edit, none when it has none that changes anything; files waiting to upload
  // never show one.
  std::optional<media::EditMark> editMarkOf(const TimelineEntry& entry) const;
  // The badge the screen lays over an entry's cell: the trash's days left by default in the trash.
  std::optional<CellOverlay> badgeFor(const TimelineEntry& entry) const;
  void setBadgeFor(BadgeFor badgeFor);
  // The pill a screen lays over an entry's thumbnail ("Looks like"); empty for none.
  std::string pillFor(const TimelineEntry& entry) const {
    return pillFor_ ? pillFor_(entry.id) : std::string();
  }

  // FileGrid.
  void showScope(TimelineScope scope) override;
  void setPillFor(PillFor pillFor) override;
  void setOnOpen(std::function<void()> onOpen) override { onOpen_ = std::move(onOpen); }
  void followCount(std::function<void(int64_t)> listener) override;
  // Where the grid item draws a cell in the window, none when it is not wholly in view; the item sets it.
  using CellLocator = std::function<std::optional<ViewerRect>(int index)>;
  void setCellLocator(CellLocator locator) { cellLocator_ = std::move(locator); }
  // The id whose cell stays empty while the viewer's picture flies over it; empty for none.
  const std::string& flightId() const { return flightId_; }
  void setFlightId(const std::string& id);
  // What the trash's days count from; by default the system clock.
  void setNow(std::function<int64_t()> now) { now_ = std::move(now); }

  // The grid's size in the window and the window's width (the column targets follow it).
  void setViewport(double width, double height, double windowWidth, double devicePixelRatio);
  // At most how many cells the grid builds for the top of the list at the current level and viewport,
  // known before the first list has come (0 while the viewport is unknown).
  int firstScreenCells() const;
  // The offset the reader scrolled to; `byUser` counts towards the fling label.
  void setScrollOffset(double offset, bool byUser);
  void setGridFocus(bool focused) { gridFocus_ = focused; }
  // What the day labels count from; by default the device's date.
  void setToday(std::function<CivilDate()> today) { today_ = std::move(today); }
  // The jump-to-date dialog; without it Jump to Date picks nothing.
  using MonthPicker = std::function<QCoro::Task<std::optional<YearMonth>>(
      std::map<int, std::map<int, std::string>> months, std::optional<YearMonth> current)>;
  void setMonthPicker(MonthPicker picker) { monthPicker_ = std::move(picker); }
  // The date turned: the day headers read their labels again.
  void relabelDays() { Q_EMIT layoutChanged(); }
  // The confirmations of moving to the trash and deleting for good; without them nothing is removed.
  using Confirm = std::function<QCoro::Task<bool>(std::vector<std::string> ids)>;
  void setConfirmations(Confirm trash, Confirm deleteForGood);
  // The page's answer to a question the screen asked through confirmationRequested.
  Q_INVOKABLE void answerConfirmation(int request, bool confirmed);

  Q_INVOKABLE void retry();
  // The empty Photos timeline's way to the watched folders.
  Q_INVOKABLE void openWatchedFolders();
  // Failed uploads open above the grid, so going back returns to it.
  void openFailedUploads();
  Q_INVOKABLE void clearSelection() { selection_.clear(); }
  Q_INVOKABLE void selectAll() { commands_->selectAll(); }
  Q_INVOKABLE void selectDay(int section) { commands_->selectDay(section); }
  Q_INVOKABLE void toggleCell(int index) { commands_->selectCell(index); }
  // Moves the selection to the trash (in the Trash, deletes it for good) after its confirmation.
  Q_INVOKABLE void trashSelection();
  QList<int> enabledCommands() const;
  // A photo command chosen in the menu bar: on the selection, else the photo under the cursor.
  Q_INVOKABLE void runMenuCommand(int command);
  // The photos leave the window as files, the first one the pressed one; false when nothing takes them.
  bool dragOut(const QStringList& ids);

  // GridCommandHost.
  const TimelineScope& scope() const override { return scope_; }
  TimelineSnapshot::Ptr snapshot() const override { return snapshot_; }
  const GridGeometry* layout() const override { return geometry(); }
  double scrollOffset() const override { return offset_; }
  double viewportHeight() const override { return height_; }
  double maxScrollExtent() const override { return std::max(0.0, contentHeight() - height_); }
  double windowWidth() const override { return windowWidth_; }
  bool mounted() const override { return true; }
  bool gridHasFocus() const override { return gridFocus_; }
  bool typing() const override { return false; }
  bool offersFilters() const override;
  bool filtersInUse() const override { return filterState_.inUse(); }
  bool filterRowOpen() const override { return filterState_.rowOpen(); }
  bool filterRowByKey() const { return filterState_.openedByKey(); }
  int filterCount() const { return filterState_.filters().activeCount(); }
  QObject* filterBar() const;
  QString filteredText() const;
  const SearchFilters& filters() const { return filterState_.filters(); }
  // The grid's filters, from its bar or a caller; empty filters show the whole scope again.
  void setFilters(const SearchFilters& filters);
  Q_INVOKABLE void toggleFiltersFromButton() { toggleFilters(false); }
  Q_INVOKABLE void clearFiltersFromLine() { clearFilters(); }
  bool reducedMotion() const override;
  QObject* context() override { return this; }
  bool stacksBursts() const override { return followsStacks_; }
  bool anyBurstUnfolded() const override;
  bool inUnfoldedBurst(int cell) const override;
  void foldAllBursts() override;
  void toggleBurstAt(int cell, const std::string& shownId) override;
  // Whether the folded stack at `cell` can become one merged photo now (none of its frames is one
  // already), and that merge, aligned to the frame the stack shows.
  bool canMergeStackAt(int cell) const;
  void mergeStackAt(int cell);
  void stepGridLevel(int step) override;
  void toggleFilters(bool byKey) override;
  void clearFilters() override { setFilters(SearchFilters{}); }
  void go(const std::string& location) override;
  void openViewer(int cell, bool withInspector) override;
  // The viewer opens on the file with its info sheet over it.
  void openInfoSheet(const std::string& id) override;
  void copyFiles(const std::vector<std::string>& ids, bool smaller) override;
  void copyLook(const std::string&) override {}
  bool hasCopiedLook() const override { return false; }
  void pasteLook(const std::vector<std::string>&) override {}
  void enhance(const std::vector<std::string>&) override {}
  QCoro::Task<bool> confirmTrash(std::vector<std::string> ids) override;
  QCoro::Task<bool> confirmPermanentDelete(std::vector<std::string> ids) override;
  QCoro::Task<std::optional<YearMonth>> pickMonth(std::map<int, std::map<int, std::string>> months,
                                                  std::optional<YearMonth> current) override;
  void scrollTo(double offset, bool animate) override;
  void showToast(const std::string& text) override;

 Q_SIGNALS:
  void titleChanged();
  void scopeChanged();
  void stateChanged();
  void selectionChanged();
  // A new geometry (columns, width or snapshot shape).
  void layoutChanged();
  // Entries changed in place (favourites, pending marks, saved edits, days left): cells refresh what they
  // show.
  void entriesChanged();
  void windowChanged();
  // The grid moves its view to this offset without counting it as the reader's scroll.
  void scrollRequested(double offset);
  void scrubLabelChanged();
  void flightIdChanged();
  void filtersChanged();
  void filteredTextChanged();
  // The page shows a confirmation and answers it with answerConfirmation(request, ...).
  void confirmationRequested(int request, const QString& title, const QString& text,
                             const QString& confirmLabel, bool destructive);

 private:
  void take(const AsyncValue<TimelineSnapshot::Ptr>& value);
  // The scope the grid shows: its own, narrowed by the filters in use.
  TimelineScope shownScope() const { return scope_.withFilters(filterState_.filters()); }
  void listenSnapshots();
  // The unfiltered Photos timeline of an open library with "Stack bursts" on shows burst stacks.
  bool showsBurstStacks() const;
  void countWhole(const TimelineSnapshot::Ptr& snapshot);
  void relayout();
  void followScroll(bool force);
  // Asks the page; false when the screen goes first.
  QCoro::Task<bool> askPage(QString title, QString text, QString confirmLabel, bool destructive);

  ProviderContainer& container_;
  TimelineScope scope_;
  QString title_;
  Subscription snapshots_;
  // Burst stacks: the setting, and the stacked snapshots (the plain ones show until the first arrives).
  Subscription stackSetting_;
  Subscription stacked_;
  bool followsStacks_ = false;
  // The unfiltered scope's snapshot while filters are in use: the filtered line's whole count.
  Subscription wholeSub_;
  bool countingWhole_ = false;
  GridFilterState filterState_;
  std::unique_ptr<GridFilterBarModel> filterBar_;
  std::optional<int64_t> filteredCount_;
  std::optional<int64_t> wholeCount_;
  bool unfilteredHasPhotos_ = false;
  Subscription levels_;
  Subscription pendingSub_;
  Subscription sessionSub_;
  // The place was written as the library locked; a screen going after that has nothing to write to.
  bool placeSavedForLock_ = false;
  Subscription fractionsSub_;
  Subscription editsSub_;
  Subscription trashDaysSub_;
  PendingFractions fractions_;
  // The saved edits' marks by file.
  std::map<std::string, media::EditMark> editMarks_;
  int64_t trashDays_ = 30;
  BadgeFor badgeFor_;
  PillFor pillFor_;
  std::function<void()> onOpen_;
  std::function<void(int64_t)> countListener_;
  // A new scope's first list starts the grid at its top instead of keeping the reader's place.
  bool freshScope_ = false;
  CellLocator cellLocator_;
  std::string flightId_;
  std::function<int64_t()> now_;
  TimelineSnapshot::Ptr snapshot_;
  PendingIndexPtr pending_;
  bool loading_ = true;
  QString errorText_;
  TimelineSelection selection_;
  std::shared_ptr<void> selectionToken_;
  std::unique_ptr<GridCommands> commands_;
  TimelineBars* bars_ = nullptr;
  std::optional<GridGeometry> geometry_;
  double width_ = 0;
  double height_ = 0;
  double windowWidth_ = 0;
  double dpr_ = 1;
  double offset_ = 0;
  int level_ = kDefaultGridLevel;
  DecodeSize decode_;
  std::pair<int, int> window_{0, 0};
  PlaceAnchor anchor_;
  bool gridFocus_ = false;
  bool relayingOut_ = false;
  QString scrubLabel_;
  QTimer scrubTimer_;
  QElapsedTimer clock_;
  double lastPixels_ = 0;
  qint64 lastMicros_ = -1;
  std::function<CivilDate()> today_;
  std::unique_ptr<GridPlaceMemory> place_;
  QTimer restTimer_;
  Confirm confirmTrash_;
  MonthPicker monthPicker_;
  Confirm confirmDelete_;
  std::map<int, SharedFuture<bool>> questions_;
  int lastQuestion_ = 0;
};

}  // namespace ombrel
