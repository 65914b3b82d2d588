/*
 * Keeps the picker's rows, ticks and search in step with the providers, and saves the ticks.
 * Provider callbacks write to inputs_ and call rebuild(), which makes a new PickerRows; filter()
 * then searches it and hands the matches to PickerListModel::show(), which turns the difference
 * into Qt's row signals. A tick takes that whole path, a new query just the filter() part. Rows
 * may be matched by place only while the placeables are unchanged, which placesChanged_ tracks.
 * The flow model's coroutines hold a weak_ptr to life_ and check it after waiting, before they
 * touch the model.
 */
#include "features/stores/pick/picker_models.h"

#include <qcoro/qcorotask.h>

#include <QStringList>
#include <algorithm>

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

// Keeps the task in its own coroutine frame until it is done, so a caller may drop the handle.
// Nobody awaits that handle, so both callers catch what their awaited work throws.
QCoro::Task<> runDetached(QCoro::Task<> task) {
  co_await std::move(task);
}

QString text(const std::string& value) {
  return QString::fromStdString(value);
}

constexpr size_t kMostRuns = 64;

QStringList textList(const std::vector<std::string>& values) {
  QStringList out;
  out.reserve(static_cast<qsizetype>(values.size()));
  for (const auto& value : values)
    out << text(value);
  return out;
}

}  // namespace

PickerListModel::PickerListModel(QObject* parent) : QAbstractListModel(parent) {}

int PickerListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

bool PickerListModel::headingAt(int row) const {
  return startsPickerGroup(*rows_, shown_, static_cast<size_t>(row));
}

QVariant PickerListModel::data(const QModelIndex& index, int role) const {
  // rowAt() does no range check, so an index out of range has to stop here.
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const PickerRow& row = rowAt(index.row());
  switch (role) {
    case RowId:
      return text(row.id);
    case Heading:
      return headingAt(index.row())
                 ? text(placeableGroupHeading(rows_->kinds[shown_[static_cast<size_t>(index.row())]]))
                 : QString();
    case PathPrefix:
      return text(row.pathPrefix);
    case Name:
      return text(row.name);
    case Lines:
      return textList(row.lines);
    case Warning:
      return text(row.warning.value_or(""));
    case Checked:
      return row.checked;
    case CanTick:
      return row.enabled;
    default:
      return {};
  }
}

QHash<int, QByteArray> PickerListModel::roleNames() const {
  return {{RowId, "rowId"}, {Heading, "heading"}, {PathPrefix, "pathPrefix"}, {Name, "name"},
          {Lines, "lines"}, {Warning, "warning"}, {Checked, "checked"},       {CanTick, "canTick"}};
}

