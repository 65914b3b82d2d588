/*
 * Asks the user for a date or a time and lets a coroutine wait for the answer. pickDate and
 * pickTime each own a model for the length of the wait; askPick shows the QML dialog over it and
 * turns the PickAnswer signal into a bool. That bool only says whether the choice was confirmed:
 * the value itself is read from the model. DatePickModel keeps the selected day, the month shown
 * and the typed text in step, while TimePickModel stores raw text and checks it when asked.
 */
#include "core/ui/date_pick.h"

#include <qcoro/qcorosignal.h>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <memory>

#include "core/ui/dialog_window.h"
#include "core/ui/picker_dates.h"

namespace ombrel {
namespace {

QDate firstOfMonth(QDate date) {
  return QDate(date.year(), date.month(), 1);
}

// Digits only, at most two, within 0..top.
bool fieldReads(const QString& text, int top) {
  if (text.isEmpty() || text.size() > 2) return false;
  for (QChar c : text)
    if (c < u'0' || c > u'9') return false;
  // The checks above keep signs, spaces and long numbers from toInt: "7" and "07" read, "+7" and
  // "007" do not.
  return text.toInt() <= top;
}

QString twoDigits(int value) {
  return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Only a strict true counts as confirmed; any other value the dialog hands back becomes false.
const char* kPickQml = R"(
import QtQuick
import Ombrel.Ui
QtObject {
  property Component dateDialog: DatePickDialog {}
  property Component timeDialog: TimePickDialog {}
  function ask(item, which, model, help, answer) {
    Dialogs.showAppDialog(item, which === "date" ? dateDialog : timeDialog, {model: model, title: help},
                          (value) => answer.finish(value === true))
  }
}
)";

// Shows one of the two dialogs and waits for it; false when it could not be shown or was cancelled.
QCoro::Task<bool> askPick(QObject* context, const char* which, QObject* model, QString help) {
  QPointer<QObject> caller(context);
  // A null QPointer after the wait could mean a destroyed caller or none at all. This flag tells
  // them apart, so a null context still gets its answer.
  const bool hadCaller = context != nullptr;
  QPointer<QQuickWindow> window = dialogWindow(context);
  QQmlEngine* engine = window ? qmlEngine(window->contentItem()) : nullptr;
  if (!engine && window) engine = qmlEngine(window);
  if (!window || !engine) co_return false;
  QQmlComponent component(engine);
  component.setData(kPickQml, QUrl());
  std::unique_ptr<QObject> asker(component.create());
  if (!asker) co_return false;
  auto answer = std::make_unique<PickAnswer>();
  // Connects to the signal before the dialog is shown, so an answer given during ask() itself is
  // not lost.
  auto answered = qCoro(answer.get(), &PickAnswer::answered);
  // A window that closes takes its dialog along without an answer.
  QObject::connect(window.data(), &QObject::destroyed, answer.get(),
                   [raw = answer.get()] { raw->finish(false); });
  QMetaObject::invokeMethod(asker.get(), "ask", Q_ARG(QVariant, QVariant::fromValue(window->contentItem())),
                            Q_ARG(QVariant, QString::fromLatin1(which)),
                            Q_ARG(QVariant, QVariant::fromValue(model)), Q_ARG(QVariant, help),
                            Q_ARG(QVariant, QVariant::fromValue(static_cast<QObject*>(answer.get()))));
  const QVariant value = co_await std::move(answered);
  if (hadCaller && !caller) co_return false;
  co_return value.toBool();
}

}  // namespace

// Reversed bounds shrink to `first`: with first 10 March and last 1 March, 10 March is the single
// selectable day.
DatePickModel::DatePickModel(QDate first, QDate initial, QDate last, QObject* parent)
    : QObject(parent), first_(first), last_(last < first ? first : last) {
  selected_ = initial < first_ ? first_ : (initial > last_ ? last_ : initial);
  shown_ = firstOfMonth(selected_);
  typed_ = formatCompactDate(selected_);
}

QString DatePickModel::monthTitle() const {
  return QLocale(QLocale::English).standaloneMonthName(shown_.month()) + u' ' +
         QString::number(shown_.year());
}

bool DatePickModel::canShowPrevious() const {
  return shown_ > firstOfMonth(first_);
}

bool DatePickModel::canShowNext() const {
  // Compares month starts, not last_ itself: with last_ on 20 March, 1 March is earlier and would
  // offer an April without selectable days.
  return shown_ < firstOfMonth(last_);
}

QString DatePickModel::typedProblem() const {
  const auto date = parseCompactDate(typed_);
  if (!date) return QStringLiteral("Use the form dd/mm/yyyy");
  if (*date < first_ || *date > last_) return QStringLiteral("Out of range");
  return {};
}

QString DatePickModel::selectedText() const {
  return QLocale(QLocale::English).toString(selected_, QStringLiteral("d MMMM yyyy"));
}

bool DatePickModel::selectable(int year, int month, int day) const {
  // `month` counts from 0 and QDate from 1, so (2024, 1, 30) means 30 February, which isValid
  // rejects.
  const QDate date(year, month + 1, day);
  return date.isValid() && date >= first_ && date <= last_;
}

bool DatePickModel::isSelected(int year, int month, int day) const {
  return QDate(year, month + 1, day) == selected_;
}

void DatePickModel::choose(int year, int month, int day) {
  if (!selectable(year, month, day)) return;
  selected_ = QDate(year, month + 1, day);
  typed_ = formatCompactDate(selected_);
  show(selected_);
  Q_EMIT changed();
}

void DatePickModel::showPrevious() {
  if (!canShowPrevious()) return;
  show(shown_.addMonths(-1));
  Q_EMIT changed();
}

void DatePickModel::showNext() {
  if (!canShowNext()) return;
  show(shown_.addMonths(1));
  Q_EMIT changed();
}

void DatePickModel::setTyped(const QString& text) {
  // Stored even when it does not read, so the user can type through unfinished text. selected_
  // then keeps the last good day, and canConfirm is false until the text reads again or choose()
  // rewrites it.
  typed_ = text;
  if (typedProblem().isEmpty()) {
    selected_ = *parseCompactDate(text);
    show(selected_);
  }
  Q_EMIT changed();
}

// Emits nothing: the callers signal changed once, after their fields agree.
void DatePickModel::show(QDate month) {
  shown_ = firstOfMonth(month);
}

TimePickModel::TimePickModel(QTime initial, QObject* parent)
    : QObject(parent), hour_(twoDigits(initial.hour())), minute_(twoDigits(initial.minute())) {}

void TimePickModel::setHourText(const QString& text) {
  if (text == hour_) return;
  hour_ = text;
  Q_EMIT changed();
}

void TimePickModel::setMinuteText(const QString& text) {
  if (text == minute_) return;
  minute_ = text;
  Q_EMIT changed();
}

bool TimePickModel::hourValid() const {
  return fieldReads(hour_, 23);
}

bool TimePickModel::minuteValid() const {
  return fieldReads(minute_, 59);
}

std::optional<QTime> TimePickModel::time() const {
  // Without this check an empty field would become 0 through toInt and pass as midnight.
  if (!canConfirm()) return std::nullopt;
  return QTime(hour_.toInt(), minute_.toInt());
}

QCoro::Task<std::optional<QDate>> pickDate(QObject* context, QDate first, QDate initial, QDate last,
                                           QString help) {
  auto model = std::make_unique<DatePickModel>(first, initial, last);
  auto asking = askPick(context, "date", model.get(), help);
  const bool confirmed = co_await std::move(asking);
  // The model is asked again because selected() may hold an earlier day than the typed text, when
  // that text does not read.
  if (!confirmed || !model->canConfirm()) co_return std::nullopt;
  co_return model->selected();
}

QCoro::Task<std::optional<QTime>> pickTime(QObject* context, QTime initial, QString help) {
  auto model = std::make_unique<TimePickModel>(initial);
  auto asking = askPick(context, "time", model.get(), help);
  const bool confirmed = co_await std::move(asking);
  if (!confirmed) co_return std::nullopt;
  co_return model->time();
}

}  // namespace ombrel
