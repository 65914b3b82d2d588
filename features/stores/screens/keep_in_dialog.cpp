/*
 * Lets a person choose the stores that keep some files or a collection, and saves the choice.
 * openKeepInDialog starts showKeepInDialog, which loads the inputs on a worker, builds a model
 * from them and hands it to the QML dialog. The model holds the ticks and the tallies counted from
 * them; rows() and footer() read these, so the tallies have to be counted anew when the ticks
 * change. save() passes copies to runSave, which answers through saved() or showError() if the
 * model still lives.
 */
#include "features/stores/screens/keep_in_dialog.h"

#include <QVariantMap>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/session/library_wiring.h"
#include "core/ui/toast_state.h"
#include "features/albums/screens/album_dialogs.h"
#include "features/stores/move/move_controller.h"
#include "features/stores/records/store_providers.h"

namespace ombrel::stores {

namespace {

const ScopedLog& keepLog() {
  static const ScopedLog value("stores.keep");
  return value;
}

// Takes its arguments by value because save() drops the task and the dialog may close while the
// write is waiting. The write, the recount and the toast don't need the model, so they go ahead
// without it.
QCoro::Task<> runSave(QPointer<KeepInDialogModel> model, std::weak_ptr<bool> life,
                      ProviderContainer* container, KeepIn keep, storage::StoreIds ticks, bool clear) {
  try {
    auto writer = co_await container->future(opWriterProvider);
    if (!writer) throw std::logic_error("no op writer for the keep-in rules");
    co_await onWorker([writer, keep, ticks, clear] { saveKeepIn(*writer, keep, ticks, clear); });
    // A controller that is not running yet counts when it starts.
    if (container->exists(moveControllerProvider))
      (void)container->notifier(moveControllerProvider).countLeft();
    showToast(kKeepInSavedToast);
    // saving_ stays true after a success, so toggle() and save() do nothing more while the dialog
    // closes.
    if (!life.expired() && model) Q_EMIT model->saved();
  } catch (...) {
    keepLog().w("keep in not saved", std::current_exception());
    // showError() also ends the saving state, which lets the person change the ticks or try again.
    if (!life.expired() && model) model->showError(kKeepInNotSaved);
  }
}

}  // namespace

KeepInDialogModel::KeepInDialogModel(ProviderContainer* container, KeepInInputs inputs, QObject* parent)
    : QObject(parent), container_(container), keep_(std::move(inputs)) {
  ticks_ = keep_.initialTicks();
  tallies_ = keep_.tallies(ticks_);
  if (!container_) return;
  for (const auto* entry : keep_.rows()) {
    const std::string id = entry->id;
    // The blank answer goes in before listening; put in afterwards, it could wipe out one the
    // callback had already delivered.
    spaces_[id] = {};
    watches_.push_back(container_->listen(
        storeSpaceProvider(id),
        [this, id](const AsyncValue<std::optional<storage::StoreSpace>>& value) {
          // While the space is being asked for again, the row keeps its last answer instead of
          // falling back to a blank one.
          if (value.isLoading()) return;
          setSpace(id, value.hasError() ? SpaceAnswer{SpaceAnswer::State::failed, std::nullopt}
                                        : SpaceAnswer{SpaceAnswer::State::answered, *value.value()});
        },
        true,
        [this, id](std::exception_ptr) {
          setSpace(id, {SpaceAnswer::State::failed, std::nullopt});
        }));
  }
}

KeepInDialogModel::~KeepInDialogModel() = default;

QVariantList KeepInDialogModel::rows() const {
  QVariantList out;
  // The last tick can't be taken away in the dialog: with A and B ticked neither row is locked,
  // but once B is unticked A's row is locked and gets the tip.
  const bool onlyOne = ticks_.size() == 1;
  for (const auto* entry : keep_.rows()) {
    auto space = spaces_.find(entry->id);
    const SpaceAnswer answer = space == spaces_.end() ? SpaceAnswer{} : space->second;
    // Stays empty unless the store answered with a figure, so that change() can tell unknown space
    // from a full store with 0 bytes free.
    std::optional<int64_t> free;
    if (answer.state == SpaceAnswer::State::answered && answer.space) free = answer.space->free;
    const auto change = keep_.change(entry->id, tallies_, ticks_, free);
    const bool ticked = ticks_.count(entry->id) > 0;
    QVariantMap row;
    row[QStringLiteral("id")] = QString::fromStdString(entry->id);
    row[QStringLiteral("name")] = QString::fromStdString(entry->name);
    row[QStringLiteral("initial")] = QString::fromStdString(storeInitial(entry->name));
    row[QStringLiteral("colour")] = entry->colour;
    row[QStringLiteral("label")] = QString::fromStdString(keep_.rowLabel(*entry));
    row[QStringLiteral("space")] = QString::fromStdString(storeSpaceText(answer));
    row[QStringLiteral("change")] = QString::fromStdString(change.text);
    row[QStringLiteral("warns")] = change.warns;
    row[QStringLiteral("ticked")] = ticked;
    row[QStringLiteral("locked")] = ticked && onlyOne;
    row[QStringLiteral("tip")] = ticked && onlyOne ? QString::fromUtf8(kKeepInOneStoreTip) : QString();
    out.push_back(row);
  }
  return out;
}

QStringList KeepInDialogModel::footer() const {
  QStringList out;
  for (const auto& line : keep_.footer(tallies_))
    out.push_back(QString::fromStdString(line));
  return out;
}

void KeepInDialogModel::toggle(const QString& storeId) {
  if (saving_) return;
  auto next = keep_.toggled(ticks_, storeId.toStdString());
  // An unchanged set means the toggle had no effect, so nothing is counted again or signalled.
  if (next == ticks_) return;
  ticks_ = std::move(next);
  refresh();
}

void KeepInDialogModel::save(bool clear) {
  if (saving_) return;
  // Set before the signal, so QML reads the saving state at once, and a second call returns early
  // instead of starting another write. Without a container it holds until showError() is called.
  saving_ = true;
  error_.reset();
  Q_EMIT changed();
  if (!container_) return;
  (void)runSave(QPointer<KeepInDialogModel>(this), life_, container_, keep_, ticks_, clear);
}

void KeepInDialogModel::setSpace(const std::string& storeId, SpaceAnswer space) {
  spaces_[storeId] = std::move(space);
  Q_EMIT changed();
}

void KeepInDialogModel::showError(std::optional<std::string> error) {
  saving_ = false;
  error_ = std::move(error);
  Q_EMIT changed();
}

void KeepInDialogModel::refresh() {
  tallies_ = keep_.tallies(ticks_);
  Q_EMIT changed();
}

QCoro::Task<> showKeepInDialog(QObject* context, ProviderContainer& container, KeepTarget target) {
  std::optional<LibraryStores> stores;
  try {
    stores = container.read(libraryStoresProvider);
  } catch (const std::exception&) {
    // A locked library ends the call quietly; other errors go on to the caller, which for
    // openKeepInDialog means the log.
    if (isLockedError(std::current_exception())) co_return;
    throw;
  }
  auto db = container.read(databaseProvider);
  QPointer<QObject> guard(context);
  auto inputs = co_await onWorker([db, stores, target] { return loadKeepIn(*db, *stores, target); });
  // The context may be destroyed during the load. A caller that passed null still gets its dialog;
  // one whose context has gone does not. The raw pointer is only tested here, never followed.
  if (context && !guard) co_return;
  // The coroutine owns the model, and QML gets a plain pointer to it. It has to last until
  // showAlbumDialog completes, so that wait can't be dropped.
  auto model = std::make_unique<KeepInDialogModel>(&container, std::move(inputs));
  QVariantMap properties;
  properties[QStringLiteral("model")] = QVariant::fromValue(static_cast<QObject*>(model.get()));
  (void)co_await showAlbumDialog(
      guard.data(), QStringLiteral("qrc:/qt/qml/Ombrel/Stores/qml/KeepInDialog.qml"), properties);
}

namespace {

QCoro::Task<> openSafely(QPointer<QObject> context, ProviderContainer* container, KeepTarget target) {
  // The caller drops this task, so an exception that left it would reach nobody; it is logged here
  // instead.
  try {
    co_await showKeepInDialog(context.data(), *container, std::move(target));
  } catch (...) {
    keepLog().w("keep in not shown", std::current_exception());
  }
}

}  // namespace

void openKeepInDialog(QObject* context, ProviderContainer& container, KeepTarget target) {
  (void)openSafely(QPointer<QObject>(context), &container, std::move(target));
}

}  // namespace ombrel::stores
