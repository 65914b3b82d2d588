#pragma once

#include <QtQml/qqmlregistration.h>
#include <QDate>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <optional>

#include "features/search/screens/range_picker.h"

namespace ombrel {

// The date-range picker's state for its QML: the two months in view with their days, the cursor, the
// start and end so far, and the typed dates ("dd/mm/yyyy").
class DateRangePickerModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // Maps of title and days; each day a map of day (0 for a blank before the 1st), iso, enabled, start,
  // end, inRange and cursor.
  Q_PROPERTY(QVariantList months READ months NOTIFY changed)
  Q_PROPERTY(QString startText READ startText NOTIFY changed)
  Q_PROPERTY(QString endText READ endText NOTIFY changed)
  Q_PROPERTY(bool complete READ complete NOTIFY changed)
  Q_PROPERTY(QDate start READ start NOTIFY changed)
  Q_PROPERTY(QDate end READ end NOTIFY changed)
  Q_PROPERTY(QString hint READ hint CONSTANT)

 public:
  explicit DateRangePickerModel(QObject* parent = nullptr);

  // Before it shows: the selectable days, the initial range (invalid dates for none) and today.
  Q_INVOKABLE void setUp(const QDate& first, const QDate& last, const QDate& initialStart,
                         const QDate& initialEnd, const QDate& today);
  // A key of the picker (Qt key codes): arrows move the cursor, Enter sets the start then the end. True
  // when the key was the picker's.
  Q_INVOKABLE bool key(int key);
  Q_INVOKABLE void pick(const QString& iso);
  Q_INVOKABLE void showMonths(int step);
  // The typed dates; false (nothing changes) when they do not read as a range of selectable days.
  Q_INVOKABLE bool setTyped(const QString& start, const QString& end);

  QVariantList months() const;
  QString startText() const;
  QString endText() const;
  bool complete() const { return picker_.range().has_value(); }
  QDate start() const;
  QDate end() const;
  QString hint() const;

 Q_SIGNALS:
  void changed();

 private:
  RangePicker picker_{{1970, 1, 1}, {1970, 1, 1}, std::nullopt, {1970, 1, 1}};
};

}  // namespace ombrel
