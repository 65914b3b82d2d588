/*
 * Puts the library's questions to the person as dialogs and turns each answer into the result of a
 * coroutine. Most follow one path: find the dialog window and its QML engine, build a small helper
 * object from inline QML, call its function with a DialogAnswer, and sleep until that object's
 * answered signal arrives. Picking a folder instead asks over a channel first and falls back to
 * Qt's chooser. A dismissed dialog and a missing window both come back as no value or false, so
 * callers cannot tell them apart. The trim screen also needs a source of video players, either its
 * own or the one shared across the app.
 */
#include "features/library/actions/desktop_prompts.h"

#include <qcoro/qcorosignal.h>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <stdexcept>

#include "core/ui/dialog_window.h"
#include "core/ui/qt_chooser.h"
#include "features/library/trim/trim_screen_model.h"

namespace ombrel::library {

namespace fs = std::filesystem;

namespace {

// Bridges C++ to the shared Dialogs functions. JavaScript callbacks cannot resume a coroutine, so
// each function reports through answer.finish. A dismissed choice arrives as undefined and is
// passed on as null, which chooseApp reads as nothing chosen.
const char* kAskQml = R"(
import QtQuick
import Ombrel.Ui
QtObject {
  function ask(item, title, choices, answer) {
    Dialogs.showAppNotesDialog(item, title, choices, [], (value) => answer.finish(value === undefined ? null : value))
  }
  function confirm(item, title, text, confirmLabel, cancelLabel, answer) {
    Dialogs.confirmDialog(item, {title: title, text: text, confirmLabel: confirmLabel, cancel: cancelLabel},
                          (yes) => answer.finish(yes))
  }
}
)";

// The bulk edit sheet: layout only, its state is the BulkEditSheetModel.
const char* kBulkEditQml = R"(
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
QtObject {
  property Component sheet: AppDialog {
    id: dialog
    property var model
    title: model.title
    maxWidth: 480
    minWidth: 420
    ColumnLayout {
      Layout.fillWidth: true
      spacing: 12
      Text { text: "Add tags"; font: Theme.labelMedium; color: Theme.onSurfaceVariant }
      AppTextField {
        id: tags
        objectName: "addTagsField"
        Layout.fillWidth: true
        placeholderText: "Comma between tags"
        text: dialog.model.addTagsText
        focus: true
        onTextEdited: dialog.model.addTagsText = text
        Keys.onTabPressed: (event) => { event.accepted = dialog.model.completeTag(); if (event.accepted) tags.cursorPosition = tags.text.length }
        onAccepted: if (dialog.model.canApply) dialog.finish(true)
        function pick(tag) {
          dialog.model.pickSuggestion(tag)
          cursorPosition = text.length
          forceActiveFocus()
        }
      }
      Flow {
        objectName: "tagSuggestions"
        Layout.fillWidth: true
        spacing: 4
        visible: dialog.model.suggestions.length > 0
        Repeater {
          model: dialog.model.suggestions
          delegate: Rectangle {
            required property string modelData
            objectName: "tagSuggestion"
            height: 28
            width: suggestionText.implicitWidth + 24
            radius: 8
            color: Theme.secondaryContainer
            Text {
              id: suggestionText
              anchors.centerIn: parent
              text: modelData
              textFormat: Text.PlainText
              font: Theme.labelLarge
              color: Theme.onSecondaryContainer
            }
            MouseArea {
              anchors.fill: parent
              cursorShape: Qt.PointingHandCursor
              // Picking rebuilds the suggestions, this one included: the field does the rest.
              onClicked: tags.pick(modelData)
            }
          }
        }
      }
      Text {
        visible: dialog.model.chips.length > 0
        text: "Tap a tag to remove it"
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
      }
      Flow {
        Layout.fillWidth: true
        spacing: 8
        visible: dialog.model.chips.length > 0
        Repeater {
          model: dialog.model.chips
          delegate: Rectangle {
            required property var modelData
            objectName: "tagChip"
            height: 32
            width: chipText.implicitWidth + 24
            radius: 8
            color: modelData.removed ? Theme.secondaryContainer : "transparent"
            border.width: modelData.removed ? 0 : 1
            border.color: Theme.outline
            Text {
              id: chipText
              anchors.centerIn: parent
              text: modelData.label
              font.family: Theme.labelLarge.family
              font.pixelSize: Theme.labelLarge.pixelSize
              font.strikeout: modelData.removed
              color: modelData.removed ? Theme.onSecondaryContainer : Theme.onSurface
            }
            MouseArea {
              anchors.fill: parent
              hoverEnabled: true
              onClicked: dialog.model.toggleTag(modelData.tag)
              ToolTip.visible: containsMouse
              ToolTip.text: modelData.tooltip
            }
          }
        }
      }
      Text {
        objectName: "ratingStatus"
        text: dialog.model.ratingStatus
        font: Theme.bodyMedium
        color: Theme.onSurface
      }
      RowLayout {
        spacing: 0
        Repeater {
          model: 5
          delegate: Text {
            required property int index
            objectName: "star"
            width: 36
            height: 36
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: index < dialog.model.filledStars ? "\u2605" : "\u2606"
            font.pixelSize: 24
            color: index < dialog.model.filledStars ? Theme.starColor : Theme.onSurfaceVariant
            MouseArea {
              anchors.fill: parent
              hoverEnabled: true
              onClicked: dialog.model.pressStar(parent.index + 1)
              ToolTip.visible: containsMouse
              ToolTip.text: parent.index === 0 ? "1 star" : (parent.index + 1) + " stars"
            }
          }
        }
        AppButton {
          objectName: "ratingButton"
          text: dialog.model.ratingButton
          onClicked: dialog.model.pressRatingButton()
        }
      }
      RowLayout {
        Layout.fillWidth: true
        Text { text: dialog.model.captionLabel; font: Theme.labelMedium; color: Theme.onSurfaceVariant; Layout.fillWidth: true }
        AppButton {
          objectName: "removeCaptionsButton"
          text: dialog.model.removeCaptions ? "Keep captions" : "Remove captions"
          onClicked: dialog.model.toggleRemoveCaptions()
        }
      }
      Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(Math.max(caption.implicitHeight, 56), 140)
        radius: 8
        color: "transparent"
        border.width: caption.activeFocus ? 2 : 1
        border.color: caption.activeFocus ? Theme.primary : Theme.outline
        opacity: dialog.model.removeCaptions ? 0.5 : 1
        TextArea {
          id: caption
          objectName: "captionField"
          anchors.fill: parent
          enabled: !dialog.model.removeCaptions
          wrapMode: TextEdit.Wrap
          font: Theme.bodyLarge
          color: Theme.onSurface
          placeholderText: "Empty keeps what each one has"
          placeholderTextColor: Theme.onSurfaceVariant
          background: null
          text: dialog.model.captionText
          onTextChanged: {
            if (text.length > 4000) text = text.substring(0, 4000)
            dialog.model.captionText = text
          }
        }
      }
    }
    actions: [
      AppButton {
        text: "Cancel"
        DialogRole.kind: DialogRole.Cancel
        onClicked: dialog.finish(false)
      },
      AppButton {
        objectName: "applyButton"
        variant: "filled"
        text: dialog.model.applyLabel
        enabled: dialog.model.canApply
        DialogRole.kind: DialogRole.Action
        onClicked: dialog.finish(true)
      }
    ]
  }
  function ask(item, model, answer) {
    Dialogs.showAppDialog(item, sheet, {model: model}, (value) => answer.finish(value === true))
  }
}
)";

