/*
 * Connects the link screens, sheets and dialogs to the providers and the link service. The
 * constructor builds three models and registers them with FeatureScreens; their watchWanted
 * signals drive watch, which holds the provider listeners while at least one watcher is counted.
 * Those listeners feed the models and set service_, which the actions and sheets read and do
 * without when it is null. Sheet models are owned by the coroutine that shows them, while the
 * share and bucket test models delete themselves once idle. Coroutines that can outlast the wiring
 * check a shared alive flag before they touch it.
 */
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

#include "core/async/worker.h"
#include "core/listening_read/listening_read.h"
#include "core/log/log.h"
#include "core/shell/app_root.h"
#include "core/ui/date_pick.h"
#include "core/ui/feature_screens.h"
#include "features/folder_import/control/import_controller.h"
#include "features/links/actions/link_handoff.h"
#include "features/links/screens/bucket_test_model.h"
#include "features/links/screens/contrib_activity_model.h"
#include "features/links/screens/contrib_review_model.h"
#include "features/links/screens/link_detail_model.h"
#include "features/links/screens/link_prompts.h"
#include "features/links/screens/share_link_model.h"
#include "features/links/screens/shared_links_model.h"
#include "features/links/screens/unreviewed_model.h"
#include "features/links/service/link_wiring.h"
#include "features/links/state/link_providers.h"
#include "features/stores/records/store_providers.h"

