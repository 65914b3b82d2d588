/*
 * Keeps the ids in the trash, the oldest trashing time and the retention days up to date from two
 * subscriptions, and builds the page's texts from them on demand. Restoring hands a copy of the
 * ids straight to the file actions. Emptying asks first, then reads the index again and deletes
 * what is still trashed. A question goes to the callback given at construction or, without one,
 * out as a numbered signal whose answer comes back through answerConfirmation. Both actions may
 * outlast the page, so they work on copies held in their own frames.
 */
#include "features/trash/screens/trash_screen_model.h"

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/ui/toast_state.h"
#include "core_storage/src/common/store_errors.h"
#include "features/library/actions/db_file_actions.h"
#include "features/timeline/contracts/timeline_providers.h"
#include "features/timeline/screens/grid_view_math.h"
#include "features/timeline/snapshots/timeline_snapshot_provider.h"

namespace ombrel::trash {

namespace {

const ScopedLog kTrashLog("trash");

}  // namespace

// The time is a parameter, so the result depends on the arguments alone. One day left reads "1
// day", three read "3 days".
std::string trashFooterText(std::optional<int64_t> oldestTrashedMs, int days, int64_t nowMs) {
  if (!oldestTrashedMs) return "Items are removed for good after " + std::to_string(days) + " days.";
  const int left = trashDaysLeft(*oldestTrashedMs, days, nowMs);
  if (left == 0) return "The oldest goes today.";
  return "The oldest goes in " + (left == 1 ? std::string("1 day") : std::to_string(left) + " days") + ".";
}

std::string trashEmptyText(int days) {
  return "What you trash stays here for " + std::to_string(days) + " days, then it is removed for good.";
}

// Keeps the order of the ids given; an id the index doesn't know is dropped like a restored one.
std::vector<std::string> stillTrashed(sync::db::LibraryDb& db, const std::vector<std::string>& ids) {
  auto flags = readFileFlags(db, ids);
  std::vector<std::string> out;
  for (const auto& id : ids)
    if (auto found = flags.find(id); found != flags.end() && found->second.trashed) out.push_back(id);
  return out;
}

// The clock and the question callback get their defaults before the subscriptions start, so both
// are in place once values arrive.
TrashScreenModel::TrashScreenModel(ProviderContainer& container, AskConfirmation ask,
                                   std::function<int64_t()> now, QObject* parent)
    : QObject(parent), container_(container), ask_(std::move(ask)), now_(std::move(now)) {
  if (!now_) now_ = [] { return SystemClock::instance().nowMs(); };
  if (!ask_)
    ask_ = [this](std::string title, std::string text, std::string confirm,
                  bool destructive) -> QCoro::Task<bool> {
      const int request = ++lastQuestion_;
      SharedFuture<bool> answer;
      // Stored before the signal goes out, since a directly connected slot may answer during the
      // emit. The stored future and the local one share their state.
      questions_.emplace(request, answer);
      Q_EMIT confirmationRequested(request, QString::fromStdString(title), QString::fromStdString(text),
                                   QString::fromStdString(confirm), destructive);
      co_return co_await answer;
    };
  auto take = [this](const AsyncValue<TimelineSnapshot::Ptr>& value) {
    // A value still loading, failed or null leaves the last known list in place.
    if (!value.value() || !*value.value()) return;
    const auto& snapshot = **value.value();
    ids_ = snapshot.ids();
    // Worked out afresh for each snapshot, or a restored file would go on counting as the oldest.
    // Times 5, 3 and 9 give 3; entries without a time are skipped.
    oldest_.reset();
    for (const auto& entry : snapshot.entries())
      if (entry.trashedMs && (!oldest_ || *entry.trashedMs < *oldest_)) oldest_ = entry.trashedMs;
    Q_EMIT changed();
  };
  const TimelineScope scope(TimelineScopeKind::trash);
  snapshot_ = container_.listen(timelineSnapshotProvider(scope), take, true, [](std::exception_ptr) {});
  try {
    retention_ = container_.listen(
        trashRetentionProvider,
        [this](const AsyncValue<int64_t>& value) {
          if (!value.value()) return;
          days_ = static_cast<int>(*value.value());
          Q_EMIT changed();
        },
        true, [](std::exception_ptr) {});
  } catch (...) {
    // No setting to read: 30 days.
  }
}

TrashScreenModel::~TrashScreenModel() {
  alive_.reset();
  // Questions still open are answered no.
  auto open = std::move(questions_);
  for (auto& [request, answer] : open)
    answer.complete(false);
  snapshot_.close();
  retention_.close();
}

// An unknown or already answered number is ignored, so the first answer counts. The entry is
// erased before completing, as that may run the waiting coroutine.
void TrashScreenModel::answerConfirmation(int request, bool confirmed) {
  auto found = questions_.find(request);
  if (found == questions_.end()) return;
  SharedFuture<bool> answer = found->second;
  questions_.erase(found);
  answer.complete(confirmed);
}

QString TrashScreenModel::footerText() const {
  return QString::fromStdString(trashFooterText(oldest_, days_, now_()));
}

QCoro::Task<> TrashScreenModel::restoreEverything() {
  if (!ids_ || ids_->empty()) co_return;
  // A copy, because a new snapshot can replace ids_ while the restore is awaited.
  auto ids = *ids_;
  try {
    auto actions = container_.read(fileActionsProvider);
    co_await actions->restore(ids);
  } catch (...) {
    auto error = std::current_exception();
    kTrashLog.w("restore all failed", error);
    showToast(storage::errorMessage(error, "restore the trash"), std::nullopt, ToastKind::error);
  }
}

QCoro::Task<> TrashScreenModel::emptyEverything() {
  if (!ids_ || ids_->empty()) co_return;
  // The destructor resets alive_, so an expired pointer tells the resumed coroutine that the
  // members are gone.
  std::weak_ptr<bool> alive = alive_;
  auto ids = *ids_;
  // Kept in the frame to reach the container without going through the model. The container has to
  // outlive this coroutine.
  auto* container = &container_;
  auto question = co_await permanentDeleteQuestionFor(*container, ids);
  if (alive.expired()) co_return;
  // A copy in this frame: the page may go while the question is open.
  auto ask = ask_;
  if (!co_await ask(question.title, question.text, question.confirmLabel, question.destructive)) co_return;
  try {
    // What was restored while the question was open (an undo, another device) stays.
    auto index = container->read(databaseProvider);
    // The worker holds its own reference to the index and its own copy of the ids. The read
    // blocks, so it stays off the calling thread.
    auto still = co_await onWorker([index, ids] { return stillTrashed(*index, ids); });
    if (still.empty()) co_return;
    auto actions = container->read(fileActionsProvider);
    co_await actions->deletePermanently(std::move(still));
  } catch (...) {
    auto error = std::current_exception();
    kTrashLog.w("empty trash failed", error);
    showToast(storage::errorMessage(error, "empty the trash"), std::nullopt, ToastKind::error);
  }
}

}  // namespace ombrel::trash