// The screen lives in the library's screens module, which the app links.
const char* kTrimQml = R"(
import QtQuick
import Ombrel.Ui
QtObject {
  function show(item, model, answer) {
    const component = Qt.createComponent("qrc:/qt/qml/Ombrel/Library/qml/TrimScreen.qml")
    if (component.status !== Component.Ready) {
      console.warn("trim screen unavailable: " + component.errorString())
      answer.finish(false)
      return null
    }
    return Dialogs.showAppDialog(item, component, {model: model}, () => answer.finish(true))
  }
}
)";

// The player source shared by every DesktopTrimScreens without players of its own. It is returned
// by reference so that usePlayers can assign through it, and it stays null until then. C++ guards
// only the creation of the static, so assigning and reading belong on the same thread.
std::shared_ptr<viewer::VideoPlayers>& appTrimPlayers() {
  static std::shared_ptr<viewer::VideoPlayers> players;
  return players;
}

}  // namespace

// The folder question goes out over this channel as the method "choose", with this object on the
// app side.
DesktopHandOutPrompts::DesktopHandOutPrompts(ChannelRegistry& registry)
    : files_(registry, channelName("file_trash"), ChannelSide::App) {}

// Gives an existing folder with an absolute path, or none when the person cancels or the reply
// holds nothing usable. Throws FolderChooserUnavailable when neither chooser can be shown, and a
// runtime_error when the channel refuses for another reason, so a cancel stays distinct from a
// failure.
QCoro::Task<std::optional<fs::path>> DesktopHandOutPrompts::pickFolder(QObject*, std::string title) {
  ChannelMap arguments;
  // The title is copied here, not moved, because the fallback chooser below may still need it.
  arguments.emplace(std::string("prompt"), ChannelValue(title));
  arguments.emplace(std::string("multiple"), ChannelValue(false));
  auto asking = files_.call(std::string("choose"), ChannelValue(std::move(arguments)));
  ChannelReply reply = co_await asking;
  std::string chosen;
  const auto* error = reply.error();
  // A missing handler and certain error codes both mean that there is no chooser on this path, so
  // they lead to the fallback. The remaining errors are thrown in the other branch.
  if (chooserUnavailable(reply.isNotImplemented(), error ? &error->code : nullptr)) {
    // No desktop portal: Qt's own chooser, over the window.
    QtChoice own;
    own.kind = QtChoice::Kind::folder;
    own.title = std::move(title);
    auto choosing = qtChoose(std::move(own));
    std::optional<std::vector<std::string>> picked = co_await std::move(choosing);
    // No value means that Qt's chooser could not run, while an empty list means that the person
    // cancelled. Only the first is an error.
    if (!picked) throw FolderChooserUnavailable();
    if (picked->empty()) co_return std::nullopt;
    chosen = picked->front();
  } else {
    // This has to come before the value is read, since an error reply carries no list and would
    // otherwise pass for a cancel.
    if (error) throw std::runtime_error("folder chooser refused: " + error->code);
    const auto* list = reply.value().list();
    if (!list || list->empty()) co_return std::nullopt;
    const std::string* text = list->front().text();
    if (!text) co_return std::nullopt;
    chosen = *text;
  }
  if (chosen.empty() || chosen.front() != '/') co_return std::nullopt;
  std::error_code failure;
  fs::path folder(chosen);
  // With the error_code overload, a path that has vanished or cannot be read gives false instead
  // of throwing.
  if (!fs::is_directory(folder, failure)) co_return std::nullopt;
  co_return folder;
}

