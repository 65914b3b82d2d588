#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "core/container/provider_container.h"
#include "features/calendar/index/calendar_index_provider.h"

namespace ombrel {

// 7 (Sunday) or 1 (Monday) by the region of the locale that formats dates; none (C, POSIX) is Monday.
int firstWeekday();

// One month as a day grid: its title and summary, the step buttons' states and one cell per day.
class MonthScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int year READ year NOTIFY changed)
  Q_PROPERTY(int month READ month NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString summary READ summary NOTIFY changed)
  Q_PROPERTY(bool canPrevious READ canPrevious NOTIFY changed)
  Q_PROPERTY(bool canNext READ canNext NOTIFY changed)
  Q_PROPERTY(bool isCurrentMonth READ isCurrentMonth NOTIFY changed)
  Q_PROPERTY(QStringList weekdayLetters READ weekdayLetters CONSTANT)
  Q_PROPERTY(QVariantList cells READ cells NOTIFY changed)

 public:
  MonthScreenModel(ProviderContainer& container, int year, int month, int firstWeekday,
                   QObject* parent = nullptr);
  ~MonthScreenModel() override;

  int year() const { return year_; }
  int month() const { return month_; }
  QString title() const;
  QString summary() const;
  bool canPrevious() const;
  bool canNext() const;
  bool isCurrentMonth() const;
  QStringList weekdayLetters() const;
  // Empty cells before the 1st, then one per day: day, hasPhotos, coverId, count, label, isToday.
  QVariantList cells() const;

  Q_INVOKABLE void step(int direction);
  Q_INVOKABLE void goToday();
  // The ids counted on a day, on the clocks where they were taken: what its cell opens.
  Q_INVOKABLE QStringList dayIds(int day) const;
  // "5 Mar 2024".
  Q_INVOKABLE QString dayTitle(int day) const;
  Q_INVOKABLE bool showsCounts(double gridWidth, double textScale) const;
  // The screen closes: the calendar reopens no month.
  Q_INVOKABLE void close();

 Q_SIGNALS:
  void changed();

 private:
  const CalendarIndex& index() const { return index_ ? *index_ : CalendarIndex::empty(); }
  void show(int year, int month);
  CivilDate today() const;

  ProviderContainer& container_;
  Subscription watching_;
  Subscription todayWatch_;
  SharedCalendarIndex index_;
  int year_;
  int month_;
  int firstWeekday_;
};

}  // namespace ombrel
