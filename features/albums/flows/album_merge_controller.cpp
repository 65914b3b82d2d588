/*
 * Runs an album merge away from the UI thread and turns each step of it into a changed signal for
 * the dialog. merge() puts the state into running and passes copies of the ids to runMerge, which
 * awaits the blocking call on a worker and hands the outcome to a callback. Progress is posted
 * back to the controller's own thread and lands in applyProgress. The coroutine can outlive the
 * dialog, so it holds the controller only through a QPointer and checks it before use.
 */
#include "features/albums/flows/album_merge_controller.h"

#include <QMetaObject>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "features/albums/data/collection_title.h"

namespace ombrel {

namespace {

const ScopedLog& mergeLog() {
  static const ScopedLog value("albums");
  return value;
}

QCoro::Task<> runMerge(QPointer<AlbumMergeController> controller, AlbumMergeController::Merge merge,
                       std::vector<std::string> others, std::string survivorId,
                       std::function<void(std::optional<AlbumMergeResult>)> done) {
  std::function<void(int64_t, int64_t)> onProgress = [controller](int64_t doneCount, int64_t total) {
    QPointer<AlbumMergeController> target = controller;
    if (!target) return;
    QMetaObject::invokeMethod(
        target.data(),
        [target, doneCount, total] {
          if (target) target->applyProgress(doneCount, total);
        },
        Qt::QueuedConnection);
  };
  std::optional<AlbumMergeResult> result;
  try {
    result = co_await onWorker(
        [merge, others, survivorId, onProgress] { return merge(others, survivorId, onProgress); });
  } catch (...) {
    // The exception ends here and result stays empty, which the callback in merge() takes as a
    // failed run.
    mergeLog().w("merging albums failed", std::current_exception());
  }
  if (controller) done(result);
}

}  // namespace

AlbumMergeController::AlbumMergeController(AlbumMergeDialogState state, Merge merge, QObject* parent)
    : QObject(parent), state_(std::move(state)), merge_(std::move(merge)) {}

// Follows the order of state_.albums(), as optionCounts and survivorIndex do, so one index means
// the same album in all three. The order is fixed at construction, which is what lets the property
// be CONSTANT.
QStringList AlbumMergeController::optionTitles() const {
  QStringList titles;
  for (const auto& album : state_.albums())
    titles << QString::fromStdString(collectionTitle(album));
  return titles;
}

QStringList AlbumMergeController::optionCounts() const {
  QStringList counts;
  for (const auto& album : state_.albums())
    counts << QString::fromStdString(itemCountText(state_.countOf(album)));
  return counts;
}

void AlbumMergeController::choose(int index) {
  // A negative index must stop here, because the cast to size_t would make it huge; the upper
  // bound is checked by the state.
  if (index < 0 || state_.phase() != MergePhase::choose) return;
  state_.choose(size_t(index));
  Q_EMIT changed();
}

double AlbumMergeController::progress() const {
  // With 3 of 12 done this gives 0.25.
  return state_.total() > 0 ? double(state_.done()) / double(state_.total()) : -1;
}

void AlbumMergeController::merge() {
  if (state_.phase() != MergePhase::choose) return;
  const std::vector<std::string> others = state_.start();
  const std::string survivorId = state_.survivor().id();
  Q_EMIT changed();
  QPointer<AlbumMergeController> self(this);
  runMerge(self, merge_, others, survivorId, [self](std::optional<AlbumMergeResult> result) {
    if (!self) return;
    if (!result) {
      self->state_.fail();
      Q_EMIT self->changed();
      return;
    }
    // A text means every album could be opened, and the phase then stays running, so no second
    // merge can start while the dialog closes. Without a text the state is now partial and the
    // dialog stays open with its message.
    if (auto text = self->state_.finish(*result)) {
      Q_EMIT self->changed();
      Q_EMIT self->finished(QString::fromStdString(*text));
      return;
    }
    Q_EMIT self->changed();
  });
}

void AlbumMergeController::applyProgress(int64_t done, int64_t total) {
  // A report still queued when the run failed or ended in part arrives late and is dropped here.
  if (state_.phase() != MergePhase::running) return;
  state_.progress(done, total);
  Q_EMIT changed();
}

void AlbumMergeController::close() {
  // A failed run closes this way too, since fail() also ends in partial.
  if (state_.phase() == MergePhase::partial) Q_EMIT finished(QString());
}

}  // namespace ombrel