// Returns the path of the picked option, not its name, or none when the dialog is dismissed, its
// window closes or there is no window to show it in. Throws if the helper QML cannot be created.
QCoro::Task<std::optional<std::string>> DesktopHandOutPrompts::chooseApp(QObject*, std::string title,
                                                                         std::vector<AppOption> options) {
  QPointer<QQuickWindow> window = dialogWindow();
  QQmlEngine* engine = window ? qmlEngine(window->contentItem()) : nullptr;
  // qmlEngine finds an engine only for objects that have a QML context. The content item may have
  // none, so the window itself is asked next.
  if (!engine && window) engine = qmlEngine(window);
  if (!window || !engine) co_return std::nullopt;
  QQmlComponent component(engine);
  component.setData(kAskQml, QUrl());
  std::unique_ptr<QObject> asker(component.create());
  if (!asker) throw std::runtime_error("choice dialog unavailable");
  QVariantList choices;
  for (const auto& option : options) {
    QVariantMap choice;
    // The value is what comes back, the label what is shown: an option named "Viewer" at
    // "/usr/bin/viewer" reads "Viewer" and returns "/usr/bin/viewer". Two options with the same
    // name therefore stay distinct.
    choice["value"] = QString::fromStdString(option.path);
    choice["label"] = QString::fromStdString(option.name);
    QStringList details;
    if (option.note) details.append(QString::fromStdString(*option.note));
    choice["details"] = details;
    choices.append(choice);
  }
  auto answer = std::make_unique<DialogAnswer>();
  // Listening starts before the dialog is shown, because a QCoro task runs at once up to its first
  // wait. An answer given while the QML function is still running is then not lost, and the
  // co_await below returns straight away.
  auto answered = qCoro(answer.get(), &DialogAnswer::answered);
  // A window that closes takes its dialog along without an answer.
  QObject::connect(window.data(), &QObject::destroyed, answer.get(),
                   [raw = answer.get()] { raw->finish({}); });
  // Functions written in QML take QVariant parameters, so strings, lists and objects are all
  // wrapped; with other argument types the call would not find the function.
  QMetaObject::invokeMethod(asker.get(), "ask", Q_ARG(QVariant, QVariant::fromValue(window->contentItem())),
                            Q_ARG(QVariant, QString::fromStdString(title)), Q_ARG(QVariant, choices),
                            Q_ARG(QVariant, QVariant::fromValue(static_cast<QObject*>(answer.get()))));
  QVariant value = co_await std::move(answered);
  // Null comes from a dismissed dialog, an invalid value from the window closing. The window may
  // be gone by now, so nothing after the wait touches it.
  if (value.isNull() || !value.isValid()) co_return std::nullopt;
  co_return value.toString().toStdString();
}

