#pragma once

// The kit's date and time dialogs: a month calendar with a typed day ("dd/mm/yyyy"), and a 24-hour time
// typed in two fields. Their state lives in the models below, which the dialogs only draw.

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QDate>
#include <QObject>
#include <QString>
#include <QTime>
#include <QVariant>
#include <optional>

namespace ombrel {

// A day between `first` and `last` (both included), the month shown and the typed text.
class DatePickModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by pickDate")
  Q_PROPERTY(int shownYear READ shownYear NOTIFY changed)
  // 0 for January, as the calendar counts.
  Q_PROPERTY(int shownMonth READ shownMonth NOTIFY changed)
  Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY changed)
  Q_PROPERTY(bool canShowPrevious READ canShowPrevious NOTIFY changed)
  Q_PROPERTY(bool canShowNext READ canShowNext NOTIFY changed)
  Q_PROPERTY(QString typed READ typed NOTIFY changed)
  Q_PROPERTY(QString typedProblem READ typedProblem NOTIFY changed)
  Q_PROPERTY(QString selectedText READ selectedText NOTIFY changed)
  Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)

 public:
  // `initial` is held between the bounds.
  DatePickModel(QDate first, QDate initial, QDate last, QObject* parent = nullptr);

  int shownYear() const { return shown_.year(); }
  int shownMonth() const { return shown_.month() - 1; }
  QString monthTitle() const;
  bool canShowPrevious() const;
  bool canShowNext() const;
  QString typed() const { return typed_; }
  QString typedProblem() const;
  QString selectedText() const;
  bool canConfirm() const { return typedProblem().isEmpty(); }
  QDate selected() const { return selected_; }

  // Calendar months count from 0.
  Q_INVOKABLE bool selectable(int year, int month, int day) const;
  Q_INVOKABLE bool isSelected(int year, int month, int day) const;
  Q_INVOKABLE void choose(int year, int month, int day);
  Q_INVOKABLE void showPrevious();
  Q_INVOKABLE void showNext();
  // A typed day that reads and lies between the bounds becomes the choice.
  Q_INVOKABLE void setTyped(const QString& text);

 Q_SIGNALS:
  void changed();

 private:
  void show(QDate month);

  QDate first_;
  QDate last_;
  QDate selected_;
  QDate shown_;  // the first of the month shown
  QString typed_;
};

// An hour (0-23) and a minute (0-59), typed.
class TimePickModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by pickTime")
  Q_PROPERTY(QString hourText READ hourText WRITE setHourText NOTIFY changed)
  Q_PROPERTY(QString minuteText READ minuteText WRITE setMinuteText NOTIFY changed)
  Q_PROPERTY(bool hourValid READ hourValid NOTIFY changed)
  Q_PROPERTY(bool minuteValid READ minuteValid NOTIFY changed)
  Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)

 public:
  explicit TimePickModel(QTime initial, QObject* parent = nullptr);

  QString hourText() const { return hour_; }
  void setHourText(const QString& text);
  QString minuteText() const { return minute_; }
  void setMinuteText(const QString& text);
  bool hourValid() const;
  bool minuteValid() const;
  bool canConfirm() const { return hourValid() && minuteValid(); }
  // The time typed, or none while a field does not read.
  std::optional<QTime> time() const;

 Q_SIGNALS:
  void changed();

 private:
  QString hour_;
  QString minute_;
};

// The answer of a kit dialog, carried from QML back to the waiting coroutine.
class PickAnswer : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE void finish(const QVariant& value) { Q_EMIT answered(value); }
 Q_SIGNALS:
  void answered(const QVariant& value);
};

// The date dialog over the window of `context` (else the focused, else the first shown window), with
// `help` as its title. The chosen day, or none when it is cancelled, when there is no window, or when
// `context` went meanwhile. `initial` is held between the bounds.
QCoro::Task<std::optional<QDate>> pickDate(QObject* context, QDate first, QDate initial, QDate last,
                                           QString help = {});
// The time dialog, always on the 24-hour clock; none as for pickDate.
QCoro::Task<std::optional<QTime>> pickTime(QObject* context, QTime initial, QString help = {});

}  // namespace ombrel
