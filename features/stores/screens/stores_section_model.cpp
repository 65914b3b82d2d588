/*
 * Gathers what the app knows of its stores and turns it into the views of the stores section and
 * the storage card. Provider callbacks fill one shared input in StoresWatch, which then calls its
 * owner; the owner rebuilds the whole view from that input, stores it and emits `changed` for QML.
 * Nothing is followed until `prepare` is called. Taps go the other way, to the move controller or
 * through the functions in storeScreenServices, which may be unset.
 */
#include "features/stores/screens/stores_section_model.h"

#include <QDateTime>
#include <QVariantMap>
#include <limits>

#include "core/providers/core_providers.h"
#include "core/router/router.h"
#include "core/shell/app_root.h"
#include "core/ui/size_format.h"
#include "core_storage/src/common/store_errors.h"
#include "features/stores/placement/placement_providers.h"
#include "features/stores/reads/original_reads.h"
#include "features/stores/records/store_providers.h"

namespace ombrel::stores {

namespace {

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines)
    out += (out.empty() ? "" : "\n") + line;
  return out;
}

int64_t nowMsOf() {
  return QDateTime::currentMSecsSinceEpoch();
}

}  // namespace

// One object for the whole program, made at first use. Its functions are set and cleared from
// outside, so callers test each before the call.
StoreScreenServices& storeScreenServices() {
  static StoreScreenServices services;
  return services;
}

std::string storePageLocation(const std::string& storeId) {
  return "/settings/store/" + storeId;
}

StoreRowView storeRowView(const StoreEntry& entry, const StoreRowsInput& input, bool compact) {
  StoreRowView row;
  row.id = entry.id;
  row.name = entry.name;
  row.initial = storeInitial(entry.name);
  row.colour = entry.colour;
  row.subtitle = storeRowSubtitle(entry, compact);
  // Kept apart from zero: without a count `originals` becomes 0 for the bar, but storeRowDetail
  // still gets the empty value and can tell unknown from empty.
  std::optional<ContentCount> counts;
  if (input.counts) {
    auto found = input.counts->find(entry.id);
    if (found != input.counts->end()) counts = found->second;
  }
  row.originals = counts ? counts->bytes : 0;
  // The answer is looked up for open stores alone. StoresWatch does not erase the answers of
  // stores that were closed, and those would show old figures here.
  SpaceAnswer space;
  if (entry.open()) {
    auto found = input.spaces.find(entry.id);
    if (found != input.spaces.end()) space = found->second;
  }
  row.refused = input.refused.count(entry.id) > 0;
  row.detail = storeRowDetail(entry, row.originals, row.refused, space, counts, compact);
  if (space.state == SpaceAnswer::State::answered && space.space) {
    row.used = space.space->used;
    row.free = space.space->free;
  }
  if (!compact) {
    auto leaving = input.overview.leaving.find(entry.id);
    if (leaving != input.overview.leaving.end())
      row.resting = restingLine(entry.name, leaving->second, input.nowMs);
  }
  return row;
}

StoresSectionView storesSectionView(const StoreRowsInput& input, int64_t fallbackReads) {
  StoresSectionView view;
  if (!input.stores) return view;
  view.shown = true;
  for (const auto& entry : input.stores->entries)
    view.rows.push_back(storeRowView(entry, input, false));
  const auto& overview = input.overview;
  view.moveShown = input.stores->entries.size() >= 2;
  if (view.moveShown) {
    view.moveText = joinedLines(moveLines(overview, *input.stores));
    view.paused = overview.paused;
    // Pausing is offered while files are left or a run goes on, moving now just when idle, not
    // paused and with files left. With 3 files left and paused, the pause control shows and the
    // other does not.
    view.pauseShown = overview.leftFiles >= 1 || overview.running;
    view.moveNowShown = !overview.running && !overview.paused && overview.leftFiles >= 1;
  }
  view.fallbackText = fallbackReadsText(fallbackReads);
  view.hint = storesSectionHint(input.stores->entries.size());
  return view;
}

StorageCardView storageCardView(const StoreRowsInput& input, std::optional<int64_t> storedBytes,
                                std::optional<ContentCount> library) {
  StorageCardView view;
  view.size = storedBytes ? formatBytes(*storedBytes) : "";
  view.contents = library ? "In your library: " + library->describe("nothing yet") : "In your library";
  if (!input.stores) return view;
  for (const auto& entry : input.stores->entries)
    view.rows.push_back(storeRowView(entry, input, true));
  if (input.stores->entries.size() >= 2) view.moveSummary = moveLines(input.overview, *input.stores).front();
  return view;
}