// Reports the change from the list on view to `shown` as removals, then insertions, then updates.
// The walk needs both lists in rising order of place: with old places 0, 2, 5 and new places 0, 3,
// 5 it puts position 1 in `out` and position 1 in `in`, and keeps 0 and 5. At each begin and end
// call shown_ and rows_ must agree, since a view may read rows from inside the signals.
void PickerListModel::show(std::shared_ptr<const PickerRows> rows, std::vector<size_t> shown,
                           bool samePlaces) {
  if (!samePlaces) {
    beginResetModel();
    rows_ = std::move(rows);
    shown_ = std::move(shown);
    endResetModel();
    return;
  }
  const std::shared_ptr<const PickerRows> old = rows_;
  const auto& before = *old;
  const auto& after = *rows;
  std::vector<size_t> headedBefore;  // at most one place per kind
  // Taken now, because shown_ is edited below and the old headings cannot be worked out
  // afterwards.
  for (size_t at = 0; at < shown_.size(); ++at)
    if (startsPickerGroup(before, shown_, at)) headedBefore.push_back(before.places[shown_[at]]);

  // Both lists keep the placeables' order: one walk finds the runs that go, those that come and the rows
  // that stay.
  struct Run {
    size_t at;
    size_t count;
  };
  std::vector<Run> out;                         // positions in the old list
  std::vector<Run> in;                          // positions in the new list
  std::vector<std::pair<size_t, size_t>> kept;  // (old index, new position)
  // Grows the last run when the position follows it directly, so positions 4, 5, 6, 9 become {4,
  // 3} and {9, 1}. It relies on being called with rising positions.
  auto extend = [](std::vector<Run>& runs, size_t at) {
    if (!runs.empty() && runs.back().at + runs.back().count == at)
      ++runs.back().count;
    else
      runs.push_back({at, 1});
  };
  size_t i = 0;
  size_t j = 0;
  while (i < shown_.size() || j < shown.size()) {
    if (j == shown.size() || (i < shown_.size() && before.places[shown_[i]] < after.places[shown[j]])) {
      extend(out, i++);
    } else if (i == shown_.size() || after.places[shown[j]] < before.places[shown_[i]]) {
      extend(in, j++);
    } else {
      kept.emplace_back(shown_[i++], j++);
    }
  }
  // A view pays for each run it is told of, more than for refilling the rows in sight: past a few dozen
  // runs, everything after the rows both lists begin with goes and comes in one run each.
  if (out.size() + in.size() > kMostRuns) {
    size_t same = 0;
    while (same < shown_.size() && same < shown.size() &&
           before.places[shown_[same]] == after.places[shown[same]])
      ++same;
    out.clear();
    in.clear();
    if (same < shown_.size()) out.push_back({same, shown_.size() - same});
    if (same < shown.size()) in.push_back({same, shown.size() - same});
    // The walk pairs the common beginning first, so the first `same` entries of `kept` are exactly
    // those rows. Rows paired later now go out and come back in.
    kept.resize(same);
  }

  // Out from the back, so the positions of the runs still to go stay right; the rows still read the old
  // list meanwhile.
  for (auto run = out.rbegin(); run != out.rend(); ++run) {
    beginRemoveRows({}, static_cast<int>(run->at), static_cast<int>(run->at + run->count - 1));
    shown_.erase(shown_.begin() + static_cast<std::ptrdiff_t>(run->at),
                 shown_.begin() + static_cast<std::ptrdiff_t>(run->at + run->count));
    endRemoveRows();
  }
  // The rows that stay now read the new list; in from the front, each run at its final position.
  rows_ = std::move(rows);
  // After the removals shown_ holds just the kept rows in order, so entry k belongs to kept[k].
  // This has to come before the first insertion, which may make a view read them.
  for (size_t k = 0; k < kept.size(); ++k)
    shown_[k] = shown[kept[k].second];
  for (const auto& run : in) {
    beginInsertRows({}, static_cast<int>(run.at), static_cast<int>(run.at + run.count - 1));
    shown_.insert(shown_.begin() + static_cast<std::ptrdiff_t>(run.at),
                  shown.begin() + static_cast<std::ptrdiff_t>(run.at),
                  shown.begin() + static_cast<std::ptrdiff_t>(run.at + run.count));
    endInsertRows();
  }
  // Rows that stay and read differently: new lines or ticks, or a heading gained or lost.
  const bool newRows = old != rows_;
  std::vector<Run> changed;
  for (const auto& [oldIndex, at] : kept) {
    const bool headed = startsPickerGroup(*rows_, shown_, at);
    const bool wasHeaded =
        std::find(headedBefore.begin(), headedBefore.end(), before.places[oldIndex]) != headedBefore.end();
    if (headed != wasHeaded || (newRows && before.rows[oldIndex] != rows_->rows[shown_[at]]))
      extend(changed, at);
  }
  for (const auto& run : changed)
    Q_EMIT dataChanged(index(static_cast<int>(run.at)), index(static_cast<int>(run.at + run.count - 1)));
}

