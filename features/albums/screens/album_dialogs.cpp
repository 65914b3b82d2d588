/*
 * Opens QML dialogs over the window of the asking object and turns their closing into an awaited
 * value. showAlbumDialog creates a small QML opener in the window's engine, hands it a
 * DialogAnswer and suspends until that is finished: by the dialog, by a failed load or by the end
 * of the host item. askAlbumName builds on it, sending texts in and reading a name back.
 */
#include "features/albums/screens/album_dialogs.h"

#include <qcoro/qcorosignal.h>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

#include "core/log/log.h"
#include "core/ui/dialog_window.h"
#include "features/albums/screens/album_screen_texts.h"

namespace ombrel {

namespace {

const ScopedLog& albumDialogLog() {
  static const ScopedLog value("albums");
  return value;
}

// Each path has to end in answer.finish, since the C++ side waits for it; a component that is not
// ready therefore answers null.
const char* kAlbumOpenerQml = R"(
import QtQuick
import Ombrel.Ui
QtObject {
  function open(item, url, properties, answer) {
    const component = Qt.createComponent(url)
    if (component.status !== Component.Ready) {
      console.warn("album dialog unavailable: " + component.errorString())
      answer.finish(null)
      return
    }
    Dialogs.showAppDialog(item, component, properties, (value) => answer.finish(value === undefined ? null : value))
  }
}
)";

}  // namespace

QQuickItem* albumDialogHost(QObject* context) {
  QQuickWindow* window = dialogWindow(context);
  return window ? window->contentItem() : nullptr;
}

QCoro::Task<QVariant> showAlbumDialog(QObject* context, QString file, QVariantMap properties) {
  QPointer<QQuickItem> host = albumDialogHost(context);
  QQmlEngine* engine = host ? qmlEngine(host) : nullptr;
  // The content item may have no engine of its own; its window's engine then serves.
  if (!engine && host && host->window()) engine = qmlEngine(host->window());
  if (!host || !engine) co_return QVariant();
  QQmlComponent component(engine);
  component.setData(kAlbumOpenerQml, QUrl());
  std::unique_ptr<QObject> opener(component.create());
  if (!opener) {
    albumDialogLog().w("album dialog opener failed: " + component.errorString().toStdString());
    co_return QVariant();
  }
  auto answer = std::make_unique<DialogAnswer>();
  // Listening starts before open is invoked, because a failed load finishes the answer inside that
  // call and the signal would be missed.
  auto answered = qCoro(answer.get(), &DialogAnswer::answered);
  // A window that closes takes the host with it and no dialog answers, so this ends the wait. With
  // the answer as context object the connection ends with it, and raw cannot dangle.
  QObject::connect(host.data(), &QObject::destroyed, answer.get(), [raw = answer.get()] { raw->finish({}); });
  // The module's own files by name; the kit's by their full address.
  const QString url = file.startsWith(QStringLiteral("qrc:"))
                          ? file
                          : QStringLiteral("qrc:/qt/qml/Ombrel/Albums/qml/") + file;
  QMetaObject::invokeMethod(opener.get(), "open", Q_ARG(QVariant, QVariant::fromValue(host.data())),
                            Q_ARG(QVariant, url), Q_ARG(QVariant, properties),
                            Q_ARG(QVariant, QVariant::fromValue(static_cast<QObject*>(answer.get()))));
  QVariant value = co_await std::move(answered);
  // A QML null arrives as a valid QVariant; callers test isValid, so it becomes an invalid one.
  if (value.isNull()) co_return QVariant();
  co_return value;
}

QCoro::Task<std::optional<std::string>> askAlbumName(QObject* context, std::string title,
                                                     std::string confirmLabel, std::string initial) {
  QVariantMap properties;
  properties["dialogTitle"] = QString::fromStdString(title);
  properties["confirmLabel"] = QString::fromStdString(confirmLabel);
  properties["initial"] = QString::fromStdString(initial);
  QVariant value = co_await showAlbumDialog(context, QStringLiteral("AlbumNameDialog.qml"), properties);
  if (!value.isValid()) co_return std::nullopt;
  co_return submittedAlbumName(value.toString().toStdString());
}

}  // namespace ombrel