QVariantList rowsForQml(const std::vector<StoreRowView>& rows) {
  QVariantList out;
  for (const auto& row : rows) {
    QVariantMap map;
    map[QStringLiteral("id")] = QString::fromStdString(row.id);
    map[QStringLiteral("name")] = QString::fromStdString(row.name);
    map[QStringLiteral("initial")] = QString::fromStdString(row.initial);
    map[QStringLiteral("colour")] = row.colour;
    map[QStringLiteral("subtitle")] = QString::fromStdString(row.subtitle);
    map[QStringLiteral("detail")] = QString::fromStdString(row.detail);
    map[QStringLiteral("refused")] = row.refused;
    map[QStringLiteral("resting")] = QString::fromStdString(row.resting);
    map[QStringLiteral("originals")] = static_cast<double>(row.originals);
    // Unknown sizes go to QML as -1, which no real size can be, and spaceBarForQml turns negative
    // values back into none.
    map[QStringLiteral("used")] = row.used ? static_cast<double>(*row.used) : -1.0;
    map[QStringLiteral("free")] = row.free ? static_cast<double>(*row.free) : -1.0;
    out.push_back(map);
  }
  return out;
}

QVariantList spaceBarForQml(double width, double originals, double used, double free) {
  auto bytes = [](double value) -> std::optional<int64_t> {
    // Written as a negation so that NaN counts as unknown too, as -1 does. Values from 9.0e18 up
    // become the int64_t maximum, because converting a double beyond that range is undefined: 1e19
    // gives the maximum.
    if (!(value >= 0)) return std::nullopt;
    return value >= 9.0e18 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(value);
  };
  const auto parts = spaceBarParts(width, bytes(originals).value_or(0), bytes(used), bytes(free));
  return {parts.fading, parts.originals, parts.otherUsed};
}

StoresWatch::StoresWatch(ProviderContainer& container, std::function<void()> changed, bool followMoves)
    : container_(container), changed_(std::move(changed)) {
  input_.nowMs = nowMsOf();
  // When the store list cannot be read, the section hides and the space subscriptions end. The
  // next list that arrives subscribes again through followStores.
  auto locked = [this](std::exception_ptr) {
    input_.stores.reset();
    spaceWatches_.clear();
    changed_();
  };
  watches_.push_back(container_.listen(
      libraryStoresProvider,
      [this](const LibraryStores& stores) {
        input_.stores = stores;
        followStores();
        changed_();
      },
      false, locked));
  try {
    input_.stores = container_.read(libraryStoresProvider);
  } catch (const std::exception&) {
    input_.stores.reset();
  }
  watches_.push_back(container_.listen(
      storeContentsProvider,
      [this](const AsyncValue<StoreCounts>& counts) {
        // Without a value the last counts stay, so the rows do not fall back to unknown during a
        // reload.
        if (counts.value()) input_.counts = *counts.value();
        changed_();
      },
      true, [](std::exception_ptr) {}));
  watches_.push_back(container_.listen(
      storeRefusalsProvider,
      [this](const std::set<std::string>& refused) {
        if (refused == input_.refused) return;
        input_.refused = refused;
        changed_();
      },
      true));
  watches_.push_back(container_.listen(
      mirrorFallbackReadsProvider,
      [this](int64_t reads) {
        fallbackReads_ = reads;
        changed_();
      },
      true));
  if (followMoves) {
    try {
      watches_.push_back(container_.listen(
          moveControllerProvider,
          [this](const MoveOverview& overview) {
            input_.overview = overview;
            // The clock is taken anew with each overview, as the resting lines are worded relative
            // to it.
            input_.nowMs = nowMsOf();
            changed_();
          },
          true, [](std::exception_ptr) {}));
    } catch (const std::exception&) {
      // Without a move controller the section shows the stores alone.
    }
  }
  followStores();
}

StoresWatch::~StoresWatch() = default;