namespace ombrel {

namespace {

const ScopedLog kScreensLog("links.dialog");

// Whatever value the dialog closes with is dropped and null is answered, since these dialogs
// report through their model and the answer only marks the close.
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

// The day is that of the local time zone: 0 ms is 1 January 1970 in London's winter sense of UTC,
// but still 31 December 1969 in New York.
QDate localDay(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).date();
}

// For work started from a signal handler that cannot await it. The task moves into the inner
// coroutine's frame, which keeps it to its end, and a failure is logged there because no caller
// would see it.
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
  // A missing host also leaves engine null, so host is set in all that follows. Returning early
  // looks like a close to the callers, which then call closed on their model as usual.
  if (!engine) co_return;
  QQmlComponent component(engine);
  component.setData(kLinkDialogOpenerQml, QUrl());
  std::unique_ptr<QObject> opener(component.create());
  if (!opener) {
    kScreensLog.w("link dialog opener failed: " + component.errorString().toStdString());
    co_return;
  }
  // As in showLinkPrompt, the wait is set up before open is called and the host's destruction ends
  // it. The model is passed as a bare pointer, so the caller keeps it alive until this returns.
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

// container is read again after the wait for the service, so it has to outlive that wait.
QCoro::Task<> showBucketTest(QObject* context, ProviderContainer& container,
                             std::optional<links::LinkProblem> problem, std::optional<std::string> detail) {
  QPointer<QQuickItem> host = linkDialogHost(context);
  if (!host) co_return;
  auto service = co_await listeningRead(container, linkServiceProvider);
  // The window can close while the service is being opened, so the host is checked a second time.
  if (!service || !host) co_return;
  auto* model = new BucketTestModel(bucketTestWorkOf(service), container.read(linkOnHetznerProvider),
                                    container.read(linkBucketNameProvider), problem, std::move(detail));
  // The model has no parent and frees itself on wentIdle. deleteLater puts that off to the event
  // loop, so the method that sent the signal can still finish.
  QObject::connect(model, &BucketTestModel::wentIdle, model, &QObject::deleteLater);
  co_await showLinkDialog(host, QStringLiteral("BucketTestDialog.qml"), model);
  // The last use of the model here: once told that its dialog is gone, it may go idle and be
  // deleted.
  model->closed();
}

// Gives nullopt when pickLinkHost finds no fitting store among the library's stores. Nothing is
// awaited, so the task is complete as soon as it is returned.
QCoro::Task<std::optional<std::string>> AppLinkSharing::linkHost() {
  const auto* host = pickLinkHost(container_.read(stores::libraryStoresProvider));
  co_return host ? std::optional<std::string>(host->id) : std::nullopt;
}

QCoro::Task<> AppLinkSharing::showShareLinkDialog(QObject* context, ShareTarget target) {
  QPointer<QQuickItem> host = linkDialogHost(context);
  if (!host) co_return;
  auto service = co_await listeningRead(container_, linkServiceProvider);
  if (!service || !host) co_return;

  // The model goes once the dialog closed and the work it started has ended.
  auto* model = new ShareLinkModel(std::move(target), shareLinkWorkOf(service));
  QObject::connect(model, &ShareLinkModel::wentIdle, model, &QObject::deleteLater);
  // A state without data is passed over, so the model keeps the last bucket state it was given.
  // The listener holds a bare pointer to the model, which is why it is closed before the model is
  // released below.
  auto bucket = container_.listen(
      linkBucketStateProvider,
      [model](const AsyncValue<LinkBucketState>& value) {
        if (value.hasData()) model->setBucketState(*value.value());
      },
      true);
  model->setBucketFacts(container_.read(linkOnHetznerProvider), container_.read(linkBucketNameProvider));
  QObject::connect(model, &ShareLinkModel::dateWanted, model,
                   [model, host](qint64 first, qint64 initial, qint64 last) {
                     // The date picker can stay open longer than the share dialog, so the model
                     // and the host are passed as QPointers. A picked day is dropped when the
                     // model is gone, and closing the picker without a day changes nothing.
                     [](QPointer<ShareLinkModel> model, QPointer<QQuickItem> host, QDate first, QDate initial,
                        QDate last) -> QCoro::Task<> {
                       auto day = co_await pickDate(host.data(), first, initial, last);
                       if (day && model) model->pickedDate(day->year(), day->month(), day->day());
                     }(model, host, localDay(first), localDay(initial), localDay(last));
                   });
  QObject::connect(model, &ShareLinkModel::copyWanted, model,
                   [](const QString& text) { copyLink(text.toStdString()); });
  // The handler holds its own share of the channel, and detachTask logs a failed hand-off.
  QObject::connect(model, &ShareLinkModel::shareWanted, model, [handoff = handoff_](const QString& text) {
    detachTask(shareLink(handoff, text.toStdString()));
  });

  // The share dialog's host is passed as the context, so the test opens over the same window.
  QObject::connect(model, &ShareLinkModel::testBucketWanted, model, [this, host] {
    [](QPointer<QQuickItem> host, ProviderContainer* container) -> QCoro::Task<> {
      co_await showBucketTest(host.data(), *container);
    }(host, &container_);
  });
  co_await showLinkDialog(host, QStringLiteral("ShareLinkDialog.qml"), model);
  // This order matters: closed can lead to the model's deletion, and a bucket state arriving after
  // that would reach a dead pointer.
  bucket.close();
  model->closed();
}

LinkScreensWiring::LinkScreensWiring(ProviderContainer& container, ChannelRegistry* channels)
    : container_(container) {
  // Without a registry handoff_ stays null. It has to be settled before the next step, because
  // AppLinkSharing takes its own copy of the pointer.
  if (channels)
    handoff_ = std::make_shared<MethodChannel>(*channels, channelName("handoff"), ChannelSide::App);
  sharing_ = std::make_shared<AppLinkSharing>(container, handoff_);

  auto nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
  SharedLinksHandlers list;
  // Does nothing until watch has delivered a service. The actions object and the action's name are
  // passed by value into the coroutine, so a refresh of the list cannot pull them away mid-action.
  // A name that matches none of the checks ends without effect.
  list.act = [this](const links::LinkRecord& record, const std::string& action) {
    if (!service_) return;
    auto actions = actionsFor(record);
    [](LinkActions actions, std::string action) -> QCoro::Task<> {
      try {
        if (action == "copy") co_await actions.copy();
        if (action == "share") co_await actions.share();
        if (action == "qr") co_await actions.showQr();
        if (action == "expiry") co_await actions.changeExpiry();
        if (action == "withdraw") co_await actions.withdraw();
      } catch (const std::exception&) {
        kScreensLog.w("link action failed", std::current_exception());
      }
    }(std::move(actions), action);
  };
  list.openDetails = [this](const std::string& id) {
    if (auto router = container_.read(routerProvider)) router->push("/settings/links/" + id);
  };
  // With a null context the dialog goes over the focused or first shown window, as these models
  // know no item of their own. The returned task is not awaited and runs on by itself.
  list.testBucket = [this] { showBucketTest(nullptr, container_); };
  list.troubleTest = [this](links::LinkProblem problem, std::optional<std::string> code) {
    showBucketTest(nullptr, container_, problem, std::move(code));
  };
  // Only marks the provider's result as stale; the new result reaches the models through the
  // listener that watch sets up.
  list.retry = [this] { container_.invalidate(sharedLinksProvider); };
  list.nowMs = nowMs;
  linksModel_ = std::make_unique<SharedLinksModel>(std::move(list));

  LinkDetailHandlers detail;
  detail.actionsFor = [this](const links::LinkRecord& record) { return actionsFor(record); };
  detail.check = [this](links::LinkConfig config) -> QCoro::Task<links::LinkCheckResult> {
    // The local copy keeps the service alive through the worker call, even if a listener replaces
    // service_ meanwhile.
    auto service = service_;
    // A result has to be returned, so a missing service is thrown to the awaiting model and not
    // passed over silently as in the list's actions.
    if (!service) throw std::runtime_error("the links are not open");
    auto result = co_await onWorker([service, config] { return service->check(config); });
    // Runs after the check has come back, outside the worker call; settle in showReviewSheet keeps
    // the same order.
    service->settleAsks();
    co_return result;
  };
  detail.testBucket = [this](std::optional<links::LinkProblem> problem, std::optional<std::string> detail) {
    showBucketTest(nullptr, container_, problem, std::move(detail));
  };
  detail.review = [this](const std::string& linkId) { showReviewSheet(nullptr, linkId); };
  detail.reviewUnreviewed = [this](const links::LinkRecord& record) { showUnreviewedSheet(nullptr, record); };
  detail.nowMs = nowMs;
  detailModel_ = std::make_unique<LinkDetailModel>(std::move(detail));

  ContribActivityHandlers activity;
  activity.openUnreviewed = [this](const links::LinkRecord& record) { showUnreviewedSheet(nullptr, record); };
  activity.openReview = [this](const std::string& linkId) { showReviewSheet(nullptr, linkId); };
  activityModel_ = std::make_unique<ContribActivityModel>(std::move(activity));
  // The three models share one counter in watch, so each has to send its off for every on, or the
  // listeners would stay up with no screen shown.
  QObject::connect(activityModel_.get(), &ContribActivityModel::watchWanted, activityModel_.get(),
                   [this](bool on) { watch(on); });

  QObject::connect(linksModel_.get(), &SharedLinksModel::watchWanted, linksModel_.get(),
                   [this](bool on) { watch(on); });
  QObject::connect(detailModel_.get(), &LinkDetailModel::watchWanted, detailModel_.get(),
                   [this](bool on) { watch(on); });
  // The screens are registered last, when handlers and watch connections are in place, so a screen
  // that appears at once finds its model ready. FeatureScreens gets bare pointers; ownership stays
  // with this object, and the destructor takes them back under the same names.
  auto& screens = FeatureScreens::instance();
  screens.add(QStringLiteral("SharedLinksScreen"),
              QStringLiteral("qrc:/qt/qml/Ombrel/Links/qml/SharedLinksScreen.qml"));
  screens.setModel(QStringLiteral("SharedLinksScreen"), linksModel_.get());
  screens.add(QStringLiteral("LinkDetailScreen"),
              QStringLiteral("qrc:/qt/qml/Ombrel/Links/qml/LinkDetailScreen.qml"));
  screens.setModel(QStringLiteral("LinkDetailScreen"), detailModel_.get());
  screens.add(QStringLiteral("ContribActivityRows"),
              QStringLiteral("qrc:/qt/qml/Ombrel/Links/qml/ContribActivityRows.qml"));
  screens.setModel(QStringLiteral("ContribActivityRows"), activityModel_.get());
}

// The alive flag goes first, for coroutines that finish later. The listeners are dropped while the
// models they point to still exist. The models are then withdrawn from FeatureScreens, a shared
// instance that would otherwise keep pointers to destroyed objects; the screens themselves stay
// registered.
LinkScreensWiring::~LinkScreensWiring() {
  *alive_ = false;
  watched_.clear();
  auto& screens = FeatureScreens::instance();
  screens.setModel(QStringLiteral("SharedLinksScreen"), nullptr);
  screens.setModel(QStringLiteral("LinkDetailScreen"), nullptr);
  screens.setModel(QStringLiteral("ContribActivityRows"), nullptr);
}

// Takes the service as it is now, so actions already under way keep theirs when a listener swaps
// service_. The prompts get no context and so open over the focused or first shown window.
LinkActions LinkScreensWiring::actionsFor(const links::LinkRecord& record) const {
  LinkActionsEnv env;
  env.service = service_;
  env.prompts = std::make_shared<AppLinkPrompts>(nullptr, handoff_);
  env.handoff = handoff_;
  env.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
  return LinkActions(std::move(env), record);
}

void LinkScreensWiring::reloadPending() {
  container_.invalidate(contribPendingProvider);
}

// Sets up the sheet's handlers and model at once, then leaves the reading and showing to a
// coroutine that nobody awaits. Without a service or a window nothing opens.
void LinkScreensWiring::showReviewSheet(QObject* context, const std::string& linkId) {
  auto service = service_;
  if (!service) return;
  QPointer<QQuickItem> host = linkDialogHost(context);
  if (!host) return;
  // Shared by the confirm handler, so the prompts live as long as the model that asks through
  // them, and questions appear over the sheet's window.
  auto prompts = std::make_shared<AppLinkPrompts>(host.data(), handoff_);
  ContribReviewHandlers handlers;
  handlers.confirm = [prompts](LinkQuestion question) { return prompts->confirm(std::move(question)); };
  handlers.pickAlbum = [this, host]() -> QCoro::Task<std::optional<std::string>> {
    // Having no album picker, or no window left to show it in, gives the same result as picking no
    // album.
    if (!pickAlbum_ || !host) co_return std::nullopt;
    co_return co_await pickAlbum_(host.data(), "Add to which album?");
  };
  handlers.importItems = [this](std::vector<ContribItem> items, std::string albumId) -> QCoro::Task<int64_t> {
    std::vector<std::string> paths;
    std::map<std::string, StagedContrib> contribs;
    for (const auto& item : items) {
      paths.push_back(item.path.string());
      // Keyed by the very string put in paths, which ties each imported file back to its link,
      // object and sender.
      contribs[item.path.string()] = StagedContrib{item.linkId, item.object, item.id, item.from, false};
    }
    auto controller = container_.read(folder_import::importControllerProvider);
    auto imported = co_await controller->importContribution(paths, albumId, contribs);
    co_return imported.staged;
  };
  // The model needs its handlers to be built, and settle needs the model, so settle gets a cell
  // that is filled after construction. The cell holds a QPointer because a shared_ptr would form a
  // cycle, model to handlers to model, and neither would ever be freed.
  auto sheetModel = std::make_shared<QPointer<ContribReviewModel>>();
  handlers.settle = [service, sheetModel, self = this,
                     alive = alive_](std::vector<ContribItem> items) -> QCoro::Task<> {
    // The items are settled before the pending list is read again, so the sheet shows what is
    // left. Both calls run on the worker.
    co_await onWorker([service, items] { service->settleContribs(items); });
    service->settleAsks();
    auto pending = co_await onWorker([service] { return service->pendingContribs(); });
    // The sheet may have closed during the worker calls. Its update and the reload of the screens
    // are checked apart, because either the model or the wiring can be gone without the other.
    if (QPointer<ContribReviewModel> shown = *sheetModel) shown->setPending(pending);
    if (*alive) self->reloadPending();
  };
  auto model = std::make_shared<ContribReviewModel>(linkId, std::move(handlers));
  *sheetModel = model.get();
  // Links and album names are read once, as they stand when the sheet opens; what is not loaded
  // yet is left out.
  if (auto links = container_.read(sharedLinksProvider); links.hasData()) model->setLinks(*links.value());
  // Two checks are needed: the provider can have delivered a value that is itself empty.
  if (auto names = container_.read(linkAlbumNamesProvider); names.hasData() && *names.value())
    model->setAlbumNames(**names.value());
  [](std::shared_ptr<ContribReviewModel> model, std::shared_ptr<LinkService> service,
     QPointer<QQuickItem> host, LinkScreensWiring* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
    try {
      // A failure here is only logged, and the sheet still opens, without the waiting items.
      model->setPending(co_await onWorker([service] { return service->pendingContribs(); }));
    } catch (const std::exception&) {
      kScreensLog.w("reading what waits under the link failed", std::current_exception());
    }
    // The worker read gave the window time to close.
    if (!host) co_return;
    co_await showLinkPrompt(
        host.data(), QStringLiteral("ContribReviewSheet.qml"),
        {{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(model.get()))}});
    // Runs once the sheet has closed, so the screens behind it pick up what was settled. self may
    // be used only while the flag is true, as the wiring can be destroyed with the sheet still
    // open.
    if (*alive) self->reloadPending();
  }(model, service, host, this, alive_);
}

