/*
 * Presents one month of the calendar index as a grid of day cells, with stepping between months.
 * Almost nothing is cached: title, summary and cells are computed on read from the year, the
 * month, the index and today's date, so a change to one of these only has to emit changed.
 * Construction and each move write the month into CalendarPlace, and only close clears it. That is
 * how a calendar left with a month open can return to it.
 */
#include "features/calendar/screens/month_screen_model.h"

#include <QDate>
#include <QLocale>

#include "features/calendar/index/calendar_layout.h"
#include "features/calendar/screens/calendar_screen_model.h"
#include "features/calendar/today/today_provider.h"

namespace ombrel {

int firstWeekday() {
  const QLocale locale = QLocale::system();
  // A locale without a territory has no region to look up, so Monday is chosen here.
  if (locale.territory() == QLocale::AnyTerritory) return 1;
  return firstWeekdayForRegion(QLocale::territoryToCode(locale.territory()).toStdString());
}

MonthScreenModel::MonthScreenModel(ProviderContainer& container, int year, int month, int firstWeekday,
                                   QObject* parent)
    : QObject(parent), container_(container), year_(year), month_(month), firstWeekday_(firstWeekday) {
  watching_ = container_.listen(
      calendarIndexProvider,
      [this](const AsyncValue<SharedCalendarIndex>& value) {
        // Without an index (loading or failed) the month shows as having no photos.
        index_ = value.value() && !value.hasError() ? *value.value() : nullptr;
        Q_EMIT changed();
      },
      true);
  // The new date is ignored because today() reads it again; the signal alone moves the isToday
  // mark after midnight.
  todayWatch_ = container_.listen(todayProvider, [this](const CivilDate&) { Q_EMIT changed(); });
  container_.read(calendarPlaceProvider)->month = std::pair{year_, month_};
}

// Leaves CalendarPlace as it is: a model that goes because the calendar was left must not forget
// the open month.
MonthScreenModel::~MonthScreenModel() {
  watching_.close();
  todayWatch_.close();
}

CivilDate MonthScreenModel::today() const {
  return container_.read(todayProvider);
}

QString MonthScreenModel::title() const {
  // The C locale keeps month names in English, as in "March 2024", whatever the user's locale.
  return QLocale::c().toString(QDate(year_, month_, 1), QStringLiteral("MMMM yyyy"));
}

QString MonthScreenModel::summary() const {
  const CalendarMonth* info = index().month(year_, month_);
  return info ? photoCountLabel(info->count) : QStringLiteral("No photos");
}

bool MonthScreenModel::canPrevious() const {
  return canMonthStep(index(), {year_, month_}, -1);
}
bool MonthScreenModel::canNext() const {
  return canMonthStep(index(), {year_, month_}, +1);
}

bool MonthScreenModel::isCurrentMonth() const {
  const CivilDate now = today();
  return now.year == year_ && now.month == month_;
}

QStringList MonthScreenModel::weekdayLetters() const {
  QStringList letters;
  for (const auto& letter : ombrel::weekdayLetters(firstWeekday_))
    letters.append(QString::fromStdString(letter));
  return letters;
}

QVariantList MonthScreenModel::cells() const {
  QVariantList list;
  const MonthGrid grid = monthGrid(year_, month_, firstWeekday_);
  const CalendarMonth* info = index().month(year_, month_);
  const CivilDate now = today();
  // 0 stands for another month being shown; days start at 1, so no cell is then marked as today.
  const int todayDay = now.year == year_ && now.month == month_ ? now.day : 0;
  // Leading blanks carry only the day key. March 2024 begins on a Friday, so a grid starting on
  // Monday has 4 blanks and 31 days, 35 entries in all.
  for (int i = 0; i < grid.lead; ++i)
    list.append(QVariantMap{{"day", 0}});
  for (int d = 1; d <= grid.days; ++d) {
    const CalendarDay* day = info ? info->day(d) : nullptr;
    const QString date = QLocale::c().toString(QDate(year_, month_, d), QStringLiteral("d MMMM yyyy"));
    list.append(QVariantMap{{"day", d},
                            {"hasPhotos", day != nullptr},
                            {"coverId", day ? QString::fromStdString(day->coverId) : QString()},
                            {"count", day ? day->count : 0},
                            {"label", date + QStringLiteral(", ") +
                                          (day ? photoCountLabel(day->count) : QStringLiteral("no photos"))},
                            {"isToday", d == todayDay}});
  }
  return list;
}

// Both fields and CalendarPlace are updated before the one signal, so bindings don't see the new
// year with the old month.
void MonthScreenModel::show(int year, int month) {
  year_ = year;
  month_ = month;
  container_.read(calendarPlaceProvider)->month = std::pair{year_, month_};
  Q_EMIT changed();
}

void MonthScreenModel::step(int direction) {
  // When monthStep finds no target, nothing changes and no signal is sent.
  if (const auto next = monthStep(index(), {year_, month_}, direction)) show(next->first, next->second);
}

void MonthScreenModel::goToday() {
  // Goes straight to show without consulting the index, so it can land on a month whose summary is
  // "No photos".
  if (!isCurrentMonth()) show(today().year, today().month);
}

QStringList MonthScreenModel::dayIds(int day) const {
  QStringList ids;
  const CalendarMonth* info = index().month(year_, month_);
  const CalendarDay* found = info ? info->day(day) : nullptr;
  // A month missing from the index and a day without photos both end here with an empty list.
  if (!found) return ids;
  for (const auto& id : index().idsOf(*found))
    ids.append(QString::fromStdString(id));
  return ids;
}

QString MonthScreenModel::dayTitle(int day) const {
  return QLocale::c().toString(QDate(year_, month_, day), QStringLiteral("d MMM yyyy"));
}

bool MonthScreenModel::showsCounts(double gridWidth, double textScale) const {
  return dayCellShowsCount(gridWidth, textScale);
}

void MonthScreenModel::close() {
  // Only the remembered month is cleared; the model still works, and a later show would record a
  // month again.
  container_.read(calendarPlaceProvider)->month.reset();
}

}  // namespace ombrel