// Matches the space subscriptions to the open stores. If A and B were followed and now B and C are
// open, B's subscription is moved over unchanged, C gets a new one, and A's ends when the old map
// is replaced at the end.
void StoresWatch::followStores() {
  std::map<std::string, Subscription> kept;
  if (input_.stores) {
    for (const auto* entry : input_.stores->openEntries()) {
      auto existing = spaceWatches_.find(entry->id);
      if (existing != spaceWatches_.end()) {
        kept.emplace(entry->id, std::move(existing->second));
        continue;
      }
      const std::string id = entry->id;
      // Set before listening, so that an answer delivered during `listen` is not overwritten.
      input_.spaces[id] = {};
      kept.emplace(id, container_.listen(
                           storeSpaceProvider(id),
                           [this, id](const AsyncValue<std::optional<storage::StoreSpace>>& value) {
                             // The previous answer stays on show while a new one loads.
                             if (value.isLoading()) return;
                             input_.spaceFailures.erase(id);
                             if (value.hasError())
                               if (auto text = storage::knownErrorMessage(value.error()))
                                 input_.spaceFailures[id] = *text;
                             // An answer may itself be empty, for a store that reports no space;
                             // that is still `answered`, not `failed`.
                             input_.spaces[id] =
                                 value.hasError() ? SpaceAnswer{SpaceAnswer::State::failed, std::nullopt}
                                                  : SpaceAnswer{SpaceAnswer::State::answered, *value.value()};
                             changed_();
                           },
                           true,
                           [this, id](std::exception_ptr error) {
                             input_.spaceFailures.erase(id);
                             if (auto text = storage::knownErrorMessage(error))
                               input_.spaceFailures[id] = *text;
                             input_.spaces[id] = {SpaceAnswer::State::failed, std::nullopt};
                             changed_();
                           }));
    }
  }
  spaceWatches_ = std::move(kept);
}

StoresSectionModel::StoresSectionModel(ProviderContainer* container, QObject* parent, bool followMoves)
    : QObject(parent), container_(container), followMoves_(followMoves) {}

StoresSectionModel::~StoresSectionModel() = default;

// Later calls do nothing, so the providers are followed once. A callback that comes while
// StoresWatch is still being built finds watch_ unset and `rebuild` returns; the call at the end
// makes up for it.
void StoresSectionModel::prepare(const QVariant&) {
  if (!container_ || watch_) return;
  watch_ = std::make_unique<StoresWatch>(
      *container_, [this] { rebuild(); }, followMoves_);
  rebuild();
}

void StoresSectionModel::rebuild() {
  if (!watch_) return;
  show(storesSectionView(watch_->input(), watch_->fallbackReads()));
}

void StoresSectionModel::show(StoresSectionView view) {
  view_ = std::move(view);
  Q_EMIT changed();
}

void StoresSectionModel::openStore(const QString& id) {
  Q_EMIT storeOpened(id);
  if (const auto& push = storeScreenServices().push) push(storePageLocation(id.toStdString()));
}

void StoresSectionModel::addStore() {
  Q_EMIT addAsked();
  if (const auto& add = storeScreenServices().addStore) add(this);
}

// Asks for the opposite of the state last shown, so the tap does what the user saw.
void StoresSectionModel::togglePause() {
  if (!container_) return;
  container_->notifier(moveControllerProvider).setPaused(!view_.paused);
}

void StoresSectionModel::moveNow() {
  if (!container_) return;
  (void)container_->notifier(moveControllerProvider).run(true);
}

StorageCardModel::StorageCardModel(ProviderContainer* container, QObject* parent)
    : QObject(parent), container_(container) {}

StorageCardModel::~StorageCardModel() = default;

void StorageCardModel::prepare(const QVariant&) {
  if (!container_ || watch_) return;
  watch_ = std::make_unique<StoresWatch>(*container_, [this] { rebuild(); });
  watches_.push_back(container_->listen(
      libraryContentsProvider,
      [this](const AsyncValue<ContentCount>& contents) {
        if (contents.value()) library_ = *contents.value();
        rebuild();
      },
      true, [](std::exception_ptr) {}));
  rebuild();
}

void StorageCardModel::rebuild() {
  if (!watch_) return;
  // The size and the contents both come from library_, so they appear together and describe the
  // same count.
  show(storageCardView(watch_->input(), library_ ? std::optional<int64_t>(library_->bytes) : std::nullopt,
                       library_));
}

void StorageCardModel::show(StorageCardView view) {
  view_ = std::move(view);
  Q_EMIT changed();
}

void StorageCardModel::open() {
  Q_EMIT opened();
  if (const auto& push = storeScreenServices().push) push("/settings/storage");
}

}  // namespace ombrel::stores
