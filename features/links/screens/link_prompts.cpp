/*
 * Turns each question the link actions ask into a dialog and awaits its answer. Apart from the
 * date pick, the dialogs pass through showLinkPrompt, which finds a host item and its QML engine,
 * runs a small QML opener and waits on a PickAnswer for the result. It hands back an invalid
 * QVariant for a dialog closed without an answer, or when no window is there, and the callers turn
 * that into false or nullopt. The originals switch differs: its work runs beside the dialog, and
 * the two share a model and an outcome.
 */
#include "features/links/screens/link_prompts.h"

#include <qcoro/qcorosignal.h>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include "core/log/log.h"
#include "core/ui/date_pick.h"
#include "core/ui/dialog_window.h"
#include "core/ui/qt_text.h"
#include "core/ui/toast_state.h"
#include "core_storage/src/common/store_errors.h"
#include "features/links/actions/link_handoff.h"
#include "features/links/state/link_texts.h"

namespace ombrel {

namespace {

const ScopedLog kPromptLog("links.actions");

// A component that is not Ready answers null at once, because the coroutine in showLinkPrompt
// would otherwise wait for a dialog that never opened. A close without a value arrives as
// undefined and is sent on as null too.
const char* kLinkPromptOpenerQml = R"(
import QtQuick
import Ombrel.Ui
QtObject {
  function open(item, url, properties, answer) {
    const component = Qt.createComponent(url)
    if (component.status !== Component.Ready) {
      console.warn("link dialog unavailable: " + component.errorString())
      answer.finish(null)
      return
    }
    Dialogs.showAppDialog(item, component, properties,
                          (value) => answer.finish(value === undefined ? null : value))
  }
}
)";

}  // namespace

// Null when dialogWindow finds no window, so callers check the result before they show anything.
QQuickItem* linkDialogHost(QObject* context) {
  QQuickWindow* window = dialogWindow(context);
  return window ? window->contentItem() : nullptr;
}

// file and properties are taken by value so that they live in the coroutine's frame across the
// wait. context is a bare pointer and is used only before the first suspension.
QCoro::Task<QVariant> showLinkPrompt(QObject* context, QString file, QVariantMap properties) {
  QPointer<QQuickItem> host = linkDialogHost(context);
  QQmlEngine* engine = host ? qmlEngine(host) : nullptr;
  // The window makes its content item in C++, so that item may belong to no QML engine; the window
  // itself is asked next.
  if (!engine && host && host->window()) engine = qmlEngine(host->window());
  if (!host || !engine) co_return QVariant();
  QQmlComponent component(engine);
  component.setData(kLinkPromptOpenerQml, QUrl());
  std::unique_ptr<QObject> opener(component.create());
  if (!opener) {
    kPromptLog.w("link dialog opener failed: " + component.errorString().toStdString());
    co_return QVariant();
  }
  // The answer is awaitable before the opener runs. A dialog file that fails to load calls finish
  // inside open, and a signal sent before anyone listened would be lost.
  auto answer = std::make_unique<PickAnswer>();
  auto answered = qCoro(answer.get(), &PickAnswer::answered);
  // If the window goes away with the dialog still up, no close callback can be counted on, so the
  // host's end counts as an empty answer.
  QObject::connect(host.data(), &QObject::destroyed, answer.get(), [raw = answer.get()] { raw->finish({}); });
  // The opener is compiled from text and has no folder of its own to resolve names against.
  // LinkQrDialog.qml therefore gets the module's prefix, while an address that already starts with
  // qrc: is kept.
  const QString url =
      file.startsWith(QStringLiteral("qrc:")) ? file : QStringLiteral("qrc:/qt/qml/Ombrel/Links/qml/") + file;
  // Untyped parameters of a QML function are QVariants to the meta-object system, so each argument
  // has to be wrapped as one for the call to match.
  QMetaObject::invokeMethod(opener.get(), "open", Q_ARG(QVariant, QVariant::fromValue(host.data())),
                            Q_ARG(QVariant, url), Q_ARG(QVariant, properties),
                            Q_ARG(QVariant, QVariant::fromValue(static_cast<QObject*>(answer.get()))));
  QVariant value = co_await std::move(answered);
  // A null from QML arrives as a valid QVariant that holds null. Replacing it with an invalid one
  // lets callers tell "no answer" with isValid alone.
  if (value.isNull()) co_return QVariant();
  co_return value;
}

QString LinkSwitchModel::progressText() const {
  if (progress_ && progress_->total > 0)
    return qtext("Copying inside your bucket, " + std::to_string(progress_->done) + " of " +
                 std::to_string(progress_->total));
  return toOriginals_ ? QStringLiteral("Getting ready") : QStringLiteral("Deleting the copies");
}

// With 3 of 12 done this gives 0.25. The casts matter, as integer division would stay at 0 until
// the last copy.
double LinkSwitchModel::progressValue() const {
  if (!progress_ || progress_->total <= 0) return -1;
  return static_cast<double>(progress_->done) / static_cast<double>(progress_->total);
}

void LinkSwitchModel::progress(links::LinkProgress progress) {
  progress_ = progress;
  Q_EMIT changed();
}

// Sends changed but not ended, so a failed switch shows up as text and ended stays the mark of a
// completed run.
void LinkSwitchModel::failed(const std::exception_ptr& error) {
  failed_ = qtext("Not finished: " + storage::errorMessage(error, "reach the bucket") +
                  " It carries on by itself with the next sync, and what was copied stays.");
  Q_EMIT changed();
}

void LinkHandoffButtons::copy(const QString& text) {
  copyLink(text.toStdString());
}

