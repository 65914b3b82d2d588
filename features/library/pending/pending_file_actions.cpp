/*
 * Wraps another set of file actions and holds back files that are still waiting in the pending
 * index and not yet stored. Most actions first pass their ids through settled(), stop if none
 * remain, and otherwise forward the rest to the inner object. The two that add to an album or
 * collection also tell the user how many were skipped. Since the methods use members after
 * suspending, this object must outlive the tasks it returns.
 */
#include "features/library/pending/pending_file_actions.h"

#include <set>

#include "core/async/worker.h"
#include "features/upload/pending/pending_store.h"

namespace ombrel {

PendingFileActions::PendingFileActions(std::shared_ptr<FileActions> inner,
                                       std::function<PendingIndexPtr()> pending, Existing existing,
                                       std::function<void(const std::string&)> toast)
    : inner_(std::move(inner)),
      pending_(std::move(pending)),
      existing_(std::move(existing)),
      toast_(std::move(toast)) {}

// Keeps an id if it is not in the pending index, or if it is but `existing_` reports it as stored.
// Given a, b and c with b and c pending and c stored, the result is a and c. Order and duplicates
// are kept. The ids come by value because the coroutine still needs them after it suspends.
QCoro::Task<std::vector<std::string>> PendingFileActions::settled(std::vector<std::string> ids) {
  // Without a provider or an index nothing counts as waiting, and the ids pass unchanged.
  auto index = pending_ ? pending_() : nullptr;
  std::vector<std::string> waiting;
  if (index)
    for (const auto& id : ids)
      if (index->contains(id)) waiting.push_back(id);
  // The common case ends here, with no trip to the worker.
  if (waiting.empty()) co_return ids;
  // The closure owns copies of the callback and the ids, so the work on the other thread does not
  // reach into this object or the coroutine's frame.
  auto look = onWorker([existing = existing_, waiting] { return existing(waiting); });
  auto landed = co_await std::move(look);
  std::set<std::string> stored(landed.begin(), landed.end());
  std::set<std::string> queued(waiting.begin(), waiting.end());
  std::vector<std::string> out;
  for (const auto& id : ids)
    if (!queued.count(id) || stored.count(id)) out.push_back(id);
  co_return out;
}

QCoro::Task<std::vector<std::string>> PendingFileActions::settledTelling(std::vector<std::string> ids) {
  // Counted before the ids are moved away. If 5 go in and 3 come out, the toast reports 2; it also
  // appears when none are left, because it comes before the caller's check for an empty list.
  auto count = ids.size();
  auto work = settled(std::move(ids));
  auto out = co_await std::move(work);
  if (out.size() < count && toast_) toast_(toastSkippedWaiting(count - out.size()));
  co_return out;
}

QCoro::Task<> PendingFileActions::setFavorite(std::vector<std::string> given, bool favorite) {
  auto find = settled(std::move(given));
  auto ids = co_await std::move(find);
  if (ids.empty()) co_return;
  auto run = inner_->setFavorite(std::move(ids), favorite);
  co_await std::move(run);
}

// If no id remains, the inner action does not run and `onUndo` is dropped without being called.
QCoro::Task<> PendingFileActions::trash(std::vector<std::string> given, std::function<void()> onUndo) {
  auto find = settled(std::move(given));
  auto ids = co_await std::move(find);
  if (ids.empty()) co_return;
  auto run = inner_->trash(std::move(ids), std::move(onUndo));
  co_await std::move(run);
}

// Passed on unfiltered, as is deletePermanently(): ids in the pending index reach the inner action
// too.
QCoro::Task<> PendingFileActions::restore(std::vector<std::string> ids, std::function<void()> onUndo) {
  auto run = inner_->restore(std::move(ids), std::move(onUndo));
  co_await std::move(run);
}

QCoro::Task<> PendingFileActions::deletePermanently(std::vector<std::string> ids) {
  auto run = inner_->deletePermanently(std::move(ids));
  co_await std::move(run);
}

QCoro::Task<> PendingFileActions::rotate(std::vector<std::string> given, int turns) {
  auto find = settled(std::move(given));
  auto ids = co_await std::move(find);
  if (ids.empty()) co_return;
  auto run = inner_->rotate(std::move(ids), turns);
  co_await std::move(run);
}

QCoro::Task<> PendingFileActions::confirmDates(std::vector<std::string> given) {
  auto find = settled(std::move(given));
  auto ids = co_await std::move(find);
  if (ids.empty()) co_return;
  auto run = inner_->confirmDates(std::move(ids));
  co_await std::move(run);
}

QCoro::Task<> PendingFileActions::setDate(QObject* context, std::vector<std::string> given) {
  auto find = settled(std::move(given));
  auto ids = co_await std::move(find);
  if (ids.empty()) co_return;
  auto run = inner_->setDate(context, std::move(ids));
  co_await std::move(run);
}

// False stands for nothing edited when no file was ready, so callers cannot tell that from a false
// given by the inner action.
QCoro::Task<bool> PendingFileActions::editDetails(QObject* context, std::vector<std::string> given) {
  auto find = settled(std::move(given));
  auto ids = co_await std::move(find);
  if (ids.empty()) co_return false;
  auto run = inner_->editDetails(context, std::move(ids));
  co_return co_await std::move(run);
}

QCoro::Task<> PendingFileActions::setRating(std::vector<std::string> given, std::optional<int> stars) {
  auto find = settled(std::move(given));
  auto ids = co_await std::move(find);
  if (ids.empty()) co_return;
  auto run = inner_->setRating(std::move(ids), stars);
  co_await std::move(run);
}

// Uses the telling variant, so files left out of the album are reported rather than silently
// missing.
QCoro::Task<> PendingFileActions::addToAlbum(QObject* context, std::vector<std::string> given) {
  auto find = settledTelling(std::move(given));
  auto ids = co_await std::move(find);
  if (ids.empty()) co_return;
  auto run = inner_->addToAlbum(context, std::move(ids));
  co_await std::move(run);
}

QCoro::Task<> PendingFileActions::addToCollection(std::vector<std::string> given, std::string collectionId) {
  auto find = settledTelling(std::move(given));
  auto ids = co_await std::move(find);
  if (ids.empty()) co_return;
  auto run = inner_->addToCollection(std::move(ids), std::move(collectionId));
  co_await std::move(run);
}

// Unlike the two adding actions, this filters without a toast: waiting files simply stay where
// they are.
QCoro::Task<> PendingFileActions::moveToAlbum(QObject* context, std::vector<std::string> given,
                                              std::string fromCollectionId) {
  auto find = settled(std::move(given));
  auto ids = co_await std::move(find);
  if (ids.empty()) co_return;
  auto run = inner_->moveToAlbum(context, std::move(ids), std::move(fromCollectionId));
  co_await std::move(run);
}

QCoro::Task<> PendingFileActions::removeFromAlbum(std::vector<std::string> given, std::string collectionId) {
  auto find = settled(std::move(given));
  auto ids = co_await std::move(find);
  if (ids.empty()) co_return;
  auto run = inner_->removeFromAlbum(std::move(ids), std::move(collectionId));
  co_await std::move(run);
}

QCoro::Task<> PendingFileActions::exportFiles(QObject* context, std::vector<std::string> given) {
  auto find = settled(std::move(given));
  auto ids = co_await std::move(find);
  if (ids.empty()) co_return;
  auto run = inner_->exportFiles(context, std::move(ids));
  co_await std::move(run);
}

QCoro::Task<> PendingFileActions::openElsewhere(QObject* context, std::string id) {
  // The id is copied into the list because the original is still needed for the inner call; the
  // filtered list serves just as a yes or no.
  std::vector<std::string> one{id};
  auto find = settled(std::move(one));
  auto ids = co_await std::move(find);
  if (ids.empty()) co_return;
  auto run = inner_->openElsewhere(context, std::move(id));
  co_await std::move(run);
}

QCoro::Task<MetadataWriteResult> PendingFileActions::writeMetadata(std::string id, MetadataChange change) {
  std::vector<std::string> one{id};
  auto find = settled(std::move(one));
  auto ids = co_await std::move(find);
  // A waiting file gives `unavailable` without the inner writer being asked, so the change is
  // dropped and not queued for later.
  if (ids.empty()) co_return MetadataWriteResult::unavailable;
  auto run = inner_->writeMetadata(std::move(id), std::move(change));
  co_return co_await std::move(run);
}

QCoro::Task<bool> PendingFileActions::saveEdit(std::string id, std::optional<media::PhotoEdit> edit,
                                               std::string undoLabel, int quarterTurns,
                                               std::optional<std::string> announce) {
  std::vector<std::string> one{id};
  auto find = settled(std::move(one));
  auto ids = co_await std::move(find);
  // False tells the caller that the edit was not saved. Nothing keeps it for when the file lands,
  // so the caller must hold on to it if it is to be tried again.
  if (ids.empty()) co_return false;
  auto run = inner_->saveEdit(std::move(id), std::move(edit), std::move(undoLabel), quarterTurns,
                              std::move(announce));
  co_return co_await std::move(run);
}

}  // namespace ombrel
