/*
 * Spells days and months in the locale the object holds, going through QDate and Qt's format
 * patterns and returning UTF-8.
 */
#include "features/timeline/snapshots/locale_day_texts.h"

#include <QDate>

namespace ombrel {

namespace {

QDate qDateOf(const CivilDate& date) {
  return QDate(date.year, date.month, date.day);
}

}  // namespace

std::string LocaleDayTexts::dayLabel(const CivilDate& date) const {
  return locale_.toString(qDateOf(date), QStringLiteral("ddd, d MMM yyyy")).toStdString();
}

std::string LocaleDayTexts::monthTitle(int year, int month) const {
  // The first of the month stands in for the whole month; the pattern never prints the day.
  return locale_.toString(QDate(year, month, 1), QStringLiteral("MMMM yyyy")).toStdString();
}

std::string LocaleDayTexts::dayWithoutYear(const CivilDate& date) const {
  return locale_.toString(qDateOf(date), QStringLiteral("ddd, d MMM")).toStdString();
}

std::string LocaleDayTexts::longDay(const CivilDate& date) const {
  return locale_.toString(qDateOf(date), QLocale::LongFormat).toStdString();
}

}  // namespace ombrel
