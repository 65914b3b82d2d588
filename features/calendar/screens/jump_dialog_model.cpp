/*
 * Holds the state of a year and month picker and runs the dialog as a coroutine. showJumpDialog
 * finds a window to host it, compiles a small QML opener, hands that the model and an answer
 * object, and suspends until the answer's signal arrives. The model keeps one selected year; the
 * month cells are computed from it on each read, so a year change needs just one signal. A
 * dismissal, a failed opening and a vanished host all come back as no month.
 */
#include "features/calendar/screens/jump_dialog_model.h"

#include <qcoro/qcorosignal.h>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "core/log/log.h"
#include "core/ui/dialog_window.h"
#include "features/calendar/index/calendar_layout.h"

namespace ombrel {

namespace {

const ScopedLog& jumpLog() {
  static const ScopedLog value("calendar");
  return value;
}

// open is called by name from showJumpDialog. Each path shown has to end in answer.finish, since
// the coroutine waits for it: a component that is not ready answers null at once, and a close
// without a value is turned into null.
const char* kJumpOpenerQml = R"(
import QtQuick
import Ombrel.Ui
QtObject {
  function open(item, model, answer) {
    const component = Qt.createComponent("qrc:/qt/qml/Ombrel/Calendar/qml/JumpDialog.qml")
    if (component.status !== Component.Ready) {
      console.warn("jump dialog unavailable: " + component.errorString())
      answer.finish(null)
      return
    }
    Dialogs.showAppDialog(item, component, { model: model },
                          (value) => answer.finish(value === undefined ? null : value))
  }
}
)";

QQuickItem* jumpDialogHost() {
  QQuickWindow* window = dialogWindow();
  return window ? window->contentItem() : nullptr;
}

}  // namespace

JumpDialogModel::JumpDialogModel(Covers covers, std::optional<YearMonth> current, QObject* parent)
    : QObject(parent), covers_(std::move(covers)), current_(current) {
  // The map is sorted by ascending year, so walking it backwards gives newest first.
  for (auto it = covers_.rbegin(); it != covers_.rend(); ++it)
    years_.push_back(it->first);
  // The current year is taken even if it has no photos; selectedIndex is then -1. With neither a
  // current month nor covers the year is 0.
  year_ = current_ ? current_->year : (years_.empty() ? 0 : years_.front());
}

QVariantList JumpDialogModel::years() const {
  QVariantList list;
  for (int y : years_)
    list.append(y);
  return list;
}

int JumpDialogModel::selectedIndex() const {
  const auto it = std::find(years_.begin(), years_.end(), year_);
  return it == years_.end() ? -1 : static_cast<int>(it - years_.begin());
}

QVariantList JumpDialogModel::months() const {
  QVariantList list;
  const auto found = covers_.find(year_);
  const bool currentHere = current_ && current_->year == year_;
  // 0 matches no month in the loop, so a year without covers gets no autofocus.
  int earliest = 0;
  if (found != covers_.end() && !found->second.empty()) earliest = found->second.begin()->first;
  for (int m = 1; m <= 12; ++m) {
    QVariantMap entry;
    std::string cover;
    if (found != covers_.end()) {
      const auto c = found->second.find(m);
      if (c != found->second.end()) cover = c->second;
    }
    const bool isCurrent = currentHere && current_->month == m;
    const QString longName =
        QString::fromLatin1(kLongMonthNames[size_t(m - 1)]) + " " + QString::number(year_);
    entry["month"] = m;
    entry["shortName"] = QString::fromLatin1(kShortMonthNames[size_t(m - 1)]);
    entry["label"] = cover.empty() ? longName + QStringLiteral(", no photos") : longName;
    entry["coverId"] = QString::fromStdString(cover);
    entry["highlighted"] = !cover.empty() && isCurrent;
    // In the current month's own year only that month can take the focus; in other years the
    // earliest one with photos does. With covers in March and July and the current month in
    // another year, March gets it.
    entry["autofocus"] = !cover.empty() && (currentHere ? isCurrent : m == earliest);
    list.append(entry);
  }
  return list;
}

void JumpDialogModel::selectYear(int year) {
  if (year == year_) return;
  year_ = year;
  Q_EMIT selectedYearChanged();
}

void JumpDialogModel::stepYear(int delta) {
  // Positions run newest to oldest. With 2024, 2021 and 2019 and 2021 selected, -1 gives 2024 and
  // +1 gives 2019; a step past either end changes nothing.
  const int position = selectedIndex() + delta;
  if (position < 0 || position >= static_cast<int>(years_.size())) return;
  selectYear(years_[size_t(position)]);
}

// Changes no state; the keys are the two that showJumpDialog looks for in the answer.
QVariantMap JumpDialogModel::pick(int month) const {
  return {{"year", year_}, {"month", month}};
}

QVariantMap JumpDialogModel::sizes(double windowWidth, double usableHeight, double pixelRatio) const {
  const JumpDialogSize s = jumpDialogSize(windowWidth, usableHeight, pixelRatio);
  return {{"width", s.width}, {"tile", s.tile}, {"height", s.height}, {"decodeSize", s.decodeSize}};
}

QCoro::Task<std::optional<YearMonth>> showJumpDialog(JumpDialogModel::Covers covers,
                                                     std::optional<YearMonth> current) {
  QPointer<QQuickItem> host = jumpDialogHost();
  QQmlEngine* engine = host ? qmlEngine(host) : nullptr;
  // The content item may have no QML engine of its own, so the window is asked next.
  if (!engine && host && host->window()) engine = qmlEngine(host->window());
  if (!host || !engine) co_return std::nullopt;
  QQmlComponent component(engine);
  component.setData(kJumpOpenerQml, QUrl());
  std::unique_ptr<QObject> opener(component.create());
  if (!opener) {
    jumpLog().w("jump dialog opener failed: " + component.errorString().toStdString());
    co_return std::nullopt;
  }
  auto model = std::make_unique<JumpDialogModel>(std::move(covers), current);
  auto answer = std::make_unique<DialogAnswer>();
  // The wait has to start before open is invoked: the opener can answer during that call, and a
  // signal sent before anyone listens would be lost.
  auto answered = qCoro(answer.get(), &DialogAnswer::answered);
  // If the host goes away while the dialog is up, an empty answer still resumes the coroutine.
  // With answer as the context object, the connection ends when answer does.
  QObject::connect(host.data(), &QObject::destroyed, answer.get(), [raw = answer.get()] { raw->finish({}); });
  QMetaObject::invokeMethod(opener.get(), "open", Q_ARG(QVariant, QVariant::fromValue(host.data())),
                            Q_ARG(QVariant, QVariant::fromValue(static_cast<QObject*>(model.get()))),
                            Q_ARG(QVariant, QVariant::fromValue(static_cast<QObject*>(answer.get()))));
  const QVariant value = co_await std::move(answered);
  // The dialog may still be fading out with its bindings on the model.
  QTimer::singleShot(2000, model.release(), &QObject::deleteLater);
  const QVariantMap picked = value.toMap();
  // An empty or null answer converts to an empty map and so ends here.
  if (!picked.contains("year") || !picked.contains("month")) co_return std::nullopt;
  co_return YearMonth{picked["year"].toInt(), picked["month"].toInt()};
}

}  // namespace ombrel
