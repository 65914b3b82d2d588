#include "features/stores/screens/store_page_model.h"

#include <QDateTime>
#include <QVariantMap>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/ui/count_format.h"
#include "core/ui/size_format.h"
#include "core/ui/toast_state.h"
#include "core_storage/src/common/store_errors.h"
#include "features/albums/screens/album_dialogs.h"
#include "features/stores/mirror/mirror_controller.h"
#include "features/stores/prices/store_price_providers.h"
#include "features/stores/records/store_providers.h"
#include "features/stores/screens/store_removal.h"
#include "features/stores/texts/store_page_texts.h"

namespace ombrel::stores {

namespace {

const ScopedLog& costLog() {
  static const ScopedLog value("store cost");
  return value;
}

QStringList listOf(const std::vector<std::string>& lines) {
  QStringList out;
  for (const auto& line : lines)
    out.push_back(QString::fromStdString(line));
  return out;
}

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

StorePageView storePageView(const StorePageInput& input) {
  StorePageView view;
  view.id = input.storeId;
  if (!input.rows.stores) return view;
  const auto* entry = input.rows.stores->entryById(input.storeId);
  if (!entry) {
    view.state = StorePageView::State::gone;
    return view;
  }
  view.state = StorePageView::State::shown;
  view.name = entry->name;
  view.initial = storeInitial(entry->name);
  view.colour = entry->colour;
  view.roleLine = storeRoleLine(*entry);
  view.where = entry->place;
  if (entry->home) view.homeNote = kHomeNote;
  std::optional<ContentCount> counts;
  if (input.rows.counts)
    if (auto found = input.rows.counts->find(entry->id); found != input.rows.counts->end())
      counts = found->second;
  SpaceAnswer space;
  if (entry->open())
    if (auto found = input.rows.spaces.find(entry->id); found != input.rows.spaces.end())
      space = found->second;
  view.originals = originalsLine(counts);
  view.summary = pageSummaryLine(counts, pageSpaceText(*entry, space));
  view.barOriginals = counts ? counts->bytes : 0;
  if (space.state == SpaceAnswer::State::answered && space.space) {
    view.barUsed = space.space->used;
    view.barFree = space.space->free;
  }
  const PricePreset* preset =
      entry->open() ? pricePresetOf(*entry, input.homeConfig ? &*input.homeConfig : nullptr) : nullptr;
  if (entry->kind == storage::StoreKind::s3) {
    int64_t billed = view.barOriginals;
    if (entry->role == storage::StoreRole::library || entry->home) billed += input.mirroredBytes;
    view.cost = costLine(billed, input.price, preset);
  } else if (entry->kind == storage::StoreKind::dropbox || entry->kind == storage::StoreKind::onedrive) {
    view.cost = planLine(space.state == SpaceAnswer::State::answered ? space.space : std::nullopt);
  }
  if (entry->leaving) view.leavingNote = kLeavingNote;
  view.refused = input.rows.refused.count(entry->id) > 0;
  const auto& overview = input.rows.overview;
  if (auto incoming = overview.incoming.find(entry->id); incoming != overview.incoming.end())
    view.moving.push_back("To copy here: " + formatCount(incoming->second.files) + ", " +
                          formatBytes(incoming->second.bytes));
  if (auto outgoing = overview.outgoing.find(entry->id); outgoing != overview.outgoing.end())
    view.moving.push_back("To leave: " + formatCount(outgoing->second.files) +
                          ", once their copies elsewhere are checked");
  if (auto leaving = overview.leaving.find(entry->id); leaving != overview.leaving.end()) {
    view.moving.push_back(restingLine(entry->name, leaving->second, input.rows.nowMs));
    view.moving.push_back(
        "Copies wait 7 days here after a move, and go only once their copy where they belong reads back "
        "again. "
        "They count as used here until then.");
  }
  const bool canRemove = entry->open() && !entry->home && !entry->leaving;
  if (canRemove && input.check)
    view.checkLines = storeCheckLines(entry->name, *input.check, input.rows.nowMs);
  if (input.linksKnown) {
    const auto* linkStore = input.linkStoreId ? input.rows.stores->entryById(*input.linkStoreId) : nullptr;
    view.linkNote = linkNote(entry->home, input.linkStoreId, entry->id, linkStore ? linkStore->name : "");
  }
  const bool s3Open = entry->open() && entry->kind == storage::StoreKind::s3;
  const bool usable = entry->record && isUsableRecord(*entry->record);
  if (usable) {
    view.manage = view.rename = true;
    view.priceRow = s3Open;
    view.change =
        entry->open() && (entry->kind == storage::StoreKind::s3 || entry->kind == storage::StoreKind::webdav);
    view.makeHome = entry->role == storage::StoreRole::library && entry->open();
    view.makeHomeEnabled = view.makeHome && !input.homeMoving;
    view.remove = !entry->leaving;
  } else if (s3Open) {
    view.manage = view.priceRow = true;
  }
  if (view.priceRow) {
    const auto texts = priceRowTexts(input.price, preset);
    view.priceValue = texts.value;
    view.priceExplanation = texts.explanation;
  }
  const bool canSignInAgain =
      usable && entry->open() &&
      (entry->kind == storage::StoreKind::dropbox || entry->kind == storage::StoreKind::onedrive);
  view.signInAgain = canSignInAgain && !view.refused;
  if (!entry->home && entry->open() && entry->role == storage::StoreRole::library)
    view.mirror = mirrorCardView(input.mirror);
  view.removeLeaving =
      !overview.running && (overview.leaving.count(entry->id) > 0 || overview.outgoing.count(entry->id) > 0);
  return view;
}

StorePageModel::StorePageModel(ProviderContainer* container, QObject* parent)
    : QObject(parent), container_(container) {}

StorePageModel::~StorePageModel() = default;

void StorePageModel::show(StorePageView view) {
  view_ = std::move(view);
  Q_EMIT changed();
}

QString StorePageModel::state() const {
  switch (view_.state) {
    case StorePageView::State::locked:
      return QStringLiteral("locked");
    case StorePageView::State::gone:
      return QStringLiteral("gone");
    case StorePageView::State::shown:
      break;
  }
  return QStringLiteral("shown");
}

QVariantMap StorePageModel::page() const {
  const auto& v = view_;
  QVariantMap m;
  m["name"] = q(v.name);
  m["initial"] = q(v.initial);
  m["colour"] = v.colour;
  m["roleLine"] = q(v.roleLine);
  m["where"] = q(v.where);
  m["homeNote"] = q(v.homeNote);
  m["originals"] = q(v.originals);
  m["summary"] = q(v.summary);
  m["cost"] = q(v.cost);
  m["leavingNote"] = q(v.leavingNote);
  m["barOriginals"] = static_cast<double>(v.barOriginals);
  m["barUsed"] = v.barUsed ? static_cast<double>(*v.barUsed) : -1.0;
  m["barFree"] = v.barFree ? static_cast<double>(*v.barFree) : -1.0;
  m["refused"] = v.refused;
  m["refusedTitle"] = q(v.refusedTitle);
  m["refusedText"] = q(v.refusedText);
  m["refusedChange"] = v.refusedChange;
  m["moving"] = listOf(v.moving);
  m["checkLines"] = listOf(v.checkLines);
  m["linkNote"] = q(v.linkNote);
  m["manage"] = v.manage;
  m["rename"] = v.rename;
  m["priceRow"] = v.priceRow;
  m["priceValue"] = q(v.priceValue);
  m["priceExplanation"] = q(v.priceExplanation);
  m["change"] = v.change;
  m["makeHome"] = v.makeHome;
  m["makeHomeEnabled"] = v.makeHomeEnabled;
  m["remove"] = v.remove;
  m["signInAgain"] = v.signInAgain;
  m["removeLeaving"] = v.removeLeaving;
  m["mirrorShown"] = v.mirror.has_value();
  if (v.mirror) {
    auto lines = [](const std::vector<MirrorCardLine>& from) {
      QVariantList out;
      for (const auto& line : from)
        out.push_back(QVariantMap{{"text", q(line.text)},
                                  {"error", line.tone == MirrorCardLine::Tone::error},
                                  {"muted", line.tone == MirrorCardLine::Tone::muted}});
      return out;
    };
    QVariantList figures;
    for (const auto& [label, value] : v.mirror->figures)
      figures.push_back(QVariantMap{{"label", q(label)}, {"value", q(value)}});
    m["mirror"] = QVariantMap{{"status", q(v.mirror->status)},
                              {"attention", v.mirror->attention},
                              {"lines", lines(v.mirror->lines)},
                              {"progressShown", v.mirror->progressShown},
                              {"progress", v.mirror->progress},
                              {"progressLine", q(v.mirror->progressLine)},
                              {"figures", figures},
                              {"notes", lines(v.mirror->notes)},
                              {"canCopy", v.mirror->canCopy},
                              {"releaseLabel", q(v.mirror->releaseLabel)}};
  }
  return m;
}

void StorePageModel::follow(const QString& storeId) {
  if (!container_) return;
  storeId_ = storeId.toStdString();
  price_.reset();
  priceWatch_ = container_->listen(
      storePriceProvider(storeId_),
      [this](const AsyncValue<std::optional<StorePrice>>& value) {
        if (value.isLoading()) return;
        price_ = value.value() ? *value.value() : std::nullopt;
        rebuild();
      },
      true, [](std::exception_ptr) {});
  try {
    mirrorWatch_ = container_->listen(
        mirrorControllerProvider,
        [this](const MirrorOverview& overview) {
          MirrorCardInput input;
          if (auto state = overview.states.find(storeId_); state != overview.states.end())
            input.state = state->second;
          input.active = overview.runningId == storeId_;
          input.anyActive = overview.runningId.has_value();
          input.progress = overview.progress;
          input.waitingForUploads = overview.waitingForUploads;
          input.note = overview.hold;
          input.nowMs = QDateTime::currentMSecsSinceEpoch();
          mirror_ = input;
          rebuild();
        },
        true, [](std::exception_ptr) {});
  } catch (const std::exception&) {
    // Without the mirror controller the card says the store is not copied yet.
  }
  if (!watch_) watch_ = std::make_unique<StoresWatch>(*container_, [this] { rebuild(); });
  rebuild();
}

void StorePageModel::copyNow() {
  if (!container_ || !watch_ || !watch_->input().stores) return;
  const auto* entry = watch_->input().stores->entryById(storeId_);
  if (!entry) return;
  try {
    (void)container_->notifier(mirrorControllerProvider).runMirrors({*entry}, true);
  } catch (const std::exception&) {
    // No mirror controller: nothing copies.
  }
}

void StorePageModel::releaseHeld() {
  if (!container_ || storeId_.empty()) return;
  try {
    (void)container_->notifier(mirrorControllerProvider).allowHeldDeletes(storeId_);
  } catch (const std::exception&) {
    // No mirror controller: nothing is held.
  }
}

void StorePageModel::rebuild() {
  if (!watch_) return;
  StorePageInput input;
  input.rows = watch_->input();
  input.storeId = storeId_;
  input.price = price_;
  input.mirror = mirror_.value_or(MirrorCardInput{});
  if (mirror_ && mirror_->state) input.mirroredBytes = mirror_->state->targetBytes;
  show(storePageView(input));
}

void StorePageModel::rename(QObject* context) {
  if (!container_ || storeId_.empty()) return;
  (void)renameStore(context, *container_, storeId_);
}

void StorePageModel::editPrice(QObject* context) {
  if (!container_ || !watch_ || !watch_->input().stores) return;
  const auto* entry = watch_->input().stores->entryById(storeId_);
  if (!entry) return;
  (void)editStorePrice(context, *container_, *entry, price_, pricePresetOf(*entry));
}

void StorePageModel::changeStore(QObject* context) {
  if (const auto& change = storeScreenServices().changeStore) change(context, storeId_);
}

void StorePageModel::removeStore(QObject* context) {
  if (const auto& remove = storeScreenServices().removeStore) {
    remove(context, storeId_);
    return;
  }
  if (container_ && !storeId_.empty()) (void)stores::removeStore(context, *container_, storeId_);
}

std::optional<storage::StoreRecord> renamedRecord(const std::optional<storage::StoreRecord>& stored,
                                                  const std::string& name) {
  if (!stored || !isUsableRecord(*stored)) return std::nullopt;
  return stored->copyWith(std::nullopt, std::nullopt, std::nullopt, name);
}

void StorePageModel::removeLeaving(QObject* context) {
  if (container_ && !storeId_.empty()) (void)removeLeavingNow(context, *container_, storeId_);
}

QCoro::Task<> renameStore(QObject* context, ProviderContainer& container, std::string storeId) {
  try {
    auto records = container.read(storeRecordsProvider);
    auto current = co_await onWorker([records, storeId] { return records->byId(storeId); });
    auto name = co_await askAlbumName(context, "Rename store", "Rename", current ? current->name() : "");
    if (!name) co_return;
    auto stored = co_await onWorker([records, storeId] { return records->byId(storeId); });
    auto renamed = renamedRecord(stored, *name);
    if (!renamed) {
      showToast(kNothingRenamed);
      co_return;
    }
    co_await saveStoreRecord(container, *renamed);
  } catch (...) {
    showToast(storage::errorMessage(std::current_exception(), std::string("rename the store")), std::nullopt,
              ToastKind::error);
  }
}

QCoro::Task<> editStorePrice(QObject* context, ProviderContainer& container, StoreEntry entry,
                             std::optional<StorePrice> current, const PricePreset* preset) {
  QVariantMap properties;
  properties["initialText"] = current ? q(priceEditText(*current)) : QString();
  const auto currency = priceDefaultCurrency(current, preset);
  properties["defaultCurrency"] = q(currency);
  properties["presetText"] = q(priceDialogText(preset));
  properties["resetLabel"] = q(priceResetLabel(preset));
  properties["canClear"] = current.has_value();
  PriceChecker checker;
  properties["checker"] = QVariant::fromValue(static_cast<QObject*>(&checker));
  QVariant answer = co_await showAlbumDialog(
      context, QStringLiteral("qrc:/qt/qml/Ombrel/Stores/qml/PriceDialog.qml"), properties);
  if (!answer.isValid()) co_return;
  std::optional<StorePrice> price;
  if (answer.toString() != QStringLiteral("reset")) {
    auto typed = parsePrice(answer.toString().toStdString(), currency);
    if (!typed) co_return;
    price = StorePrice{typed->amount, typed->currency,
                       current ? current->extra : nlohmann::ordered_json::object()};
  }
  try {
    co_await setStorePrice(container, entry.id, price);
  } catch (...) {
    costLog().w("a store price was not saved: " + LogError::of(std::current_exception()).typeName);
    showToast(storage::errorMessage(std::current_exception(), std::string("save the price")), std::nullopt,
              ToastKind::error);
  }
}

}  // namespace ombrel::stores
