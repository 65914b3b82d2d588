/*
 * Keeps the unreviewed files of one link with the user's picks among them, and lets the user keep
 * or remove them through handlers passed in. An empty selection stands for the whole list, both in
 * chosen() and in the labels. keep() and remove() start coroutines that mark the model busy, await
 * a handler, then clear the picks or show an error toast. The list itself changes in
 * setUnreviewed() alone, so handled files stay visible until the owner sends a new list.
 */
#include "features/links/screens/unreviewed_model.h"

#include <QVariantMap>

#include "core/log/log.h"
#include "core/ui/toast_state.h"
#include "core_storage/src/common/store_errors.h"
#include "features/links/state/link_texts.h"

namespace ombrel {

namespace {

const ScopedLog kUnreviewedLog("links.contrib.review");

}  // namespace

UnreviewedModel::UnreviewedModel(links::LinkRecord record, UnreviewedHandlers handlers, QObject* parent)
    : QObject(parent), record_(std::move(record)), handlers_(std::move(handlers)) {}

// A link without an entry gets an empty list, which is how the sheet learns that nothing is left
// to decide.
void UnreviewedModel::setUnreviewed(const UnreviewedFiles& files) {
  auto found = files.find(record_.config.id);
  ids_ = found == files.end() ? std::vector<std::string>{} : found->second;
  // The selection keeps only what is still marked.
  std::set<std::string> still;
  for (const auto& id : ids_)
    if (selected_.contains(id)) still.insert(id);
  selected_ = std::move(still);
  Q_EMIT changed();
}

QString UnreviewedModel::headline() const {
  if (empty()) return QStringLiteral("Nothing here to look at any more.");
  return QString::fromStdString(unreviewedText(static_cast<int64_t>(ids_.size()), record_.config.title));
}

QString UnreviewedModel::explanation() const {
  if (empty()) return {};
  return QStringLiteral(
      "They are in the album and on the link already, marked \"New from a link\". Keep takes the mark off, "
      "Remove takes them out again. Tap to pick some, or decide for all of them.");
}

QVariantList UnreviewedModel::tiles() const {
  QVariantList out;
  for (const auto& id : ids_)
    out.append(QVariantMap{{QStringLiteral("id"), QString::fromStdString(id)},
                           {QStringLiteral("selected"), selected_.contains(id)}});
  return out;
}

// A count of zero gives Keep all, and two picks give Keep 2, which matches what chosen() would
// return.
QString UnreviewedModel::keepLabel() const {
  return QString::fromStdString(choiceLabel("Keep", static_cast<int64_t>(selected_.size())));
}

QString UnreviewedModel::removeLabel() const {
  return QString::fromStdString(choiceLabel("Remove", static_cast<int64_t>(selected_.size())));
}

void UnreviewedModel::toggle(const QString& fileId) {
  if (busy_ || empty()) return;
  const std::string id = fileId.toStdString();
  // erase() returns how many entries it removed. Zero means the file was not picked, so it is
  // added; one means it was, and it is now dropped.
  if (!selected_.erase(id)) selected_.insert(id);
  Q_EMIT changed();
}

// Walks the list and not the set, so the result keeps the list's order. With f3, f2, f1 listed and
// f1 and f3 picked it gives f3, f1; with no picks it gives all three.
std::vector<std::string> UnreviewedModel::chosen() const {
  std::vector<std::string> out;
  for (const auto& id : ids_)
    if (selected_.empty() || selected_.contains(id)) out.push_back(id);
  return out;
}

// The signal also announces other changes: the coroutines clear the selection without a signal of
// their own and rely on the setBusy(false) that follows.
void UnreviewedModel::setBusy(bool busy) {
  busy_ = busy;
  Q_EMIT changed();
}

void UnreviewedModel::keep() {
  if (busy_ || empty()) return;
  // The returned task is not awaited. The coroutine runs on by itself and handles its own
  // exceptions.
  keeping(this, alive_);
}

void UnreviewedModel::remove() {
  if (busy_ || empty()) return;
  removing(this, alive_);
}

// Takes the model as a guarded pointer, since it may be destroyed during the wait. Parameters and
// locals live in the coroutine's frame and survive that; after the wait the model is touched only
// once both alive and self have been checked.
QCoro::Task<> UnreviewedModel::keeping(QPointer<UnreviewedModel> self, std::shared_ptr<bool> alive) {
  auto ids = self->chosen();
  if (ids.empty()) co_return;
  // A copy in the frame, so the handler still exists while it is awaited even if the model has
  // gone.
  auto handlers = self->handlers_;
  self->setBusy(true);
  try {
    co_await handlers.keep(ids);
    // The files drop out as the unreviewed files follow the index; the sheet stays.
    if (*alive && self) self->selected_.clear();
  } catch (const std::exception&) {
    kUnreviewedLog.w("keeping photos from a link failed", std::current_exception());
    // Needs nothing from the model, so the user hears of the failure even after the sheet is gone.
    // The picks are left as they were.
    showToast(storage::errorMessage(std::current_exception(), "keep them"), std::nullopt, ToastKind::error);
  }
  if (*alive && self) self->setBusy(false);
}

QCoro::Task<> UnreviewedModel::removing(QPointer<UnreviewedModel> self, std::shared_ptr<bool> alive) {
  // Fixed before the question is asked, so the files removed are the ones it counted, even if a
  // new list arrives while the user decides.
  auto ids = self->chosen();
  if (ids.empty()) co_return;
  auto handlers = self->handlers_;
  const bool confirmed = co_await handlers.confirm(
      {ids.size() == 1 ? "Remove this one?" : "Remove " + std::to_string(ids.size()) + "?",
       "They leave the album and the library and go to the trash, where they stay for 30 days.", "Remove",
       true});
  // The model may have gone while the question was open, and then nothing is removed even if the
  // answer was yes.
  if (!confirmed || !*alive || !self) co_return;
  self->setBusy(true);
  try {
    co_await handlers.remove(ids);
    if (*alive && self) self->selected_.clear();
  } catch (const std::exception&) {
    kUnreviewedLog.w("removing photos from a link failed", std::current_exception());
    showToast(storage::errorMessage(std::current_exception(), "remove them"), std::nullopt, ToastKind::error);
  }
  if (*alive && self) self->setBusy(false);
}

}  // namespace ombrel
