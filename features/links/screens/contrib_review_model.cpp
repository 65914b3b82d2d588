/*
 * Keeps the waiting batch of one link and which of its items are picked, and runs the two actions
 * on them. Watched values come in through the setters, each of which emits changed so that the
 * texts and tiles are read again. Adding finds an album, queues the chosen files for import and
 * only then settles them; discarding asks first and settles them without an import. Both are
 * coroutines that can outlive the model, so they test alive and self after waiting.
 */
#include "features/links/screens/contrib_review_model.h"

#include <QPointer>
#include <QVariantMap>

#include <filesystem>

#include "core/log/log.h"
#include "core/ui/toast_state.h"
#include "core_storage/src/common/store_errors.h"
#include "features/folder_import/scan/folder_scanner.h"

namespace ombrel {

namespace {

const ScopedLog kReviewLog("links.contrib.review");

QString qt(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

ContribReviewModel::ContribReviewModel(std::string linkId, ContribReviewHandlers handlers, QObject* parent)
    : QObject(parent), linkId_(std::move(linkId)), handlers_(std::move(handlers)) {}

void ContribReviewModel::setPending(const std::map<std::string, ContribBatch>& pending) {
  auto found = pending.find(linkId_);
  if (found == pending.end())
    batch_.reset();
  else
    batch_ = found->second;
  // The selection keeps only what still waits.
  std::set<std::string> still;
  // With objects a and b picked and a new batch of b and c, only b stays picked; without a batch
  // the selection empties.
  if (batch_)
    for (const auto& item : batch_->items)
      if (selected_.contains(item.object)) still.insert(item.object);
  selected_ = std::move(still);
  Q_EMIT changed();
}

void ContribReviewModel::setLinks(std::optional<SharedLinks> links) {
  links_ = std::move(links);
  Q_EMIT changed();
}

void ContribReviewModel::setAlbumNames(AlbumNames names) {
  names_ = std::move(names);
  Q_EMIT changed();
}

// Points into the list held by links_: use it before anything can replace links_, as adding does
// before its first wait.
const links::LinkRecord* ContribReviewModel::liveRecord() const {
  if (!links_ || !*links_) return nullptr;
  for (const auto& record : **links_)
    if (record.config.id == linkId_ && record.state == links::LinkState::live) return &record;
  return nullptr;
}

QString ContribReviewModel::headline() const {
  return empty() ? QStringLiteral("Nothing waits here any more.") : qt(contribBatchText(*batch_));
}

QString ContribReviewModel::throughText() const {
  if (empty()) return {};
  const auto* record = liveRecord();
  if (!record)
    return QStringLiteral("Through a link that ended. Tap to pick some, or decide for all of them.");
  return qt("Through \"" + record->config.title + "\". Tap to pick some, or decide for all of them.");
}

QString ContribReviewModel::heldText() const {
  return empty() ? QString() : qt(heldNotes(*batch_).value_or(""));
}

QVariantList ContribReviewModel::tiles() const {
  QVariantList out;
  if (empty()) return out;
  for (const auto& item : batch_->items)
    out.append(QVariantMap{{QStringLiteral("object"), qt(item.object)},
                           {QStringLiteral("path"), QString::fromStdString(item.path.string())},
                           {QStringLiteral("video"), item.kind == "video"},
                           {QStringLiteral("name"), QString::fromStdString(item.path.filename().string())},
                           {QStringLiteral("selected"), selected_.contains(item.object)}});
  return out;
}

QString ContribReviewModel::addLabel() const {
  return qt(choiceLabel("Add", static_cast<int64_t>(selected_.size())));
}

QString ContribReviewModel::discardLabel() const {
  return qt(choiceLabel("Discard", static_cast<int64_t>(selected_.size())));
}

void ContribReviewModel::toggle(const QString& object) {
  if (busy_ || empty()) return;
  const std::string key = object.toStdString();
  // erase returns 0 when the object was not picked, which makes this tap pick it.
  if (!selected_.erase(key)) selected_.insert(key);
  Q_EMIT changed();
}

// No selection means the whole batch: of 8 items with none picked all 8 come back, with 3 picked
// those 3, in batch order.
std::vector<ContribItem> ContribReviewModel::chosen() const {
  std::vector<ContribItem> out;
  if (empty()) return out;
  for (const auto& item : batch_->items)
    if (selected_.empty() || selected_.contains(item.object)) out.push_back(item);
  return out;
}

void ContribReviewModel::handled(size_t count, size_t batchSize) {
  selected_.clear();
  Q_EMIT changed();
  // 3 handled of 8 leaves the sheet open, 8 of 8 closes it.
  if (count >= batchSize) Q_EMIT closeWanted();
}

void ContribReviewModel::add() {
  if (busy_ || empty()) return;
  // QCoro runs the task at once up to its first wait, and dropping the returned task does not stop
  // it.
  adding(this, alive_);
}

void ContribReviewModel::discard() {
  if (busy_ || empty()) return;
  discarding(this, alive_);
}

QCoro::Task<> ContribReviewModel::adding(QPointer<ContribReviewModel> self, std::shared_ptr<bool> alive) {
  auto items = self->chosen();
  // Counted before any wait, since setPending can shrink or clear the batch meanwhile.
  const size_t batchSize = self->batch_->items.size();
  if (items.empty()) co_return;
  // An own copy: the callbacks are still needed when the model goes during the work.
  auto handlers = self->handlers_;
  // The link's own album when it still exists; else the owner picks one.
  std::optional<std::string> albumId;
  // Stands in the toast when names_ is unset, lacks the album or holds an empty name: "Added to
  // the album."
  std::string albumName = "the album";
  const auto* record = self->liveRecord();
  // Without names_ the album cannot be confirmed, so the picker is asked even for an album link.
  if (record && record->config.kind == links::LinkKind::album && record->config.collectionId &&
      self->names_ && self->names_->contains(*record->config.collectionId))
    albumId = record->config.collectionId;
  if (!albumId && handlers.pickAlbum) albumId = co_await handlers.pickAlbum();
  if (!albumId || !*alive || !self) co_return;
  if (self->names_)
    if (auto found = self->names_->find(*albumId); found != self->names_->end() && !found->second.empty())
      albumName = found->second;
  self->busy_ = true;
  Q_EMIT self->changed();
  try {
    const int64_t queued = co_await handlers.importItems(items, *albumId);
    // Settling deletes the files, so a short count, such as 4 queued of 5, must stop before it;
    // the batch and the selection stay for another try.
    if (queued < static_cast<int64_t>(items.size())) {
      showToast("Not all of them could be copied for upload. Nothing was deleted, try again.", std::nullopt,
                ToastKind::error);
    } else {
      co_await handlers.settle(items);
      showToast("Added to " + albumName + ". They upload like any import.", std::nullopt, ToastKind::info);
      if (*alive && self) self->handled(items.size(), batchSize);
    }
  } catch (const folder_import::ScanFailure& failure) {
    // Its own words, such as an album that went meanwhile.
    showToast(failure.what(), std::nullopt, ToastKind::error);
  } catch (const std::exception&) {
    kReviewLog.w("adding photos from a link failed", std::current_exception());
    showToast(storage::errorMessage(std::current_exception(), "add them"), std::nullopt, ToastKind::error);
  }
  if (!*alive || !self) co_return;
  // Success, a short count and either failure all end here, or busy_ would block toggle, add and
  // discard for good.
  self->busy_ = false;
  Q_EMIT self->changed();
}

QCoro::Task<> ContribReviewModel::discarding(QPointer<ContribReviewModel> self, std::shared_ptr<bool> alive) {
  auto items = self->chosen();
  const size_t batchSize = self->batch_->items.size();
  if (items.empty()) co_return;
  auto handlers = self->handlers_;
  const bool confirmed = co_await handlers.confirm(
      {items.size() == 1 ? "Discard this one?" : "Discard " + std::to_string(items.size()) + "?",
       "They are deleted from this device and from your bucket, and never join the library.", "Discard",
       true});
  // A refusal ends here with the selection kept and busy_ not set.
  if (!confirmed || !*alive || !self) co_return;
  self->busy_ = true;
  Q_EMIT self->changed();
  try {
    co_await handlers.settle(items);
    // The model can go while settling runs; then only the selection and the signals are skipped.
    if (*alive && self) self->handled(items.size(), batchSize);
  } catch (const std::exception&) {
    kReviewLog.w("discarding photos from a link failed", std::current_exception());
    showToast(storage::errorMessage(std::current_exception(), "discard them"), std::nullopt,
              ToastKind::error);
  }
  if (!*alive || !self) co_return;
  self->busy_ = false;
  Q_EMIT self->changed();
}

}  // namespace ombrel