// Keeping and removing only call the service on the worker. Neither touches the sheet's list,
// which is fed by the listener opened below.
void LinkScreensWiring::showUnreviewedSheet(QObject* context, const links::LinkRecord& record) {
  auto service = service_;
  if (!service) return;
  QPointer<QQuickItem> host = linkDialogHost(context);
  if (!host) return;
  auto prompts = std::make_shared<AppLinkPrompts>(host.data(), handoff_);
  UnreviewedHandlers handlers;
  handlers.confirm = [prompts](LinkQuestion question) { return prompts->confirm(std::move(question)); };
  handlers.keep = [service](std::vector<std::string> ids) -> QCoro::Task<int64_t> {
    co_return co_await onWorker([service, ids] { return service->keepUnreviewed(ids); });
  };
  handlers.remove = [service](std::vector<std::string> ids) -> QCoro::Task<> {
    co_await onWorker([service, ids] { service->removeUnreviewed(ids); });
  };
  auto model = std::make_shared<UnreviewedModel>(record, std::move(handlers));
  [](std::shared_ptr<UnreviewedModel> model, QPointer<QQuickItem> host,
     ProviderContainer* container) -> QCoro::Task<> {
    // The files drop out of the sheet as the index follows what was kept or removed.
    auto files = container->listen(
        linkUnreviewedProvider,
        [raw = model.get()](const AsyncValue<LinkUnreviewed>& value) {
          // An empty value is passed over, so the sheet keeps the files it shows while the index
          // has nothing to give.
          if (value.hasData() && *value.value()) raw->setUnreviewed(**value.value());
        },
        true);
    if (!host) co_return;
    co_await showLinkPrompt(
        host.data(), QStringLiteral("UnreviewedSheet.qml"),
        {{QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(model.get()))}});
    // Closed before the frame lets go of the model, because the listener holds a bare pointer to
    // it.
    files.close();
  }(std::move(model), host, &container_);
}

