#include "features/links/screens/link_screens_wiring.h"

#include <qcoro/qcorosignal.h>
#include <QDate>
#include <QDateTime>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "core/listening_read/listening_read.h"
#include "core/log/log.h"
#include "core/ui/date_pick.h"
#include "features/links/actions/link_handoff.h"
#include "features/links/screens/bucket_test_model.h"
#include "features/links/screens/share_link_model.h"
#include "features/links/service/link_wiring.h"
#include "features/links/state/link_providers.h"
#include "features/stores/records/store_providers.h"

namespace ombrel {

namespace {

const ScopedLog kScreensLog("links.dialog");

const char* kLinkDialogOpenerQml = R"(
import QtQuick
import Ombrel.Ui
QtObject {
  function open(item, url, model, answer) {
    const component = Qt.createComponent(url)
    if (component.status !== Component.Ready) {
      console.warn("link dialog unavailable: " + component.errorString())
      answer.finish(null)
      return
    }
    Dialogs.showAppDialog(item, component, {model: model}, (value) => answer.finish(null))
  }
}
)";

QQuickItem* dialogHost(QObject* context) {
  if (auto* item = qobject_cast<QQuickItem*>(context); item && item->window())
    return item->window()->contentItem();
  if (auto* window = qobject_cast<QQuickWindow*>(context)) return window->contentItem();
  if (auto* focused = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow()))
    return focused->contentItem();
  for (auto* window : QGuiApplication::topLevelWindows())
    if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->isVisible())
      return quick->contentItem();
  return nullptr;
}

QDate localDay(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).date();
}

void detachTask(QCoro::Task<> task) {
  [](QCoro::Task<> running) -> QCoro::Task<> {
    try {
      co_await std::move(running);
    } catch (const std::exception&) {
      kScreensLog.w("link hand-off failed", std::current_exception());
    }
  }(std::move(task));
}

// Shows the module's dialog `file` with `model` over `host` until it closes.
QCoro::Task<> showLinkDialog(QPointer<QQuickItem> host, QString file, QObject* model) {
  QQmlEngine* engine = host ? qmlEngine(host) : nullptr;
  if (!engine && host && host->window()) engine = qmlEngine(host->window());
  if (!engine) co_return;
  QQmlComponent component(engine);
  component.setData(kLinkDialogOpenerQml, QUrl());
  std::unique_ptr<QObject> opener(component.create());
  if (!opener) {
    kScreensLog.w("link dialog opener failed: " + component.errorString().toStdString());
    co_return;
  }
  auto answer = std::make_unique<PickAnswer>();
  auto answered = qCoro(answer.get(), &PickAnswer::answered);
  QObject::connect(host.data(), &QObject::destroyed, answer.get(), [raw = answer.get()] { raw->finish({}); });
  QMetaObject::invokeMethod(opener.get(), "open", Q_ARG(QVariant, QVariant::fromValue(host.data())),
                            Q_ARG(QVariant, QStringLiteral("qrc:/qt/qml/Ombrel/Links/qml/") + file),
                            Q_ARG(QVariant, QVariant::fromValue(model)),
                            Q_ARG(QVariant, QVariant::fromValue(static_cast<QObject*>(answer.get()))));
  co_await std::move(answered);
}

}  // namespace

QCoro::Task<> showBucketTest(QObject* context, ProviderContainer& container,
                             std::optional<links::LinkProblem> problem, std::optional<std::string> detail) {
  QPointer<QQuickItem> host = dialogHost(context);
  if (!host) co_return;
  auto service = co_await listeningRead(container, linkServiceProvider);
  if (!service || !host) co_return;
  auto* model = new BucketTestModel(bucketTestWorkOf(service), container.read(linkOnHetznerProvider),
                                    container.read(linkBucketNameProvider), problem, std::move(detail));
  QObject::connect(model, &BucketTestModel::wentIdle, model, &QObject::deleteLater);
  co_await showLinkDialog(host, QStringLiteral("BucketTestDialog.qml"), model);
  model->closed();
}

QCoro::Task<std::optional<std::string>> AppLinkSharing::linkHost() {
  const auto* host = pickLinkHost(container_.read(stores::libraryStoresProvider));
  co_return host ? std::optional<std::string>(host->id) : std::nullopt;
}

QCoro::Task<> AppLinkSharing::showShareLinkDialog(QObject* context, ShareTarget target) {
  QPointer<QQuickItem> host = dialogHost(context);
  if (!host) co_return;
  auto service = co_await listeningRead(container_, linkServiceProvider);
  if (!service || !host) co_return;

  // The model goes once the dialog closed and the work it started has ended.
  auto* model = new ShareLinkModel(std::move(target), shareLinkWorkOf(service));
  QObject::connect(model, &ShareLinkModel::wentIdle, model, &QObject::deleteLater);
  auto bucket = container_.listen(
      linkBucketStateProvider,
      [model](const AsyncValue<LinkBucketState>& value) {
        if (value.hasData()) model->setBucketState(*value.value());
      },
      true);
  model->setBucketFacts(container_.read(linkOnHetznerProvider), container_.read(linkBucketNameProvider));
  QObject::connect(model, &ShareLinkModel::dateWanted, model,
                   [model, host](qint64 first, qint64 initial, qint64 last) {
                     [](QPointer<ShareLinkModel> model, QPointer<QQuickItem> host, QDate first, QDate initial,
                        QDate last) -> QCoro::Task<> {
                       auto day = co_await pickDate(host.data(), first, initial, last);
                       if (day && model) model->pickedDate(day->year(), day->month(), day->day());
                     }(model, host, localDay(first), localDay(initial), localDay(last));
                   });
  QObject::connect(model, &ShareLinkModel::copyWanted, model,
                   [](const QString& text) { copyLink(text.toStdString()); });
  QObject::connect(model, &ShareLinkModel::shareWanted, model, [handoff = handoff_](const QString& text) {
    detachTask(shareLink(handoff, text.toStdString()));
  });

  QObject::connect(model, &ShareLinkModel::testBucketWanted, model, [this, host] {
    [](QPointer<QQuickItem> host, ProviderContainer* container) -> QCoro::Task<> {
      co_await showBucketTest(host.data(), *container);
    }(host, &container_);
  });
  co_await showLinkDialog(host, QStringLiteral("ShareLinkDialog.qml"), model);
  bucket.close();
  model->closed();
}

LinkScreensWiring::LinkScreensWiring(ProviderContainer& container, ChannelRegistry* channels) {
  if (channels)
    handoff_ = std::make_shared<MethodChannel>(*channels, channelName("handoff"), ChannelSide::App);
  sharing_ = std::make_shared<AppLinkSharing>(container, handoff_);
}

}  // namespace ombrel