// True only when the person agrees. A missing window or a helper that cannot be created quietly
// counts as no, where chooseApp throws for the latter, so the action in question does not go ahead
// unasked.
QCoro::Task<bool> DesktopHandoffQuestion::confirm(QObject*, ActionQuestion question) {
  QPointer<QQuickWindow> window = dialogWindow();
  QQmlEngine* engine = window ? qmlEngine(window->contentItem()) : nullptr;
  if (!engine && window) engine = qmlEngine(window);
  if (!window || !engine) co_return false;
  QQmlComponent component(engine);
  component.setData(kAskQml, QUrl());
  std::unique_ptr<QObject> asker(component.create());
  if (!asker) co_return false;
  auto answer = std::make_unique<DialogAnswer>();
  auto answered = qCoro(answer.get(), &DialogAnswer::answered);
  QObject::connect(window.data(), &QObject::destroyed, answer.get(),
                   [raw = answer.get()] { raw->finish(false); });
  QMetaObject::invokeMethod(asker.get(), "confirm",
                            Q_ARG(QVariant, QVariant::fromValue(window->contentItem())),
                            Q_ARG(QVariant, QString::fromStdString(question.title)),
                            Q_ARG(QVariant, QString::fromStdString(question.text)),
                            Q_ARG(QVariant, QString::fromStdString(question.confirmLabel)),
                            Q_ARG(QVariant, QString::fromStdString(question.cancelLabel)),
                            Q_ARG(QVariant, QVariant::fromValue(static_cast<QObject*>(answer.get()))));
  QVariant value = co_await std::move(answered);
  // An invalid or null value converts to false, so an answer without a clear yes is a no.
  co_return value.toBool();
}

// Returns the edit to apply, or none when the sheet is cancelled, its window closes or the edit
// would change nothing. Throws if the sheet's QML cannot be created.
QCoro::Task<std::optional<BulkEdit>> DesktopBulkEditPrompt::showBulkEditSheet(QObject*, int count,
                                                                              TagCounts tagCounts) {
  QPointer<QQuickWindow> window = dialogWindow();
  QQmlEngine* engine = window ? qmlEngine(window->contentItem()) : nullptr;
  if (!engine && window) engine = qmlEngine(window);
  if (!window || !engine) co_return std::nullopt;
  QQmlComponent component(engine);
  component.setData(kBulkEditQml, QUrl());
  std::unique_ptr<QObject> asker(component.create());
  if (!asker)
    throw std::runtime_error("bulk edit sheet unavailable: " + component.errorString().toStdString());
  // The sheet writes tags, rating and caption straight into this model while it is open, and the
  // answer itself says only whether to apply. The model must therefore live until editNow has been
  // read after the wait.
  auto model = std::make_unique<BulkEditSheetModel>(count, std::move(tagCounts), suggester_);
  auto answer = std::make_unique<DialogAnswer>();
  auto answered = qCoro(answer.get(), &DialogAnswer::answered);
  QObject::connect(window.data(), &QObject::destroyed, answer.get(),
                   [raw = answer.get()] { raw->finish(false); });
  QMetaObject::invokeMethod(asker.get(), "ask", Q_ARG(QVariant, QVariant::fromValue(window->contentItem())),
                            Q_ARG(QVariant, QVariant::fromValue(static_cast<QObject*>(model.get()))),
                            Q_ARG(QVariant, QVariant::fromValue(static_cast<QObject*>(answer.get()))));
  QVariant value = co_await std::move(answered);
  if (!value.toBool()) co_return std::nullopt;
  BulkEdit edit = model->editNow();
  if (edit.isEmpty()) co_return std::nullopt;
  co_return edit;
}