// Counts the watchers and keeps one set of listeners for all of them. Two screens coming up give 1
// and 2, and the listeners start only at 1; when one leaves, the count falls to 1 and they stay,
// and at 0 they are dropped.
void LinkScreensWiring::watch(bool on) {
  // The floor at 0 absorbs an off without an on. Without it the count would go to -1, the next on
  // would bring it to 0, and that screen would get no listeners.
  watchers_ = std::max(0, watchers_ + (on ? 1 : -1));
  if (watchers_ == 0) {
    // Only the listeners go; service_ keeps the last service it was given.
    watched_.clear();
    return;
  }
  if (!watched_.empty()) return;
  // The listeners below capture bare pointers. That holds because the destructor clears watched_
  // before the models are destroyed.
  SharedLinksModel* list = linksModel_.get();
  LinkDetailModel* detail = detailModel_.get();
  ContribActivityModel* activity = activityModel_.get();
  watched_.push_back(container_.listen(
      linkServiceProvider,
      [this](const AsyncValue<std::shared_ptr<LinkService>>& value) {
        // While the service is loading or has failed this is null, and the list's actions and both
        // sheets then do nothing.
        service_ = value.hasData() ? *value.value() : nullptr;
      },
      true));
  watched_.push_back(container_.listen(
      sharedLinksProvider,
      [list, detail, activity](const AsyncValue<SharedLinks>& value) {
        // Only the list is told of a failure; the detail and activity models keep the links they
        // last had.
        if (value.hasError()) {
          list->setLinksFailed(value.error());
          return;
        }
        // Stays empty while nothing has loaded, and the empty optional is passed on so that the
        // models can tell "not loaded" from a list without links.
        std::optional<SharedLinks> links;
        if (value.hasData()) links = *value.value();
        list->setLinks(links);
        detail->setLinks(links);
        activity->setLinks(links);
      },
      true));
  watched_.push_back(container_.listen(
      linkBucketStateProvider,
      [this, list, detail](const AsyncValue<LinkBucketState>& value) {
        LinkBucketState state = value.hasData() ? *value.value() : LinkBucketState{};
        list->setBucketState(state);
        detail->setBucketState(state);
        // These two providers have no listener here, so their values are read afresh with each
        // change of the bucket state.
        const bool onHetzner = container_.read(linkOnHetznerProvider);
        auto name = container_.read(linkBucketNameProvider);
        list->setBucketFacts(onHetzner, name);
        detail->setBucketFacts(onHetzner, name);
      },
      true));
  watched_.push_back(container_.listen(
      linkAlbumNamesProvider,
      [list, detail](const AsyncValue<LinkAlbumNames>& value) {
        // Missing names are passed on as an empty set, which clears earlier ones, unlike the next
        // two listeners, where a missing value leaves the models as they were.
        AlbumNames names;
        if (value.hasData() && *value.value()) names = **value.value();
        list->setAlbumNames(names);
        detail->setAlbumNames(names);
      },
      true));
  watched_.push_back(container_.listen(
      linkUnreviewedProvider,
      [detail, activity](const AsyncValue<LinkUnreviewed>& value) {
        if (!value.hasData() || !*value.value()) return;
        detail->setUnreviewed(**value.value());
        activity->setUnreviewed(**value.value());
      },
      true));
  watched_.push_back(container_.listen(
      contribPendingProvider,
      [list, detail, activity](const AsyncValue<ContribPending>& value) {
        // The models keep the last pending items after a failed read, and the failure goes to the
        // log alone.
        if (value.hasError()) {
          kScreensLog.w("reading what waits under the links failed", value.error());
          return;
        }
        if (!value.hasData() || !*value.value()) return;
        const auto& pending = **value.value();
        list->setWaiting(pending);
        detail->setWaiting(pending);
        activity->setPending(pending);
      },
      true));
  // This provider gives its value directly, with no loading or error state. The list learns only
  // whether a host exists, by the same pickLinkHost that linkHost uses.
  watched_.push_back(container_.listen(
      stores::libraryStoresProvider,
      [list](const stores::LibraryStores& stores) { list->setHasHost(pickLinkHost(stores) != nullptr); },
      true));
}

}  // namespace ombrel
