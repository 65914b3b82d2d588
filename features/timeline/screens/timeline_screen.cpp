#include "features/timeline/screens/timeline_screen.h"
#include "features/trash/confirm/permanent_delete.h"

#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "core/providers/core_providers.h"
#include "core/session/session_notifier.h"
#include "core/settings/app_settings.h"
#include "core/shell/app_root.h"
#include "core/theme/theme.h"
#include "core/ui/toast_state.h"
#include "features/search/filters/grid_base.h"
#include "features/search/screens/library_filter_stores.h"
#include "features/timeline/bursts/burst_providers.h"
#include "features/timeline/bursts/burst_stacks.h"
#include "features/timeline/commands/grid_level_step.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/timeline/grid/grid_place.h"
#include "features/timeline/grid/grid_zoom.h"
#include "features/timeline/model/viewer_args.h"
#include "features/timeline/snapshots/locale_day_texts.h"
#include "features/timeline/snapshots/timeline_snapshot_provider.h"

namespace ombrel {

namespace {

// Every frame counts: a stacked snapshot carries the unstacked one.
const TimelineSnapshot& unstacked(const TimelineSnapshot& snapshot) {
  return snapshot.isStacked() && snapshot.base() ? *snapshot.base() : snapshot;
}

CivilDate deviceToday() {
  const QDate today = QDate::currentDate();
  return {today.year(), today.month(), today.day()};
}

std::optional<TimelineScope> scopeOfPage(const QVariantMap& args) {
  const QString kind = args.value(QStringLiteral("scope")).toString();
  if (kind == QLatin1String("timeline")) return TimelineScope::timeline();
  if (kind == QLatin1String("favorites")) return TimelineScope(TimelineScopeKind::favorites);
  if (kind == QLatin1String("trash")) return TimelineScope(TimelineScopeKind::trash);
  // An album's photos (the album page's grid).
  if (kind == QLatin1String("collection")) {
    const QString id = args.value(QStringLiteral("collectionId")).toString();
    if (id.isEmpty()) return std::nullopt;
    return TimelineScope::collection(id.toStdString());
  }
  // A tag's photos, under every spelling the tag list found for it.
  if (kind == QLatin1String("tag")) {
    TagCount tag;
    tag.name = args.value(QStringLiteral("tagName")).toString().toStdString();
    tag.count = args.value(QStringLiteral("tagCount")).toLongLong();
    for (const QString& spelling : args.value(QStringLiteral("tagSpellings")).toStringList())
      tag.spellings.push_back(spelling.toStdString());
    if (tag.name.empty()) return std::nullopt;
    return TimelineScope::tag(std::move(tag));
  }
  if (kind == QLatin1String("archived")) return TimelineScope(TimelineScopeKind::archived);
  if (kind == QLatin1String("hidden")) return TimelineScope(TimelineScopeKind::hidden);
  if (kind == QLatin1String("review")) {
    const QString filter = args.value(QStringLiteral("review")).toString();
    if (filter == QLatin1String("noLocation")) return TimelineScope::review(ReviewFilter::noLocation);
    if (filter == QLatin1String("noAlbum")) return TimelineScope::review(ReviewFilter::noAlbum);
    return TimelineScope::review(ReviewFilter::guessedDate);
  }
  if (kind == QLatin1String("dateRange")) {
    bool fromOk = false;
    bool toOk = false;
    const qint64 from = args.value(QStringLiteral("startMs")).toLongLong(&fromOk);
    const qint64 to = args.value(QStringLiteral("endMs")).toLongLong(&toOk);
    if (!fromOk || !toOk || to <= from) return std::nullopt;
    return TimelineScope::dateRange(from, to);
  }
  // A page of chosen files (the photos of a place on the map), newest first. A page whose list follows
  // what its screen finds (the search) may start with none.
  if (kind == QLatin1String("files")) {
    std::vector<std::string> ids;
    for (const QString& id : args.value(QStringLiteral("ids")).toStringList())
      ids.push_back(id.toStdString());
    if (ids.empty() && !args.value(QStringLiteral("followsScreen")).toBool()) return std::nullopt;
    return TimelineScope::files(std::move(ids));
  }
  return std::nullopt;
}

}  // namespace

TimelineScreenController::TimelineScreenController(ProviderContainer& container, TimelineScope scope,
                                                   QString title, QObject* parent)
    : QObject(parent),
      container_(container),
      scope_(std::move(scope)),
      title_(title.isEmpty() ? QString::fromStdString(defaultScopeTitle(scope_)) : std::move(title)),
      now_([] { return QDateTime::currentMSecsSinceEpoch(); }),
      today_(deviceToday) {
  clock_.start();
  // Larger text makes taller day headers.
  connect(&Theme::instance(), &Theme::changed, this, [this] { relayout(); });
  scrubTimer_.setSingleShot(true);
  scrubTimer_.setInterval(kScrubHideMs);
  connect(&scrubTimer_, &QTimer::timeout, this, [this] {
    scrubLabel_.clear();
    Q_EMIT scrubLabelChanged();
  });

  restTimer_.setSingleShot(true);
  restTimer_.setInterval(kScrollRestMs);
  connect(&restTimer_, &QTimer::timeout, this, [this] {
    if (place_) place_->save(false);
  });
  try {
    place_ = std::make_unique<GridPlaceMemory>(
        container_.read(gridPositionsProvider), scope_,
        [this] {
          return GridViewport{geometry(), offset_, height_};
        },
        [this](double offset) { scrollTo(offset, false); });
    place_->start();
  } catch (...) {
    // No index to remember places in: the grid opens at the top.
    place_.reset();
  }

  std::shared_ptr<FileActions> files;
  std::shared_ptr<PendingActions> pending;
  try {
    files = container_.read(fileActionsProvider);
  } catch (...) {
    // Not wired: the commands that change files find nothing to call and do nothing.
  }
  try {
    pending = container_.read(pendingActionsProvider);
  } catch (...) {
  }
  commands_ = std::make_unique<GridCommands>(*this, selection_, std::move(files), std::move(pending));
  // Trashing is undone from its toast; nothing tells yet which files exist only in the library, so it does
  // not ask. Deleting for good always asks.
  confirmTrash_ = [](std::vector<std::string>) -> QCoro::Task<bool> { co_return true; };
  confirmDelete_ = [this](std::vector<std::string> ids) -> QCoro::Task<bool> {
    trash::AskConfirmation ask = [this](std::string title, std::string text, std::string confirm,
                                        bool destructive) -> QCoro::Task<bool> {
      auto asked = askPage(QString::fromStdString(title), QString::fromStdString(text),
                           QString::fromStdString(confirm), destructive);
      co_return co_await std::move(asked);
    };
    co_return co_await trash::confirmPermanentDeleteOf(container_, std::move(ask), std::move(ids));
  };
  selectionToken_ = selection_.listen([this] { Q_EMIT selectionChanged(); });

  GridMenuCallbacks menu;
  menu.columnsAt = [this](int level) { return columnsFor(level, isWideWindow(windowWidth_), width_); };
  menu.level = [this] { return level_; };
  bars_ = TimelineBars::forScreen(container_, *commands_, *this, selection_, std::move(menu), false, this);
  // The bar's labels and counts read the snapshot: favourites and waiting marks change them.
  connect(this, &TimelineScreenController::stateChanged, bars_->selectionBar(), &SelectionBarModel::refresh);
  connect(this, &TimelineScreenController::entriesChanged, bars_->selectionBar(),
          &SelectionBarModel::refresh);
  connect(this, &TimelineScreenController::layoutChanged, bars_->gridMenu(), &GridMenuModel::levelChanged);
  connect(this, &TimelineScreenController::stateChanged, bars_->gridMenu(),
          [this] { bars_->gridMenu()->setHasPhotos(photoCount() > 0); });

  try {
    levels_ = container_.listen(
        gridLevelProvider,
        [this](const int64_t& level) {
          const int next = static_cast<int>(std::clamp<int64_t>(level, kMinGridLevel, kMaxGridLevel));
          if (next == level_) return;
          level_ = next;
          relayout();
        },
        true, [](std::exception_ptr) {});
  } catch (...) {
    // No settings: the default level.
  }

  if (scope_.kind() == TimelineScopeKind::timeline) {
    try {
      stackSetting_ = container_.listen(bursts::stackBurstsProvider, [this](const bool&) {
        if (showsBurstStacks() != followsStacks_) listenSnapshots();
      });
    } catch (...) {
      // No settings: stacks follow the default.
    }
  }
  listenSnapshots();
  try {
    // A lock closes the library right after it is published, before this screen goes: the place is
    // written while the library is still open.
    sessionSub_ = container_.listen(
        sessionProvider,
        [this](const AsyncValue<SessionState>& value) {
          if (!value.value()) return;
          if (std::holds_alternative<Unlocked>(*value.value())) {
            placeSavedForLock_ = false;
          } else if (place_ && !placeSavedForLock_) {
            // A scroll's pending save would land after the library closed: this one takes its place.
            restTimer_.stop();
            place_->saveLeaving(false);
            placeSavedForLock_ = true;
          }
        },
        false, [](std::exception_ptr) {});
  } catch (...) {
  }
  try {
    pendingSub_ = container_.listen(
        pendingIndexProvider,
        [this](const AsyncValue<PendingIndexPtr>& value) {
          if (!value.value() || *value.value() == pending_) return;
          pending_ = *value.value();
          Q_EMIT entriesChanged();
        },
        true, [](std::exception_ptr) {});
  } catch (...) {
  }
  try {
    fractionsSub_ = container_.listen(
        pendingFractionsProvider,
        [this](const AsyncValue<PendingFractions>& value) {
          if (!value.value() || *value.value() == fractions_) return;
          fractions_ = *value.value();
          Q_EMIT entriesChanged();
        },
        true, [](std::exception_ptr) {});
  } catch (...) {
  }
  try {
    editsSub_ = container_.listen(
        photoEditsProvider,
        [this](const AsyncValue<PhotoEditMap>& value) {
          if (!value.value()) return;
          std::map<std::string, media::EditMark> marks;
          for (const auto& [id, edit] : *value.value()) {
            if (!edit.isNone()) marks.emplace(id, edit.icon());
          }
          if (marks == editMarks_) return;
          editMarks_ = std::move(marks);
          Q_EMIT entriesChanged();
        },
        true, [](std::exception_ptr) {});
  } catch (...) {
    // No library: nothing is edited.
  }
  if (scope_.kind() == TimelineScopeKind::trash) {
    try {
      trashDaysSub_ = container_.listen(
          trashRetentionProvider,
          [this](const AsyncValue<int64_t>& value) {
            if (!value.value() || *value.value() == trashDays_) return;
            trashDays_ = *value.value();
            Q_EMIT entriesChanged();
          },
          true, [](std::exception_ptr) {});
    } catch (...) {
    }
    badgeFor_ = [this](const TimelineEntry& entry) -> std::optional<CellOverlay> {
      if (!entry.trashedMs) return std::nullopt;
      return CellOverlay{
          trashDaysText(trashDaysLeft(*entry.trashedMs, static_cast<int>(trashDays_), now_()))};
    };
  }
}

std::optional<media::EditMark> TimelineScreenController::editMarkOf(const TimelineEntry& entry) const {
  if (entry.pending) return std::nullopt;
  const auto found = editMarks_.find(entry.id);
  if (found == editMarks_.end()) return std::nullopt;
  return found->second;
}

std::optional<CellOverlay> TimelineScreenController::badgeFor(const TimelineEntry& entry) const {
  return badgeFor_ ? badgeFor_(entry) : std::nullopt;
}

void TimelineScreenController::setBadgeFor(BadgeFor badgeFor) {
  badgeFor_ = std::move(badgeFor);
  Q_EMIT entriesChanged();
}

void TimelineScreenController::setPillFor(PillFor pillFor) {
  pillFor_ = std::move(pillFor);
  Q_EMIT entriesChanged();
}

void TimelineScreenController::followCount(std::function<void(int64_t)> listener) {
  countListener_ = std::move(listener);
  if (countListener_ && snapshot_ && !snapshot_->partial())
    countListener_(static_cast<int64_t>(unstacked(*snapshot_).entries().size()));
}

void TimelineScreenController::showScope(TimelineScope scope) {
  if (scope == scope_) return;
  // The whole list of a first page shown: the grid goes on from that page, its place and selection kept.
  const auto& page = scope_.ids();
  const auto& whole = scope.ids();
  if (scope_.kind() == TimelineScopeKind::files && isFirstPage(page) &&
      scope.kind() == TimelineScopeKind::files && whole && whole->size() > page->size() &&
      std::equal(page->begin(), page->end(), whole->begin())) {
    scope_ = std::move(scope);
    listenSnapshots();
    return;
  }
  scope_ = std::move(scope);
  // The place was the old list's; a scope with a place of its own is a page of its own.
  restTimer_.stop();
  place_.reset();
  selection_.clear();
  freshScope_ = true;
  loading_ = true;
  errorText_.clear();
  Q_EMIT scopeChanged();
  Q_EMIT stateChanged();
  listenSnapshots();
}

std::optional<double> TimelineScreenController::uploadFraction(int64_t rowId) const {
  const auto found = fractions_.find(rowId);
  if (found == fractions_.end()) return std::nullopt;
  return found->second;
}

TimelineScreenController::~TimelineScreenController() {
  // Questions still open are answered no: nothing is trashed for a screen that went.
  auto open = std::move(questions_);
  for (auto& [request, answer] : open)
    answer.complete(false);
  if (place_ && !placeSavedForLock_) place_->saveLeaving(false);
  // The bars hold the commands and the selection, which go with the members below.
  delete bars_;
  bars_ = nullptr;
  selectionToken_.reset();
}

TimelineScreenController* TimelineScreenController::fromPage(ProviderContainer& container,
                                                             const QVariantMap& page, QObject* parent) {
  const QVariantMap args = page.value(QStringLiteral("args")).toMap();
  auto scope = scopeOfPage(args);
  if (!scope) return nullptr;
  return new TimelineScreenController(container, std::move(*scope),
                                      args.value(QStringLiteral("title")).toString(), parent);
}

Subscription TimelineScreenController::prepare(ProviderContainer& container, const QVariantMap& page) {
  auto scope = scopeOfPage(page.value(QStringLiteral("args")).toMap());
  if (!scope) return {};
  try {
    return container.listen(
        timelineSnapshotProvider(*scope), [](const AsyncValue<TimelineSnapshot::Ptr>&) {}, false,
        [](std::exception_ptr) {});
  } catch (...) {
    // Only a head start: the page's controller meets the same failure and shows it.
    return {};
  }
}

void TimelineScreenController::setTitle(QString title) {
  if (title == title_) return;
  title_ = std::move(title);
  Q_EMIT titleChanged();
}

void TimelineScreenController::setExtraMenu(std::vector<GridMenuItem> extra) {
  if (bars_) bars_->gridMenu()->setExtra(std::move(extra));
}

QString TimelineScreenController::scopeKind() const {
  const std::string name = toString(scope_.kind());
  const auto dot = name.find('.');
  return QString::fromStdString(dot == std::string::npos ? name : name.substr(dot + 1));
}

QStringList TimelineScreenController::selectedIds() const {
  QStringList list;
  for (const auto& id : selection_.ids())
    list.append(QString::fromStdString(id));
  return list;
}

std::string TimelineScreenController::headerLabel(int section) const {
  if (!snapshot_ || section < 0 || section >= static_cast<int>(snapshot_->sections().size())) return {};
  return dayHeaderLabel(snapshot_->sections()[static_cast<size_t>(section)], today_(), LocaleDayTexts());
}

void TimelineScreenController::take(const AsyncValue<TimelineSnapshot::Ptr>& value) {
  if (value.hasError()) {
    loading_ = false;
    errorText_ = QStringLiteral("Couldn't load these photos");
    Q_EMIT stateChanged();
    return;
  }
  if (!value.value()) return;
  const TimelineSnapshot::Ptr next = *value.value();
  if (!next || (next == snapshot_ && !freshScope_)) return;
  if (freshScope_) {
    // Another list: nothing of the old one's layout or place carries over.
    freshScope_ = false;
    snapshot_.reset();
    geometry_.reset();
    offset_ = 0;
    anchor_ = {};
  }
  const TimelineSnapshot::Ptr before = snapshot_;
  const bool sameShape = before && before->sharedSections() == next->sharedSections() &&
                         before->size() == next->size() && before->ids() == next->ids();
  if (before) {
    selection_.remap([&](int index) {
      return index >= 0 && index < before->size()
                 ? next->cellIndexOf(before->ids()[static_cast<size_t>(index)])
                 : -1;
    });
  }
  snapshot_ = next;
  loading_ = false;
  errorText_.clear();
  if (filterState_.inUse()) {
    const auto filtered = static_cast<int64_t>(unstacked(*next).entries().size());
    if (filtered != filteredCount_) {
      filteredCount_ = filtered;
      Q_EMIT filteredTextChanged();
    }
  } else if (unfilteredHasPhotos_ != !next->isEmpty()) {
    unfilteredHasPhotos_ = !next->isEmpty();
    Q_EMIT filtersChanged();
  }
  commands_->snapshotChanged();
  // A first page is not the list's count.
  if (countListener_ && !next->partial())
    countListener_(static_cast<int64_t>(unstacked(*next).entries().size()));
  if (sameShape && geometry_) {
    // Favourites and pending marks: the layout stays, the cells refresh.
    geometry_.emplace(geometry_->columns(), snapshot_, geometry_->gap(), geometry_->cell(),
                      geometry_->dayHeaderHeight(), geometry_->monthTitleHeight(), geometry_->width());
    Q_EMIT stateChanged();
    Q_EMIT entriesChanged();
    return;
  }
  if (selection_.isActive()) {
    std::vector<std::string> gone;
    for (const auto& id : selection_.ids())
      if (snapshot_->cellIndexOf(id) < 0) gone.push_back(id);
    if (!gone.empty()) selection_.setSelected(gone, false, true);
  }
  Q_EMIT stateChanged();
  relayout();
}

void TimelineScreenController::setViewport(double width, double height, double windowWidth,
                                           double devicePixelRatio) {
  if (!std::isfinite(width) || !std::isfinite(height)) return;
  const bool same = width == width_ && windowWidth == windowWidth_ && devicePixelRatio == dpr_;
  height_ = std::max(0.0, height);
  if (same) {
    followScroll(false);
    return;
  }
  width_ = std::max(0.0, width);
  windowWidth_ = windowWidth;
  dpr_ = devicePixelRatio > 0 ? devicePixelRatio : 1;
  relayout();
}

int TimelineScreenController::firstScreenCells() const {
  if (!(width_ > 0) || !(height_ > 0)) return 0;
  const int columns = columnsFor(level_, isWideWindow(windowWidth_), width_);
  const double row = cellSideFor(width_, columns, gridGapAt(level_)) + gridGapAt(level_);
  if (!(row > 0)) return 0;
  // The rows the grid builds below the top (a view and a half), the partly shown ones included.
  return columns * (static_cast<int>(std::ceil(height_ * 1.5 / row)) + 1);
}

void TimelineScreenController::relayout() {
  if (!snapshot_ || !(width_ > 0)) return;
  const bool wide = isWideWindow(windowWidth_);
  const int columns = columnsFor(level_, wide, width_);
  const double gap = gridGapAt(level_);
  const double cell = cellSideFor(width_, columns, gap);
  const double header = dayHeaderHeightAt(level_, Theme::instance().textScale());
  if (geometry_ && geometry_->snapshot() == snapshot_ && geometry_->columns() == columns &&
      geometry_->width() == width_ && geometry_->gap() == gap && geometry_->dayHeaderHeight() == header)
    return;
  std::optional<GridGeometry> before = std::move(geometry_);
  geometry_.emplace(columns, snapshot_, gap, cell, header, monthTitleHeightAt(Theme::instance().textScale()),
                    width_);
  decode_ = decodeSizeFor(dpr_, cell);
  if (!before && place_) {
    if (auto first = place_->takeFirstOffset()) offset_ = *first;
  }
  if (before) {
    const PlaceCorrection correction = keepPlace(*before, *geometry_, offset_, anchor_);
    if (correction.anchor) anchor_ = *correction.anchor;
    if (correction.delta != 0) offset_ = std::clamp(offset_ + correction.delta, 0.0, maxScrollExtent());
  }
  offset_ = std::clamp(offset_, 0.0, maxScrollExtent());
  // The view clamps its old offset to the new extent while it follows; the place kept here wins.
  relayingOut_ = true;
  Q_EMIT layoutChanged();
  relayingOut_ = false;
  followScroll(true);
  Q_EMIT scrollRequested(offset_);
}

void TimelineScreenController::followScroll(bool force) {
  if (!geometry_) return;
  const auto next = followWindow(*geometry_, offset_, height_, window_, force);
  if (next == window_ && !force) return;
  window_ = next;
  Q_EMIT windowChanged();
}

void TimelineScreenController::setScrollOffset(double offset, bool byUser) {
  if (!std::isfinite(offset) || relayingOut_) return;
  const double previous = offset_;
  offset_ = offset;
  followScroll(false);
  if (!byUser || !geometry_ || offset == previous) return;
  const qint64 now = clock_.nsecsElapsed() / 1000;
  const double speed = lastMicros_ >= 0 && now > lastMicros_
                           ? std::abs(offset - lastPixels_) / static_cast<double>(now - lastMicros_) * 1e6
                           : 0;
  lastPixels_ = offset;
  lastMicros_ = now;
  restTimer_.start();
  if (speed < kScrubSpeed && scrubLabel_.isEmpty()) return;
  const DaySection* section = geometry_->sectionAt(offset + 1);
  const QString label = section ? QString::fromStdString(section->label) : QString();
  if (label != scrubLabel_) {
    scrubLabel_ = label;
    Q_EMIT scrubLabelChanged();
  }
  scrubTimer_.start();
}

void TimelineScreenController::retry() {
  loading_ = true;
  errorText_.clear();
  Q_EMIT stateChanged();
  snapshots_.close();
  container_.invalidate(timelineSnapshotProvider(shownScope()));
  listenSnapshots();
}

bool TimelineScreenController::showsBurstStacks() const {
  if (scope_.kind() != TimelineScopeKind::timeline || filterState_.inUse()) return false;
  try {
    // Runs come from the index: without an open one there is nothing to stack.
    if (!container_.read(databaseProvider)) return false;
    return container_.read(bursts::stackBurstsProvider);
  } catch (...) {
    return false;
  }
}

void TimelineScreenController::listenSnapshots() {
  const TimelineScope shown = shownScope();
  followsStacks_ = showsBurstStacks();
  stacked_.close();
  snapshots_ = container_.listen(
      timelineSnapshotProvider(shown),
      [this](const AsyncValue<TimelineSnapshot::Ptr>& value) {
        // Once stacks arrive they take over; the plain snapshot shows until then.
        if (!followsStacks_ || !container_.read(bursts::stackedTimelineProvider).value()) take(value);
      },
      true, [this, shown](std::exception_ptr) { take(container_.read(timelineSnapshotProvider(shown))); });
  if (followsStacks_)
    stacked_ = container_.listen(
        bursts::stackedTimelineProvider,
        [this](const AsyncValue<TimelineSnapshot::Ptr>& value) {
          if (value.value() && *value.value()) take(AsyncValue<TimelineSnapshot::Ptr>::data(*value.value()));
        },
        true, [](std::exception_ptr) {});
  if (!filterState_.inUse()) {
    wholeSub_.close();
    countingWhole_ = false;
    wholeCount_.reset();
    return;
  }
  if (countingWhole_) return;
  countingWhole_ = true;
  wholeSub_ = container_.listen(
      timelineSnapshotProvider(scope_),
      [this](const AsyncValue<TimelineSnapshot::Ptr>& value) {
        if (value.value() && *value.value()) countWhole(*value.value());
      },
      true, [](std::exception_ptr) {});
}

bool TimelineScreenController::anyBurstUnfolded() const {
  return followsStacks_ && snapshot_ && !snapshot_->openRanges().empty();
}

bool TimelineScreenController::inUnfoldedBurst(int cell) const {
  return followsStacks_ && snapshot_ && snapshot_->openRunAt(cell).has_value();
}

void TimelineScreenController::foldAllBursts() {
  if (followsStacks_) container_.notifier(bursts::openBurstsProvider).foldAll();
}

namespace {

// The runs the Photos grid keeps computing: the last ones stay while new ones compute and after a failure.
std::optional<bursts::BurstRuns> computedRuns(ProviderContainer& container) {
  if (!container.exists(bursts::burstRunsProvider)) return std::nullopt;
  try {
    return container.read(bursts::burstRunsProvider).value();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

bool TimelineScreenController::canMergeStackAt(int cell) const {
  if (!followsStacks_ || !snapshot_ || cell < 0 || cell >= snapshot_->size()) return false;
  if (snapshot_->openRunAt(cell) || snapshot_->cellFrames(cell).size() < 2) return false;
  return bursts::canMergeRun(computedRuns(container_), shownIdOf(cell));
}

void TimelineScreenController::mergeStackAt(int cell) {
  if (!canMergeStackAt(cell)) return;
  auto request = bursts::mergeRequestOf(computedRuns(container_), shownIdOf(cell));
  if (!request) return;
  std::shared_ptr<BurstMerger> merger;
  try {
    merger = container_.read(burstMergerProvider);
  } catch (...) {
    return;
  }
  if (merger) merger->merge(std::move(request->frames), std::move(request->reference));
}

void TimelineScreenController::toggleBurstAt(int cell, const std::string& shownId) {
  if (!followsStacks_ || !snapshot_) return;
  auto toggle = bursts::toggleBurstAt(*snapshot_, cell, shownId);
  if (!toggle) return;
  auto& open = container_.notifier(bursts::openBurstsProvider);
  if (!toggle->unfold.empty())
    open.unfold(toggle->unfold, toggle->key);
  else
    open.fold(toggle->fold);
}

void TimelineScreenController::countWhole(const TimelineSnapshot::Ptr& snapshot) {
  // Filters apply to what is in the library: waiting uploads are not counted.
  const auto& entries = unstacked(*snapshot).entries();
  const auto whole = static_cast<int64_t>(std::count_if(
      entries.begin(), entries.end(), [](const TimelineEntry& entry) { return !entry.pending; }));
  unfilteredHasPhotos_ = !entries.empty();
  if (whole == wholeCount_) return;
  wholeCount_ = whole;
  Q_EMIT filteredTextChanged();
}

bool TimelineScreenController::offersFilters() const {
  const bool hasPhotos = filterState_.inUse() ? unfilteredHasPhotos_ : photoCount() > 0;
  return gridOffersFilters(scope_, hasPhotos, filterState_.inUse());
}

QObject* TimelineScreenController::filterBar() const {
  return filterBar_.get();
}

QString TimelineScreenController::filteredText() const {
  return QString::fromStdString(filteredLineText(filteredCount_, wholeCount_));
}

void TimelineScreenController::toggleFilters(bool byKey) {
  if (filterState_.toggleRow(byKey)) {
    filterBar_.reset();
  } else if (auto base = GridBase::forScope(scope_)) {
    std::shared_ptr<sync::db::LibraryDb> db;
    try {
      db = container_.read(databaseProvider);
    } catch (...) {
      // No open library: the bar reads nothing and says so.
    }
    GridFilterBarModel::Options options;
    options.db = std::move(db);
    options.base = *base;
    options.stores = [&container = container_] { return libraryFilterStores(container); };
    options.followStores = [&container = container_](std::function<void()> onChange) {
      return followLibraryFilterStores(container, std::move(onChange));
    };
    options.onChanged = [this](const SearchFilters& filters) { setFilters(filters); };
    filterBar_ = std::make_unique<GridFilterBarModel>(std::move(options), filterState_.filters());
  }
  Q_EMIT filtersChanged();
}

void TimelineScreenController::setFilters(const SearchFilters& filters) {
  const auto change = filterState_.set(filters, [this]() -> std::optional<GridPosition> {
    return geometry_ ? capturePosition(*geometry_, offset_) : std::nullopt;
  });
  if (!change.changed) return;
  if (change.restore && place_) place_->setTarget(change.restore);
  filteredCount_.reset();
  loading_ = true;
  Q_EMIT stateChanged();
  listenSnapshots();
  if (filterBar_) filterBar_->setFilters(filterState_.filters());
  Q_EMIT filtersChanged();
  Q_EMIT filteredTextChanged();
}

bool TimelineScreenController::dragOut(const QStringList& ids) {
  if (ids.isEmpty()) return false;
  std::shared_ptr<PhotoDragOut> out;
  try {
    out = container_.read(dragOutProvider);
  } catch (...) {
    // Not wired: the photos stay in the window.
    return false;
  }
  if (!out) return false;
  std::vector<std::string> files;
  for (const auto& id : ids)
    files.push_back(id.toStdString());
  std::string anchor = files.front();
  auto started = out->start(std::move(files), std::move(anchor));
  Q_UNUSED(started);
  return true;
}

void TimelineScreenController::copyFiles(const std::vector<std::string>& ids, bool smaller) {
  std::shared_ptr<PhotoCopies> copies;
  try {
    copies = container_.read(photoHandoffProvider);
  } catch (...) {
    return;
  }
  if (!copies) return;
  auto copying = copies->copyFiles(this, ids, scope_.kind() == TimelineScopeKind::hidden, smaller);
  Q_UNUSED(copying);
}

QList<int> TimelineScreenController::enabledCommands() const {
  return commands_ ? commands_->enabledCommands() : QList<int>{};
}

void TimelineScreenController::runMenuCommand(int command) {
  if (!commands_ || command < 0 || command >= photoCommandCount) return;
  commands_->runFromMenu(static_cast<PhotoCommand>(command));
}

void TimelineScreenController::trashSelection() {
  // Every way of removing the selection goes through the one command and its confirmation.
  QCoro::connect(commands_->trashSelection(), this, [] {});
}

QCoro::Task<bool> TimelineScreenController::askPage(QString title, QString text, QString confirmLabel,
                                                    bool destructive) {
  const int request = ++lastQuestion_;
  SharedFuture<bool> answer;
  questions_.emplace(request, answer);
  Q_EMIT confirmationRequested(request, title, text, confirmLabel, destructive);
  co_return co_await answer;
}

void TimelineScreenController::answerConfirmation(int request, bool confirmed) {
  auto found = questions_.find(request);
  if (found == questions_.end()) return;
  SharedFuture<bool> answer = found->second;
  questions_.erase(found);
  answer.complete(confirmed);
}

void TimelineScreenController::setConfirmations(Confirm trash, Confirm deleteForGood) {
  confirmTrash_ = std::move(trash);
  confirmDelete_ = std::move(deleteForGood);
}

bool TimelineScreenController::reducedMotion() const {
  return Theme::instance().reducedMotion();
}

void TimelineScreenController::stepGridLevel(int step) {
  const bool wide = isWideWindow(windowWidth_);
  const double width = width_;
  const auto columnsAt = [wide, width](int level) { return columnsFor(level, wide, width); };
  try {
    ombrel::stepGridLevel(container_.notifier(gridLevelProvider), step, columnsAt);
    return;
  } catch (...) {
    // No settings to keep the level in: it lives with this page.
  }
  if (auto next = steppedGridLevel(level_, step, columnsAt)) {
    level_ = *next;
    relayout();
  }
}

void TimelineScreenController::go(const std::string& location) {
  try {
    container_.read(routerProvider)->go(location);
  } catch (...) {
  }
}

void TimelineScreenController::openFailedUploads() {
  try {
    container_.read(routerProvider)->push("/diagnostics/uploads");
  } catch (...) {
  }
}

void TimelineScreenController::openWatchedFolders() {
  try {
    container_.read(routerProvider)->push("/settings/folders");
  } catch (...) {
  }
}

void TimelineScreenController::openInfoSheet(const std::string& id) {
  if (!snapshot_) return;
  const int cell = snapshot_->cellIndexOf(id);
  if (cell >= 0) openViewer(cell, true);
}

void TimelineScreenController::openViewer(int cell, bool withInfo) {
  if (!snapshot_ || cell < 0 || cell >= snapshot_->size()) return;
  const TimelineSnapshot& list = snapshot_->isStacked() ? *snapshot_->base() : *snapshot_;
  const std::string id = shownIdOf(cell);
  const int at = list.indexOf(id);
  if (at < 0) return;
  ViewerArgs args;
  args.scope = scope_;
  args.withInfo = withInfo;
  const auto& entries = list.entries();
  const bool anyPlain = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.fileName; });
  if (anyPlain) {
    if (entries[static_cast<size_t>(at)].fileName) {
      showToast("Restore it to open it from Files.");
      return;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].fileName) continue;
      if (static_cast<int>(i) == at) args.index = static_cast<int>(args.ids.size());
      args.ids.push_back(entries[i].id);
    }
  } else {
    args.ids = list.ids();
    args.index = at;
  }
  QPointer<TimelineScreenController> self(this);
  args.onMoved = [self](const std::string& moved) {
    if (!self || !self->snapshot_) return;
    const int index = self->snapshot_->cellIndexOf(moved);
    if (index < 0) return;
    self->selection_.setCursor(index, self->selection_.cursorVisible());
    self->commands_->keepInView(index);
  };
  if (cellLocator_) args.from = cellLocator_(cell);
  if (onOpen_) onOpen_();
  args.cellOf = [self](const std::string& id) -> std::optional<ViewerRect> {
    if (!self || !self->snapshot_ || !self->cellLocator_) return std::nullopt;
    const int index = self->snapshot_->cellIndexOf(id);
    return index >= 0 ? self->cellLocator_(index) : std::nullopt;
  };
  args.onFlight = [self](const std::string& id) {
    if (self) self->setFlightId(id);
  };
  try {
    container_.read(routerProvider)->push("/viewer", std::move(args));
  } catch (...) {
  }
}

