#pragma once

#include <QLocale>
#include <string>

#include "features/timeline/model/timeline_snapshot.h"

namespace ombrel {

// Day and month texts in one locale: "EEE, d MMM yyyy", "MMMM yyyy" and the header's "EEE, d MMM".
// Safe to use from a worker: it holds its own copy of the locale.
class LocaleDayTexts : public DayTexts {
 public:
  explicit LocaleDayTexts(QLocale locale = QLocale()) : locale_(std::move(locale)) {}
  std::string dayLabel(const CivilDate& date) const override;
  std::string monthTitle(int year, int month) const override;
  std::string dayWithoutYear(const CivilDate& date) const;
  // The long form with the weekday ("Tuesday, 5 March 2024").
  std::string longDay(const CivilDate& date) const;

 private:
  QLocale locale_;
};

}  // namespace ombrel
