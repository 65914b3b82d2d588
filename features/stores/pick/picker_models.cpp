#include "features/stores/pick/picker_models.h"

#include <qcoro/qcorotask.h>

#include <QVariantMap>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/ui/toast_state.h"
#include "features/stores/move/move_controller.h"
#include "features/stores/placement/placement_providers.h"
#include "features/stores/records/store_providers.h"

namespace ombrel::stores {

namespace {

const ScopedLog kPickLog("stores.pick");

QCoro::Task<> runDetached(QCoro::Task<> task) {
  co_await std::move(task);
}

QString text(const std::string& value) {
  return QString::fromStdString(value);
}

}  // namespace

PlacementPickerModel::PlacementPickerModel(ProviderContainer* container, std::string storeId,
                                           std::set<std::string> ticked, QObject* parent)
    : QObject(parent), container_(container), ticked_(std::move(ticked)) {
  inputs_.storeId = std::move(storeId);
  if (container_) follow();
  rebuild();
}

PlacementPickerModel::~PlacementPickerModel() = default;

void PlacementPickerModel::follow() {
  auto& c = *container_;
  auto refresh = [this] { rebuild(); };
  watching_.push_back(c.listen(
      placeablesProvider,
      [this, refresh](const AsyncValue<std::vector<Placeable>>& value) {
        if (value.value()) inputs_.placeables = *value.value();
        refresh();
      },
      true));
  watching_.push_back(c.listen(
      collectionsInStoreProvider(inputs_.storeId),
      [this, refresh](const AsyncValue<CollectionCounts>& value) {
        if (value.value()) inputs_.counts = *value.value();
        refresh();
      },
      true));
  watching_.push_back(c.listen(
      ruleTreeProvider,
      [this, refresh](const AsyncValue<RuleTreePtr>& value) {
        if (value.value()) inputs_.tree = *value.value();
        refresh();
      },
      true));
  try {
    inputs_.plan = storePlanOf(c.read(libraryStoresProvider));
  } catch (...) {
    inputs_.plan.reset();  // locked: no pending changes to show
  }
  watching_.push_back(c.listen(
      storeSpaceProvider(inputs_.storeId),
      [this, refresh](const AsyncValue<std::optional<storage::StoreSpace>>& value) {
        inputs_.spaceKnown = value.hasData();
        inputs_.freeBytes = value.hasData() && *value.value() ? (*value.value())->free : std::nullopt;
        refresh();
      },
      true));
}

void PlacementPickerModel::rebuild() {
  all_ = buildPickerRows(inputs_, ticked_, enabled_);
  filter();
}

void PlacementPickerModel::filter() {
  view_ = filterPickerView(all_, query_.toStdString());
  QVariantList out;
  out.reserve(static_cast<qsizetype>(view_.rows.size()));
  for (const auto& row : view_.rows) {
    QStringList lines;
    for (const auto& line : row.lines)
      lines << text(line);
    out.push_back(QVariantMap{{"id", text(row.id)},
                              {"heading", text(row.heading.value_or(""))},
                              {"pathPrefix", text(row.pathPrefix)},
                              {"name", text(row.name)},
                              {"lines", lines},
                              {"warning", text(row.warning.value_or(""))},
                              {"checked", row.checked},
                              {"enabled", row.enabled}});
  }
  rowsList_ = std::move(out);
  Q_EMIT changed();
}

void PlacementPickerModel::setQuery(const QString& query) {
  if (query == query_) return;
  query_ = query;
  filter();
}

void PlacementPickerModel::toggle(const QString& id) {
  if (!enabled_) return;
  ticked_ = toggledTicks(std::move(ticked_), id.toStdString());
  rebuild();
  Q_EMIT ticksChanged();
}

void PlacementPickerModel::setTicked(std::set<std::string> ticked) {
  ticked_ = std::move(ticked);
  rebuild();
  Q_EMIT ticksChanged();
}

void PlacementPickerModel::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  rebuild();
}

void PlacementPickerModel::setInputs(PickerInputs inputs) {
  watching_.clear();
  inputs_ = std::move(inputs);
  rebuild();
}

PickerFlowModel::PickerFlowModel(ProviderContainer* container, StoreEntry entry,
                                 std::set<std::string> initial, QObject* parent)
    : QObject(parent),
      container_(container),
      entry_(std::move(entry)),
      initial_(initial),
      picker_(new PlacementPickerModel(container, entry_.id, std::move(initial), this)) {
  connect(picker_, &PlacementPickerModel::ticksChanged, this, &PickerFlowModel::changed);
  if (container_) {
    saver_ = [container = container_](std::set<std::string> ticked, std::set<std::string> before,
                                      std::string storeId) -> QCoro::Task<int> {
      co_return co_await container->notifier(moveControllerProvider)
          .saveCollectionPlacement(std::move(ticked), std::move(before), std::move(storeId));
    };
  }
}

PickerFlowModel::~PickerFlowModel() = default;

QString PickerFlowModel::subtitle() const {
  return text(
      "Tick albums and folders to copy here, with what is added to them later. Untick to take them out of " +
      entry_.name + ".");
}

void PickerFlowModel::showSaving(bool saving, const QString& error) {
  saving_ = saving;
  errorText_ = error;
  picker_->setEnabled(!saving);
  Q_EMIT changed();
}

void PickerFlowModel::save() {
  if (!canSave() || !saver_) return;
  showSaving(true, {});
  auto run = [](PickerFlowModel* self, std::weak_ptr<bool> life, Saver saver, std::set<std::string> ticked,
                std::set<std::string> initial, std::string storeId) -> QCoro::Task<> {
    int changed = 0;
    try {
      changed = co_await saver(std::move(ticked), std::move(initial), std::move(storeId));
    } catch (...) {
      kPickLog.w("placement not saved", std::current_exception());
      if (!life.expired()) self->showSaving(false, QStringLiteral("That was not saved. Try again."));
      co_return;
    }
    if (life.expired()) co_return;
    Q_EMIT self->closed();
    if (changed > 0) showToast("Saved. Activity shows what moves.");
  };
  (void)runDetached(run(this, life_, saver_, picker_->ticked(), initial_, entry_.id));
}

void PickerFlowModel::loadInitial() {
  if (!container_) return;
  saving_ = true;  // nothing to save before the rules are read
  auto run = [](PickerFlowModel* self, std::weak_ptr<bool> life, ProviderContainer* container,
                std::string storeId) -> QCoro::Task<> {
    std::optional<std::set<std::string>> initial;
    try {
      initial = co_await pickerInitialTicks(*container, storeId);
    } catch (...) {
      kPickLog.w("placement rules not read", std::current_exception());
    }
    if (life.expired()) co_return;
    if (!initial) {
      Q_EMIT self->closed();
      co_return;
    }
    self->initial_ = *initial;
    self->picker_->setTicked(*initial);
    self->showSaving(false, {});
  };
  (void)runDetached(run(this, life_, container_, entry_.id));
}

QCoro::Task<std::optional<std::set<std::string>>> pickerInitialTicks(ProviderContainer& container,
                                                                     std::string storeId) {
  std::shared_ptr<sync::db::LibraryDb> db;
  try {
    db = container.read(databaseProvider);
  } catch (...) {
    co_return std::nullopt;  // the index is closed: the picker does not open
  }
  if (!db) co_return std::nullopt;
  auto rules = co_await onWorker([db] { return sync::readPlacementRules(*db, "collection"); });
  std::map<std::string, StoreIds> collections(rules.begin(), rules.end());
  co_return ownRuleCollections(storeId, collections);
}

}  // namespace ombrel::stores
