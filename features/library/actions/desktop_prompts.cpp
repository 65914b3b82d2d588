#include "features/library/actions/desktop_prompts.h"

#include <qcoro/qcorosignal.h>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <stdexcept>

namespace ombrel::library {

namespace fs = std::filesystem;

namespace {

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

QQuickWindow* promptWindow() {
  if (auto* focused = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow())) return focused;
  for (auto* window : QGuiApplication::topLevelWindows())
    if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->isVisible()) return quick;
  return nullptr;
}

}  // namespace

DesktopHandOutPrompts::DesktopHandOutPrompts(ChannelRegistry& registry)
    : files_(registry, channelName("file_trash"), ChannelSide::App) {}

QCoro::Task<std::optional<fs::path>> DesktopHandOutPrompts::pickFolder(QObject*, std::string title) {
  ChannelMap arguments;
  arguments.emplace(std::string("prompt"), ChannelValue(title));
  arguments.emplace(std::string("multiple"), ChannelValue(false));
  auto asking = files_.call(std::string("choose"), ChannelValue(std::move(arguments)));
  ChannelReply reply = co_await asking;
  if (reply.isNotImplemented()) throw std::runtime_error("no folder chooser");
  if (const auto* error = reply.error()) throw std::runtime_error("folder chooser refused: " + error->code);
  const auto* list = reply.value().list();
  if (!list || list->empty()) co_return std::nullopt;
  const std::string* text = list->front().text();
  if (!text || text->empty() || text->front() != '/') co_return std::nullopt;
  std::error_code error;
  fs::path folder(*text);
  if (!fs::is_directory(folder, error)) co_return std::nullopt;
  co_return folder;
}

QCoro::Task<std::optional<std::string>> DesktopHandOutPrompts::chooseApp(QObject*, std::string title,
                                                                         std::vector<AppOption> options) {
  QPointer<QQuickWindow> window = promptWindow();
  QQmlEngine* engine = window ? qmlEngine(window->contentItem()) : nullptr;
  if (!engine && window) engine = qmlEngine(window);
  if (!window || !engine) co_return std::nullopt;
  QQmlComponent component(engine);
  component.setData(kAskQml, QUrl());
  std::unique_ptr<QObject> asker(component.create());
  if (!asker) throw std::runtime_error("choice dialog unavailable");
  QVariantList choices;
  for (const auto& option : options) {
    QVariantMap choice;
    choice["value"] = QString::fromStdString(option.path);
    choice["label"] = QString::fromStdString(option.name);
    QStringList details;
    if (option.note) details.append(QString::fromStdString(*option.note));
    choice["details"] = details;
    choices.append(choice);
  }
  auto answer = std::make_unique<PromptAnswer>();
  auto answered = qCoro(answer.get(), &PromptAnswer::answered);
  // A window that closes takes its dialog along without an answer.
  QObject::connect(window.data(), &QObject::destroyed, answer.get(),
                   [raw = answer.get()] { raw->finish({}); });
  QMetaObject::invokeMethod(asker.get(), "ask", Q_ARG(QVariant, QVariant::fromValue(window->contentItem())),
                            Q_ARG(QVariant, QString::fromStdString(title)), Q_ARG(QVariant, choices),
                            Q_ARG(QVariant, QVariant::fromValue(static_cast<QObject*>(answer.get()))));
  QVariant value = co_await std::move(answered);
  if (value.isNull() || !value.isValid()) co_return std::nullopt;
  co_return value.toString().toStdString();
}

QCoro::Task<bool> DesktopHandoffQuestion::confirm(QObject*, ActionQuestion question) {
  QPointer<QQuickWindow> window = promptWindow();
  QQmlEngine* engine = window ? qmlEngine(window->contentItem()) : nullptr;
  if (!engine && window) engine = qmlEngine(window);
  if (!window || !engine) co_return false;
  QQmlComponent component(engine);
  component.setData(kAskQml, QUrl());
  std::unique_ptr<QObject> asker(component.create());
  if (!asker) co_return false;
  auto answer = std::make_unique<PromptAnswer>();
  auto answered = qCoro(answer.get(), &PromptAnswer::answered);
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
  co_return value.toBool();
}

}  // namespace ombrel::library
