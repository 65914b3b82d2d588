#include "core/ui/qt_chooser.h"

#include <qcoro/qcorosignal.h>

#include <QDir>
#include <QGuiApplication>
#include <QJSValue>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <memory>

#include "core/ui/dialog_window.h"

namespace ombrel {
namespace {

// The dialogs load modules of their own when they open: one that cannot load leaves the dialog shut,
// which `visible` tells. Every answer is a list of URL texts, or null when cancelled.
const char* kFolderQml = R"(
import QtQuick
import QtQuick.Dialogs
FolderDialog {
  property QtObject answer
  // The folder shown is the choice unless a subfolder of it is picked in its list: Qt's own leaves
  // Open disabled in a folder with no subfolders, so such a folder could never be chosen. Looked at
  // once the dialog has made its own choice after a move.
  function takeShownFolder() {
    const shown = currentFolder.toString()
    const picked = selectedFolder.toString()
    if (picked === "" || !picked.startsWith(shown.endsWith("/") ? shown : shown + "/"))
      selectedFolder = currentFolder
  }
  onCurrentFolderChanged: Qt.callLater(takeShownFolder)
  Component.onCompleted: Qt.callLater(takeShownFolder)
  onAccepted: answer.finish([selectedFolder.toString()])
  onRejected: answer.finish(null)
}
)";

const char* kFileQml = R"(
import QtQuick
import QtQuick.Dialogs
FileDialog {
  property QtObject answer
  onAccepted: {
    const urls = []
    for (let i = 0; i < selectedFiles.length; ++i)
      urls.push(selectedFiles[i].toString())
    if (urls.length === 0 && selectedFile.toString() !== "")
      urls.push(selectedFile.toString())
    answer.finish(urls)
  }
  onRejected: answer.finish(null)
}
)";

// A glob pattern as Qt's name filter reads it: "Name (*.a *.b)".
QString nameFilter(const QtChoice& choice) {
  QStringList globs;
  for (const auto& pattern : choice.patterns)
    globs.append(QString::fromStdString(pattern));
  QString name = QString::fromStdString(choice.filterName.empty() ? std::string("Files") : choice.filterName);
  return name + QStringLiteral(" (") + globs.join(QLatin1Char(' ')) + QLatin1Char(')');
}

}  // namespace

bool chooserUnavailable(bool notImplemented, const std::string* errorCode) {
  return notImplemented || (errorCode && *errorCode == "unavailable");
}

QCoro::Task<std::optional<std::vector<std::string>>> qtChoose(QtChoice choice) {
  QPointer<QQuickWindow> window = dialogWindow();
  QQmlEngine* engine = window ? qmlEngine(window->contentItem()) : nullptr;
  if (!engine && window) engine = qmlEngine(window);
  if (!window || !engine) co_return std::nullopt;
  const bool folder = choice.kind == QtChoice::Kind::folder;
  QQmlComponent component(engine);
  component.setData(folder ? kFolderQml : kFileQml, QUrl());
  auto answer = std::make_unique<DialogAnswer>();
  // Made inside the window, so that it opens over it.
  QPointer<QObject> dialog = component.beginCreate(engine->rootContext());
  if (!dialog) co_return std::nullopt;
  dialog->setParent(window->contentItem());
  dialog->setProperty("title", QString::fromStdString(choice.title));
  dialog->setProperty("answer", QVariant::fromValue(static_cast<QObject*>(answer.get())));
  // Without a start folder Qt's dialog opens in the process's working folder, which for an app started
  // from a menu or a terminal is anywhere: the home folder is where a person looks first.
  const QString start =
      choice.startFolder.empty() ? QDir::homePath() : QString::fromStdString(choice.startFolder);
  dialog->setProperty("currentFolder", QUrl::fromLocalFile(start));
  if (!folder) {
    // FileDialog.OpenFile, OpenFiles and SaveFile are 0, 1 and 2.
    int mode = choice.kind == QtChoice::Kind::save ? 2 : choice.multiple ? 1 : 0;
    dialog->setProperty("fileMode", mode);
    if (!choice.patterns.empty()) dialog->setProperty("nameFilters", QStringList{nameFilter(choice)});
    if (choice.kind == QtChoice::Kind::save && !choice.suggestedName.empty()) {
      dialog->setProperty("selectedFile", QUrl::fromLocalFile(start + QLatin1Char('/') +
                                                              QString::fromStdString(choice.suggestedName)));
    }
  }
  component.completeCreate();
  QMetaObject::invokeMethod(dialog.data(), "open");
  if (!dialog->property("visible").toBool()) {
    dialog->deleteLater();
    co_return std::nullopt;
  }
  // Listened for only once it is open: an awaiter never answered would outlive it.
  auto answered = qCoro(answer.get(), &DialogAnswer::answered);
  QObject::connect(window.data(), &QObject::destroyed, answer.get(),
                   [raw = answer.get()] { raw->finish({}); });
  QVariant value = co_await std::move(answered);
  if (dialog) dialog->deleteLater();
  std::vector<std::string> paths;
  if (value.isNull() || !value.isValid()) co_return paths;
  const QVariantList items =
      value.canConvert<QJSValue>() ? value.value<QJSValue>().toVariant().toList() : value.toList();
  for (const QVariant& item : items) {
    const QUrl url(item.toString());
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  co_return paths;
}

}  // namespace ombrel