// Sets the shared source for screens that have none of their own. Until it is called with a
// non-null source, those screens return no choice.
void DesktopTrimScreens::usePlayers(std::shared_ptr<viewer::VideoPlayers> players) {
  appTrimPlayers() = std::move(players);
}

// Shows the trim screen for a local file and returns the model's answer, or none without a window,
// an engine or a player source. The DialogAnswer only signals that the screen has ended; the
// choice is read from the model.
QCoro::Task<std::optional<TrimChoice>> DesktopTrimScreens::showTrimScreen(QObject*, std::string actionLabel,
                                                                          fs::path file) {
  QPointer<QQuickWindow> window = dialogWindow();
  QQmlEngine* engine = window ? qmlEngine(window->contentItem()) : nullptr;
  if (!engine && window) engine = qmlEngine(window);
  // An own source wins over the shared one. The local copy keeps the source alive through the
  // wait, even if usePlayers replaces the shared one meanwhile.
  std::shared_ptr<viewer::VideoPlayers> players = players_ ? players_ : appTrimPlayers();
  if (!window || !engine || !players) co_return std::nullopt;
  QQmlComponent component(engine);
  component.setData(kTrimQml, QUrl());
  std::unique_ptr<QObject> shower(component.create());
  if (!shower) throw std::runtime_error("trim screen unavailable: " + component.errorString().toStdString());
  auto player = players->open(QUrl::fromLocalFile(QString::fromStdString(file.string())));
  auto owned = std::make_unique<TrimScreenModel>(channels_, file, QString::fromStdString(actionLabel),
                                                 std::move(player));
  // Ownership passes to the dialog below, which may delete the model before this coroutine
  // resumes. The QPointer turns null in that case instead of dangling.
  QPointer<TrimScreenModel> model = owned.get();
  auto answer = std::make_unique<DialogAnswer>();
  auto answered = qCoro(answer.get(), &DialogAnswer::answered);
  QObject::connect(window.data(), &QObject::destroyed, answer.get(),
                   [raw = answer.get()] { raw->finish(false); });
  QVariant shown;
  QMetaObject::invokeMethod(shower.get(), "show", Q_RETURN_ARG(QVariant, shown),
                            Q_ARG(QVariant, QVariant::fromValue(window->contentItem())),
                            Q_ARG(QVariant, QVariant::fromValue(static_cast<QObject*>(owned.get()))),
                            Q_ARG(QVariant, QVariant::fromValue(static_cast<QObject*>(answer.get()))));
  // The screen keeps its model until it is gone itself, so its last frames still read it.
  if (auto* dialog = shown.value<QObject*>()) {
    // The parent is set before the unique_ptr lets go, so the model has an owner at every moment.
    // It starts only once the screen exists.
    owned->setParent(dialog);
    owned.release()->start();
  } else {
    // The QML function returns null when the screen failed to load. The model still belongs to the
    // unique_ptr here and is deleted with it.
    co_return std::nullopt;
  }
  co_await std::move(answered);
  // The dialog finishes with true however it ended, and a closing window finishes with false, so
  // the answer's value is ignored. Only a model that still exists and reports itself closed has a
  // result to read.
  if (!model || !model->closed()) co_return std::nullopt;
  co_return model->answer();
}

}  // namespace ombrel::library
