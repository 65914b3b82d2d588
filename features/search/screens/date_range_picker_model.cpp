/*
 * Puts the plain range picker behind a QML type: the calls that change it turn QDate values, key
 * codes or typed text into the picker's terms and then emit changed, so that bound properties are
 * read again. The picker is the only state, and months, texts and dates are worked out from it on
 * each read. setUp replaces the picker whole and has to come first, because until then it is built
 * on 1 January 1970 alone.
 */
#include "features/search/screens/date_range_picker_model.h"

#include "core/ui/picker_dates.h"
#include "features/search/screens/grid_filter_bar_model.h"

namespace ombrel {

namespace {

// Text that does not parse becomes nullopt and is still handed to the picker, which decides
// whether to take it.
std::optional<CivilDate> typedDay(const QString& text) {
  auto date = parseCompactDate(text);
  if (!date) return std::nullopt;
  return dayOf(*date);
}

}  // namespace

DateRangePickerModel::DateRangePickerModel(QObject* parent) : QObject(parent) {}

void DateRangePickerModel::setUp(const QDate& first, const QDate& last, const QDate& initialStart,
                                 const QDate& initialEnd, const QDate& today) {
  std::optional<std::pair<CivilDate, CivilDate>> initial;
  // Both ends have to be valid; one alone counts as no initial range.
  if (initialStart.isValid() && initialEnd.isValid())
    initial = std::pair{dayOf(initialStart), dayOf(initialEnd)};
  picker_ = RangePicker(dayOf(first), dayOf(last), initial, dayOf(today));
  Q_EMIT changed();
}

bool DateRangePickerModel::key(int key) {
  switch (key) {
    case Qt::Key_Left:
      picker_.moveDays(-1);
      break;
    case Qt::Key_Right:
      picker_.moveDays(1);
      break;
    case Qt::Key_Up:
      picker_.moveDays(-7);
      break;
    case Qt::Key_Down:
      picker_.moveDays(7);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      picker_.enter();
      break;
    default:
      // Leaves before the signal, so a foreign key causes no new read of the properties.
      return false;
  }
  Q_EMIT changed();
  return true;
}

void DateRangePickerModel::pick(const QString& iso) {
  // Expects the iso text that months() puts in each day. Blanks carry none, and empty text does
  // not parse, so nothing changes for it.
  const auto date = QDate::fromString(iso, Qt::ISODate);
  if (!date.isValid()) return;
  picker_.pick(dayOf(date));
  Q_EMIT changed();
}

void DateRangePickerModel::showMonths(int step) {
  picker_.showMonths(step);
  Q_EMIT changed();
}

bool DateRangePickerModel::setTyped(const QString& start, const QString& end) {
  const bool taken = picker_.setTyped(typedDay(start), typedDay(end));
  if (taken) Q_EMIT changed();
  return taken;
}

QVariantList DateRangePickerModel::months() const {
  QVariantList months;
  CivilDate month = picker_.shownMonth();
  // Days are compared as day numbers. Without a start the number lies far below real days; without
  // an end it equals the start, so a lone start is a range of one day.
  const auto start = picker_.start() ? daysOf(*picker_.start()) : -1'000'000'000;
  const auto end = picker_.end() ? daysOf(*picker_.end()) : start;
  for (int shown = 0; shown < 2; ++shown) {
    QVariantList days;
    // The blanks move the 1st to its weekday: a weekdayOf of 3 puts three of them before it. This
    // holds only while month is itself a 1st.
    for (int blank = 0; blank < weekdayOf(month); ++blank)
      days.append(QVariantMap{{"day", 0}});
    for (int d = 1; d <= daysInMonth(month.year, month.month); ++d) {
      const CivilDate day{month.year, month.month, d};
      const auto n = daysOf(day);
      days.append(QVariantMap{{"day", d},
                              {"iso", qdateOf(day).toString(Qt::ISODate)},
                              {"enabled", picker_.selectable(day)},
                              {"start", picker_.start() && n == start},
                              {"end", picker_.end() && n == end},
                              {"inRange", picker_.start() && n >= start && n <= end},
                              {"cursor", day == picker_.cursor()}});
    }
    months.append(
        QVariantMap{{"title", QString::fromStdString(monthTitle(month.year, month.month))}, {"days", days}});
    // December 2024 is followed by January 2025.
    month = month.month == 12 ? CivilDate{month.year + 1, 1, 1} : CivilDate{month.year, month.month + 1, 1};
  }
  return months;
}

QString DateRangePickerModel::startText() const {
  return picker_.start() ? formatCompactDate(qdateOf(*picker_.start())) : QString();
}

QString DateRangePickerModel::endText() const {
  return picker_.end() ? formatCompactDate(qdateOf(*picker_.end())) : QString();
}

QDate DateRangePickerModel::start() const {
  return picker_.start() ? qdateOf(*picker_.start()) : QDate();
}

QDate DateRangePickerModel::end() const {
  return picker_.end() ? qdateOf(*picker_.end()) : QDate();
}

QString DateRangePickerModel::hint() const {
  return QString::fromLatin1(compactDateHint);
}

}  // namespace ombrel