PlacementPickerModel::PlacementPickerModel(ProviderContainer* container, std::string storeId,
                                           std::set<std::string> ticked, QObject* parent)
    : QObject(parent), container_(container), ticked_(std::move(ticked)), list_(new PickerListModel(this)) {
  inputs_.storeId = std::move(storeId);
  if (container_) follow();
  rebuild();
}

PlacementPickerModel::~PlacementPickerModel() = default;

// The callbacks for placeables, counts and rules keep what they had when the provider has no
// value, so the rows do not go blank meanwhile. Free space is cleared instead, as an old figure
// could promise room that is gone.
void PlacementPickerModel::follow() {
  auto& c = *container_;
  auto refresh = [this] { rebuild(); };
  watching_.push_back(c.listen(
      placeablesProvider,
      [this, refresh](const AsyncValue<std::vector<Placeable>>& value) {
        // Equal placeables leave placesChanged_ alone, so show() can update rows in place instead
        // of resetting the list.
        if (value.value() && *value.value() != inputs_.placeables) {
          inputs_.placeables = *value.value();
          placesChanged_ = true;
        }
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
        // Known but without freeBytes makes the summary say that no limit is reported; not known
        // makes it leave space out.
        inputs_.spaceKnown = value.hasData();
        inputs_.freeBytes = value.hasData() && *value.value() ? (*value.value())->free : std::nullopt;
        refresh();
      },
      true));
}

// Makes a new PickerRows rather than editing all_, because the list still holds the old one and
// show() compares the two.
void PlacementPickerModel::rebuild() {
  all_ = std::make_shared<const PickerRows>(buildPickerRows(inputs_, ticked_, enabled_));
  const bool samePlaces = !placesChanged_;
  placesChanged_ = false;
  filter(samePlaces);
}

// `shown` is moved into the list, so matches_ keeps just searchShown and emptyText, and view()
// runs the search anew. changed() goes out last, when the list and the properties agree.
void PlacementPickerModel::filter(bool samePlaces) {
  auto matches = matchPickerRows(*all_, query_.toStdString());
  list_->show(all_, std::move(matches.shown), samePlaces);
  matches_ = std::move(matches);
  Q_EMIT changed();
}

void PlacementPickerModel::setQuery(const QString& query) {
  if (query == query_) return;
  query_ = query;
  filter(true);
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
  // The subscriptions go first, as their callbacks write to the same inputs_. The new placeables
  // are not compared with the old ones, so the list is reset.
  watching_.clear();
  inputs_ = std::move(inputs);
  placesChanged_ = true;
  rebuild();
}

// Members are set in the order they are declared: initial_ copies the ticks before picker_ moves
// them away, and entry_ is there before picker_ reads its id.
PickerFlowModel::PickerFlowModel(ProviderContainer* container, StoreEntry entry,
                                 std::set<std::string> initial, QObject* parent)
    : QObject(parent),
      container_(container),
      entry_(std::move(entry)),
      initial_(initial),
      picker_(new PlacementPickerModel(container, entry_.id, std::move(initial), this)) {
  connect(picker_, &PlacementPickerModel::ticksChanged, this, &PickerFlowModel::changed);
  if (container_) {
    // This lambda is a coroutine, so its capture lives in the lambda object and not in the
    // coroutine's frame. save() therefore passes on a copy that lasts as long as the call.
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

// On success saving_ stays true, so the step cannot be saved again while it closes. On failure the
// picker is enabled again with its ticks kept.
void PickerFlowModel::save() {
  if (!canSave() || !saver_) return;
  showSaving(true, {});
  // The lambda captures nothing: the closure is gone when save() returns, while parameters are
  // copied into the coroutine frame. `self` is a plain pointer there, good only while `life` has
  // not expired.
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
    // Empty means a closed index or a failed read. A set without ids is different: no rule names
    // the store, and the step stays open.
    if (!initial) {
      Q_EMIT self->closed();
      co_return;
    }
    // initial_ and the ticks are made equal before showSaving() clears saving_; otherwise canSave
    // would be true with nothing changed.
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