// The coroutine lambda takes parameters and captures nothing: captures would die with the
// temporary lambda at the first suspension, while parameters move into the frame. Sharing can so
// outlast this object, and errors are caught inside because nobody awaits the task.
void LinkHandoffButtons::share(const QString& text) {
  [](std::shared_ptr<MethodChannel> handoff, std::string text) -> QCoro::Task<> {
    try {
      co_await shareLink(std::move(handoff), std::move(text));
    } catch (const std::exception&) {
      kPromptLog.w("sharing the link failed", std::current_exception());
      showToast(kNothingTakesLinkText, std::nullopt, ToastKind::info);
    }
  }(handoff_, text.toStdString());
}

// Closing the dialog gives an invalid QVariant, which toBool reads as false, so a dismissed
// question counts as a no.
QCoro::Task<bool> AppLinkPrompts::confirm(LinkQuestion question) {
  QVariantMap properties{{QStringLiteral("title"), qtext(question.title)},
                         {QStringLiteral("text"), qtext(question.text)},
                         {QStringLiteral("confirmLabel"), qtext(question.confirmLabel)},
                         {QStringLiteral("destructive"), question.destructive}};
  QVariant answer = co_await showLinkPrompt(
      context_.data(), QStringLiteral("qrc:/qt/qml/Ombrel/Ui/qml/ConfirmDialog.qml"), properties);
  co_return answer.toBool();
}

QCoro::Task<std::optional<LinkExpiryChoice>> AppLinkPrompts::chooseExpiry() {
  QVariant answer = co_await showLinkPrompt(context_.data(), QStringLiteral("LinkExpiryDialog.qml"), {});
  if (!answer.isValid()) co_return std::nullopt;
  const int days = answer.toInt();
  // Two kinds of empty are kept apart: a closed dialog returned nullopt above, while an answer of
  // 0 is a choice without a number of days. An answer of 7 gives a choice holding 7.
  co_return LinkExpiryChoice{days == 0 ? std::nullopt : std::optional<int>(days)};
}

QCoro::Task<std::optional<QDate>> AppLinkPrompts::pickDate(QDate first, QDate initial, QDate last) {
  // The qualified name is needed, since a plain pickDate would find this member first.
  co_return co_await ombrel::pickDate(context_.data(), first, initial, last);
}

QCoro::Task<std::optional<std::string>> AppLinkPrompts::askPassword(bool hasPassword) {
  QVariant answer = co_await showLinkPrompt(context_.data(), QStringLiteral("LinkPasswordDialog.qml"),
                                            {{QStringLiteral("hasPassword"), hasPassword},
                                             {QStringLiteral("intro"), qtext(passwordIntro(hasPassword))}});
  if (!answer.isValid()) co_return std::nullopt;
  co_return answer.toString().toStdString();
}

QCoro::Task<std::optional<std::string>> AppLinkPrompts::askTitle(std::string current) {
  QVariant answer = co_await showLinkPrompt(context_.data(), QStringLiteral("LinkTitleDialog.qml"),
                                            {{QStringLiteral("initial"), qtext(current)}});
  if (!answer.isValid()) co_return std::nullopt;
  co_return answer.toString().toStdString();
}

// Returns the outcome as it stands when the dialog closes, so it is empty both after a failure and
// when the user closed the dialog before the run ended.
QCoro::Task<std::optional<links::LinkOutcome>> AppLinkPrompts::runSwitch(bool toOriginals,
                                                                         LinkSwitchRun run) {
  auto model = std::make_shared<LinkSwitchModel>(toOriginals);
  auto outcome = std::make_shared<std::optional<links::LinkOutcome>>();
  // The run goes on when the dialog closes; the model stays until both ended.
  [](std::shared_ptr<LinkSwitchModel> model, std::shared_ptr<std::optional<links::LinkOutcome>> outcome,
     LinkSwitchRun run) -> QCoro::Task<> {
    // The progress callback refers to the model weakly, so a copy of it that outlives the model
    // does nothing.
    QPointer<LinkSwitchModel> guard = model.get();
    try {
      *outcome = co_await run([guard](links::LinkProgress progress) {
        if (guard) guard->progress(progress);
      });
      // The outcome is stored before ended is sent, because a dialog that closes on that signal
      // lets runSwitch go on and read it.
      model->finish();
    } catch (const std::exception&) {
      kPromptLog.w("switching originals failed", std::current_exception());
      model->failed(std::current_exception());
    }
  }(model, outcome, std::move(run));
  // The task starts running at the call, so a run with nothing to wait for has already finished
  // here and no dialog flashes up. A run that failed at once has no outcome, and its dialog opens
  // with the failure text.
  if (!outcome->has_value())
    co_await showLinkPrompt(
        context_.data(), QStringLiteral("LinkSwitchDialog.qml"),
        {{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(model.get()))}});
  co_return *outcome;
}

QCoro::Task<> AppLinkPrompts::showNewLinkDialog(std::string address, bool withPassword, bool hadPassword,
                                                bool pending) {
  // QML gets only a bare pointer to the buttons; the coroutine's frame owns them until the dialog
  // has closed.
  auto buttons = std::make_unique<LinkHandoffButtons>(handoff_);
  co_await showLinkPrompt(
      context_.data(), QStringLiteral("NewLinkDialog.qml"),
      {{QStringLiteral("text"), qtext(newLinkText(withPassword, pending, hadPassword))},
       {QStringLiteral("address"), qtext(address)},
       {QStringLiteral("handoff"), QVariant::fromValue(static_cast<QObject*>(buttons.get()))}});
}

QCoro::Task<> AppLinkPrompts::showQr(std::string title, std::string address) {
  co_await showLinkPrompt(
      context_.data(), QStringLiteral("LinkQrDialog.qml"),
      {{QStringLiteral("title"), qtext(title)}, {QStringLiteral("address"), qtext(address)}});
}

}  // namespace ombrel
