/*
 * Drives one grid's filter bar: the store list is read first, on the calling thread, then the
 * facets on a worker, and offer() turns both into chips and signals QML. Presses and choices leave
 * filters_ alone; they pass new filters to onChanged, and the chips follow once setFilters brings
 * them back. Indexes coming from QML are looked up in the lists as they stand at the call. Once
 * failed_ is set it stays set, so the phase remains "failed" for the rest of the bar's life.
 */
#include "features/search/screens/grid_filter_bar_model.h"

#include <cxxabi.h>

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdlib>
#include <typeinfo>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "features/search/screens/date_filters.h"

namespace ombrel {

namespace {

// Carries the worker's outcome back to the bar. Either facets is set, or failure and error are.
struct FacetsRead {
  std::optional<GridFacets> facets;
  std::string failure;
  std::exception_ptr error;
};

// "ombrel::sync::db::SqliteException": the type of a failure as the warning names it.
std::string typeName(const std::type_info& type) {
  // The demangled text is allocated with malloc, so it is copied into the string before free
  // releases it. If demangling fails, the raw type name is used.
  int status = 0;
  char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && readable ? readable : type.name();
  std::free(readable);
  return name;
}

}  // namespace

// Unlike localMidnightOf, QDate does not roll over: the 32nd of January becomes an invalid date.
QDate qdateOf(const CivilDate& day) {
  return QDate(day.year, day.month, day.day);
}

CivilDate dayOf(const QDate& date) {
  return {date.year(), date.month(), date.day()};
}

// Missing values become plain ones for QML: empty text for a count or detail, and -1 for the dot,
// because 0 is a colour index.
QVariantList optionRowsForQml(const std::vector<FilterOptionRow>& rows) {
  QVariantList list;
  for (const auto& row : rows)
    list.append(
        QVariantMap{{"label", QString::fromStdString(row.label)},
                    {"count", row.count ? QString::fromStdString(groupedCount(*row.count)) : QString()},
                    {"detail", QString::fromStdString(row.detail.value_or(""))},
                    {"dot", row.dot ? row.dot->colorIndex : -1},
                    {"selected", row.selected}});
  return list;
}

GridFilterBarModel::GridFilterBarModel(Options options, SearchFilters filters, QObject* parent)
    : QObject(parent), options_(std::move(options)), filters_(std::move(filters)) {
  read();
  if (options_.followStores)
    storesFollow_ = options_.followStores([guard = QPointer<GridFilterBarModel>(this)] {
      // Later, not inside the store list's own change.
      if (guard)
        QMetaObject::invokeMethod(
            guard.data(),
            [guard] {
              if (guard) guard->storesChanged();
            },
            Qt::QueuedConnection);
    });
}

void GridFilterBarModel::read() {
  // The order matters: readFacets takes the home store from the list that readStores has just set.
  if (readStores()) readFacets();
}

void GridFilterBarModel::storesChanged() {
  if (failed_) return;
  // readStores overwrites stores_, so the old list is copied for the comparison. An unchanged list
  // needs no new facets read.
  const FilterStores before = stores_;
  if (!readStores() || stores_ == before) return;
  readFacets();
}

bool GridFilterBarModel::readStores() {
  try {
    // Without a stores function the defaults apply: several is false, so no kept-in chip is
    // offered.
    stores_ = options_.stores ? options_.stores() : FilterStores{};
  } catch (...) {
    // A locked library has no store list: the kept-in chip stays away.
    if (!isLockedError(std::current_exception())) {
      ScopedLog("grid.filters").w("reading the filters failed (store list)", std::current_exception());
      failed_ = true;
      Q_EMIT changed();
      return false;
    }
    // Stores read earlier are dropped too, so storesChanged notices the difference when a library
    // gets locked.
    stores_ = {};
  }
  return true;
}

void GridFilterBarModel::readFacets() {
  if (!options_.db) {
    // No open library to read from.
    ScopedLog("grid.filters").w("reading the filters failed (no library)");
    failed_ = true;
    Q_EMIT changed();
    return;
  }
  const auto home = stores_.several ? stores_.homeId : std::nullopt;
  // The worker gets its own copies and a share of the database, and nothing of the bar, so it can
  // finish after the bar is gone.
  auto work = [db = options_.db, base = options_.base, home] {
    FacetsRead read;
    // Failures travel as an ordinary result. An exception left in the future would skip the
    // continuation, and the first read would then stay at "reading".
    try {
      read.facets = gridFacets(*db, base, home);
    } catch (const std::exception& error) {
      read.failure = typeName(typeid(error));
      read.error = std::current_exception();
    } catch (...) {
      read.failure = "unknown";
      read.error = std::current_exception();
    }
    return read;
  };
  // The continuation is dropped with the bar: a closed bar changes nothing.
  const int reading = ++facetsRead_;
  QtConcurrent::run(&blockingPool(), std::move(work)).then(this, [this, reading](FacetsRead read) {
    // Drops a read that was overtaken: if reads 2 and 3 both run and 2 ends last, facetsRead_ is
    // already 3 and its result is ignored.
    if (reading != facetsRead_) return;
    if (read.facets) {
      facets_ = std::move(read.facets);
    } else {
      ScopedLog("grid.filters").w("reading the filters failed (" + read.failure + ")", read.error);
      failed_ = true;
    }
    // Runs after a failure as well, because its signal is what makes QML read the new phase.
    offer();
  });
}

void GridFilterBarModel::offer() {
  // setFilters can get here before the facets have arrived; the chips then stay empty until the
  // read ends.
  chips_ = facets_ ? offeredChips(*facets_, filters_, options_.base, stores_) : std::vector<FilterChip>{};
  Q_EMIT changed();
}

QString GridFilterBarModel::phase() const {
  // Failure is tested first, so it wins even when an earlier read left facets behind.
  if (failed_) return "failed";
  if (!facets_) return "reading";
  return chips_.empty() ? "nothing" : "chips";
}

QVariantList GridFilterBarModel::chips() const {
  QVariantList list;
  for (const auto& chip : chips_)
    list.append(QVariantMap{{"label", QString::fromStdString(chip.label)},
                            {"icon", QString::fromStdString(chip.icon)},
                            {"selected", chip.selected},
                            {"clearable", chip.clearable},
                            {"dot", chip.dot ? chip.dot->colorIndex : -1}});
  return list;
}

void GridFilterBarModel::setFilters(const SearchFilters& filters) {
  // Filters equal to the current ones cause no new chips and no signal.
  if (filters == filters_) return;
  filters_ = filters;
  offer();
}

void GridFilterBarModel::change(const SearchFilters& filters) {
  if (options_.onChanged) options_.onChanged(filters);
}

void GridFilterBarModel::press(int index) {
  if (index < 0 || index >= static_cast<int>(chips_.size()) || !facets_) return;
  const auto& chip = chips_[static_cast<size_t>(index)];
  switch (chip.chip) {
    case FilterChipKind::camera:
      // The sheet's name comes back through choose(), which compares it as text, so both places
      // must use the same word.
      Q_EMIT choiceSheetRequested("camera", "Camera", "Any camera", !filters_.camera,
                                  optionRowsForQml(cameraRows(facets_->cameras, filters_.camera)), QString());
      return;
    case FilterChipKind::origin:
      Q_EMIT choiceSheetRequested("origin", "Added from", "Anywhere", !filters_.origin,
                                  optionRowsForQml(originRows(*facets_, filters_.origin)), QString());
      return;
    case FilterChipKind::keptIn:
      Q_EMIT choiceSheetRequested("keptIn", "Kept in", "In any store", !filters_.keptIn,
                                  optionRowsForQml(keptInRows(*facets_, stores_, filters_.keptIn)),
                                  QString());
      return;
    case FilterChipKind::date: {
      QVariantList years;
      // Without both capture times there are no years, and the sheet is still asked for with an
      // empty list.
      for (int year : offeredYears(facets_->firstMs, facets_->lastMs))
        years.append(
            QVariantMap{{"year", year}, {"selected", yearSelected(year, filters_.startMs, filters_.endMs)}});
      Q_EMIT dateSheetRequested(years, filters_.startMs || filters_.endMs);
      return;
    }
    default:
      change(pressedChip(chip, filters_));
  }
}

void GridFilterBarModel::clear(int index) {
  if (index < 0 || index >= static_cast<int>(chips_.size())) return;
  // For a chip that only toggles, clearedChip gives the filters back as they were, and onChanged
  // is called with them all the same.
  change(clearedChip(chips_[static_cast<size_t>(index)].chip, filters_));
}

void GridFilterBarModel::choose(const QString& sheet, int row) {
  if (!facets_) return;
  // The any-row's -1 turns into a huge index here; the tests for row < 0 below keep it from being
  // used.
  const auto at = static_cast<size_t>(row);
  if (sheet == "camera") {
    if (row >= static_cast<int>(facets_->cameras.size())) return;
    change(filters_.copyWith({.camera = row < 0 ? std::optional<CameraOption>() : facets_->cameras[at]}));
  } else if (sheet == "origin") {
    if (row >= static_cast<int>(facets_->origins.size())) return;
    change(filters_.copyWith({.origin = row < 0 ? std::optional<OriginOption>() : facets_->origins[at]}));
  } else if (sheet == "keptIn") {
    // The sheet's rows were made from keptInChoices too, so for the same facets and stores row 2
    // is choices[2].
    const auto choices = keptInChoices(*facets_, stores_);
    if (row >= static_cast<int>(choices.size())) return;
    change(filters_.copyWith({.keptIn = row < 0 ? std::optional<KeptInOption>() : choices[at]}));
  }
}

void GridFilterBarModel::chooseYear(int year) {
  // The end is exclusive: 2024 runs from local midnight of 1 January 2024 to that of 1 January
  // 2025.
  const auto [start, end] = yearRange(year);
  change(filters_.copyWith({.startMs = start, .endMs = end}));
}

void GridFilterBarModel::clearDates() {
  change(clearedChip(FilterChipKind::date, filters_));
}

void GridFilterBarModel::pickRange() {
  if (!facets_) return;
  const auto years = offeredYears(facets_->firstMs, facets_->lastMs);
  const auto days = rangePickerDays(years, filters_.startMs, filters_.endMs, QDate::currentDate().year());
  // Invalid dates stand for no initial range, which is how DateRangePickerModel::setUp reads them.
  Q_EMIT rangePickerRequested(qdateOf(days.first), qdateOf(days.last),
                              days.initial ? qdateOf(days.initial->first) : QDate(),
                              days.initial ? qdateOf(days.initial->second) : QDate());
}

void GridFilterBarModel::pickedRange(const QDate& first, const QDate& last) {
  if (!first.isValid() || !last.isValid() || last < first) return;
  // The namespace is spelled out because the plain name would find this member function. Picking 1
  // to 31 March sets the end to midnight of 1 April, so the last day is included.
  const auto [start, end] = ombrel::pickedRange(dayOf(first), dayOf(last));
  change(filters_.copyWith({.startMs = start, .endMs = end}));
}

}  // namespace ombrel