QCoro::Task<bool> TimelineScreenController::confirmTrash(std::vector<std::string> ids) {
  if (!confirmTrash_) co_return false;
  auto asked = confirmTrash_(std::move(ids));
  co_return co_await asked;
}

QCoro::Task<bool> TimelineScreenController::confirmPermanentDelete(std::vector<std::string> ids) {
  if (!confirmDelete_) co_return false;
  auto asked = confirmDelete_(std::move(ids));
  co_return co_await asked;
}

QCoro::Task<std::optional<YearMonth>> TimelineScreenController::pickMonth(
    std::map<int, std::map<int, std::string>> months, std::optional<YearMonth> current) {
  if (!monthPicker_) co_return std::nullopt;
  auto asked = monthPicker_(std::move(months), current);
  co_return co_await asked;
}

void TimelineScreenController::setFlightId(const std::string& id) {
  if (flightId_ == id) return;
  flightId_ = id;
  Q_EMIT flightIdChanged();
}

void TimelineScreenController::scrollTo(double offset, bool) {
  offset_ = std::clamp(offset, 0.0, maxScrollExtent());
  followScroll(false);
  Q_EMIT scrollRequested(offset_);
}

void TimelineScreenController::showToast(const std::string& text) {
  ombrel::showToast(text);
}

}  // namespace ombrel
