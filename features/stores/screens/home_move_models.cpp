/*
 * Takes a home move from the user's request to the dialog that follows it, and stops a move that
 * was interrupted. MakeHomeFlow works out what the move would mean and signals a block, a question
 * or readiness; moveDialog then builds the HomeMoveDialogModel, which runs the move and mirrors
 * its state. The work runs in coroutines nobody awaits, so each holds a weak pointer to its
 * object's life_ and tests it after waiting, before touching the object again.
 */
#include "features/stores/screens/home_move_models.h"

#include <qcoro/qcorotask.h>

#include "core/async/worker.h"
#include "core/ui/toast_state.h"
#include "core_storage/src/common/store_errors.h"
#include "features/links/contracts/link_hosting.h"
#include "features/stores/home/home_move_controller.h"
#include "features/stores/home/make_home.h"
#include "features/stores/mirror/mirror_stores.h"
#include "features/stores/records/store_providers.h"

namespace ombrel::stores {

namespace {

// Runs a task to its end without anyone waiting for it.
QCoro::Task<> detached(QCoro::Task<> task) {
  // The task is a parameter, so this coroutine's frame owns it until it ends.
  co_await std::move(task);
}

// Turns a failed read into none, which the callers treat as nothing to do.
std::optional<LibraryStores> storesOrNone(ProviderContainer& container) {
  try {
    return container.read(libraryStoresProvider);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

HomeMoveDialogModel::HomeMoveDialogModel(ProviderContainer* container, StoreEntry target, QObject* parent)
    : QObject(parent), container_(container), target_(std::move(target)) {
  if (container_) {
    // The current state is read before listening, so the first view is right even if no change
    // ever comes. Without a container the state comes from show alone.
    state_ = container_->read(homeMoveProvider);
    watching_ = container_->listen(homeMoveProvider, [this](const HomeMoveState& state) {
      state_ = state;
      refresh();
    });
  }
  refresh();
}

HomeMoveDialogModel::~HomeMoveDialogModel() {
  // The listener holds this, so it must not be called once the model is gone.
  watching_.close();
}

void HomeMoveDialogModel::refresh() {
  auto next = moveDialogView(state_, stopping_, finished_, target_.name);
  // Signals only a real change, so any code that touches an input may call refresh freely.
  if (next == view_) return;
  view_ = std::move(next);
  Q_EMIT changed();
}

void HomeMoveDialogModel::show(HomeMoveState state, bool stopping, bool finished) {
  state_ = std::move(state);
  stopping_ = stopping;
  finished_ = finished;
  // Clearing the view and signalling again below makes changed fire even when the new state gives
  // the same view as before.
  view_ = {};
  refresh();
  Q_EMIT changed();
}

void HomeMoveDialogModel::start() {
  // One model runs one move: started_ is not reset, so a second call does nothing.
  if (!container_ || started_) return;
  started_ = true;
  std::weak_ptr<bool> life = life_;
  // Captures nothing and takes all it needs as parameters, which are copied into the coroutine's
  // frame. Captures would die with the lambda when start returns, while the move still runs.
  auto run = [](HomeMoveDialogModel* self, std::weak_ptr<bool> life, ProviderContainer* container,
                StoreEntry target) -> QCoro::Task<> {
    bool moved = false;
    try {
      moved = co_await container->notifier(homeMoveProvider).move(std::move(target));
    } catch (...) {
      moved = false;
    }
    // The dialog may have been destroyed during the move, so this comes before any use of self.
    if (life.expired()) co_return;
    if (moved) {
      Q_EMIT self->succeeded();
      co_return;
    }
    // Reached when the move failed or was stopped; from now on dismissAttempt lets the dialog
    // close.
    self->finished_ = true;
    self->refresh();
    Q_EMIT self->changed();
  };
  (void)detached(run(this, life, container_, target_));
}

void HomeMoveDialogModel::stop() {
  // Only copying can be stopped, and only once. The controller is merely asked; the move ends in
  // its own time.
  if (stopping_ || state_.step != HomeMoveStep::copying) return;
  stopping_ = true;
  if (container_) container_->notifier(homeMoveProvider).requestStop();
  refresh();
}

// Tells whether the dialog may close now. During copying, an attempt to close it counts as a
// request to stop, and the dialog stays until the move has ended.
bool HomeMoveDialogModel::dismissAttempt() {
  if (finished_) return true;
  if (state_.step == HomeMoveStep::copying && !stopping_) stop();
  return false;
}

InterruptedMoveCardModel::InterruptedMoveCardModel(ProviderContainer* container, QString targetId,
                                                   const std::string& homeName, QObject* parent)
    : QObject(parent),
      container_(container),
      targetId_(std::move(targetId)),
      text_(QString::fromStdString(interruptedCardText(homeName))) {}

InterruptedMoveCardModel::~InterruptedMoveCardModel() = default;

void InterruptedMoveCardModel::stop() {
  // A second press while the first stop is running is ignored. working_ is cleared after a failure
  // too, so the user can try again.
  if (working_ || !container_) return;
  working_ = true;
  Q_EMIT workingChanged();
  auto run = [](InterruptedMoveCardModel* self, std::weak_ptr<bool> life,
                ProviderContainer* container) -> QCoro::Task<> {
    try {
      co_await container->notifier(homeMoveProvider).stopInterrupted();
    } catch (...) {
      // The stop tells of its own failure.
    }
    if (life.expired()) co_return;
    self->working_ = false;
    Q_EMIT self->workingChanged();
  };
  (void)detached(run(this, life_, container_));
}

MakeHomeFlow::MakeHomeFlow(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(container) {}

MakeHomeFlow::~MakeHomeFlow() = default;

void MakeHomeFlow::begin(const QString& targetId) {
  prepare(targetId, false);
}

void MakeHomeFlow::goOn(const QString& targetId) {
  prepare(targetId, true);
}

// begin and goOn run the same checks and differ only in the last signal, so a block that arose
// after the question still holds the move back.
void MakeHomeFlow::prepare(const QString& targetId, bool asked) {
  auto run = [](MakeHomeFlow* self, std::weak_ptr<bool> life, std::string id, bool asked) -> QCoro::Task<> {
    auto& container = self->container_;
    auto stores = storesOrNone(container);
    if (!stores) co_return;
    const StoreEntry* found = stores->entryById(id);
    if (!found || homeBlocker(*found)) co_return;
    // Copied because found points into the local list, while the worker needs an entry of its own.
    const StoreEntry target = *found;
    MakeHomeAsk ask;
    try {
      // The container is read here, before the switch to the worker, which gets only the values.
      auto hosting = container.read(linkHostingProvider);
      auto records = container.read(storeRecordsProvider);
      auto all = *stores;
      ask = co_await onWorker([hosting, records, all, target] {
        std::optional<std::string> linkHost = hosting ? hosting->linkStoreId() : std::nullopt;
        auto listed = records->all();
        auto newHost = linkHostAfterMove(linkCandidatesOf(all), target.id, homeCreatedMsOf(all, listed));
        // Records are counted only when the answer depends on them and there is a hosting to ask;
        // otherwise the count is 0.
        const int64_t links = linkCountNeeded(linkHost, newHost) && hosting ? hosting->recordCount() : 0;
        return makeHomeAsk(all, target, linkHost, newHost, links);
      });
    } catch (...) {
      if (life.expired()) co_return;
      showToast(storage::errorMessage(std::current_exception(), std::string("move the home")), std::nullopt,
                ToastKind::error);
      co_return;
    }
    if (life.expired()) co_return;
    // Tested before asked, so links block the move even after the user has said yes.
    if (ask.kind == MakeHomeAsk::Kind::links)
      Q_EMIT self->linksBlocked(QString::fromStdString(ask.title), QString::fromStdString(ask.body));
    else if (asked)
      Q_EMIT self->moveReady(QString::fromStdString(id));
    else
      Q_EMIT self->confirmAsked(QString::fromStdString(id), QString::fromStdString(ask.title),
                                QString::fromStdString(ask.body), QString::fromStdString(ask.confirmLabel),
                                QString::fromStdString(ask.cancelLabel));
  };
  (void)detached(run(this, life_, targetId.toStdString(), asked));
}

// Gives null when the stores cannot be read or the id is gone. The model belongs to this flow as
// its parent and does nothing until its start is called.
QObject* MakeHomeFlow::moveDialog(const QString& targetId) {
  auto stores = storesOrNone(container_);
  if (!stores) return nullptr;
  const StoreEntry* found = stores->entryById(targetId.toStdString());
  if (!found) return nullptr;
  return new HomeMoveDialogModel(&container_, *found, this);
}

}  // namespace ombrel::stores
