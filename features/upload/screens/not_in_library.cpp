/*
 * Turns the rows waiting for a decision into the words, tiles and buttons of the review screen.
 * Reads and actions go out through UploadReviewActions and come back in callbacks that update the
 * rows, the selection or the busy flag; refresh() then rebuilds text and tiles from those and
 * signals the change. After an upload or a leave-out the rows are read again rather than removed
 * here. The callbacks hold a weak pointer to alive_, since an answer can arrive after the model is
 * gone.
 */
#include "features/upload/screens/not_in_library.h"

#include <QDateTime>
#include <QLocale>

#include "core/log/log.h"
#include "core_sync/src/db/db_errors.h"
#include "features/upload/screens/upload_status_bar.h"

namespace ombrel {
namespace {

const ScopedLog kReviewLog("upload.review");

}  // namespace

NotInLibraryText notInLibraryText(size_t rows, size_t selected, int64_t checking) {
  NotInLibraryText t;
  t.explanation =
      "This device is new to the library, so it asks before it adds photos the library has never had. "
      "Nothing "
      "of them goes up until you say so.";
  if (checking > 0)
    t.explanation += " Still checking " + uploadCount(checking) +
                     " against the library; those it has already are skipped.";
  // Stays empty without rows; otherwise 0 selected of 0 rows would read "Select none".
  if (rows > 0) t.selectAction = selected == rows ? "Select none" : "Select all";
  if (checking > 0) {
    t.emptyTitle = "Checking against the library";
    t.emptyText = "Photos the library does not have show up here.";
  } else {
    t.emptyTitle = "Nothing waits for a look";
    t.emptyText = "Everything this device found is in the library or was left out.";
  }
  // No selection stands for all rows, as in upload() and leaveOut(), so 0 selected gives "Leave
  // out all" and 3 gives "Leave out 3".
  t.leaveOutLabel = selected == 0 ? "Leave out all" : "Leave out " + uploadCount(int64_t(selected));
  t.uploadLabel = selected == 0 ? "Upload all" : "Upload selected";
  return t;
}

std::string uploadToast(int64_t count, bool paused) {
  std::string text = count == 1 ? "1 photo goes up" : uploadCount(count) + " photos go up";
  if (paused) text += " once you resume uploads in Activity";
  return text;
}

std::string leftOutToast(int64_t count) {
  return count == 1 ? "1 photo left out" : uploadCount(count) + " photos left out";
}

std::pair<std::string, std::string> leaveOutQuestion(size_t rows) {
  return {
      rows == 1 ? "Leave out this photo?" : "Leave out all " + uploadCount(int64_t(rows)) + "?",
      "They stay on this device and out of the library, and later scans pass over them. Nothing is deleted."};
}

std::string reviewTileDate(const UploadReviewRow& r) {
  // A row without a capture time falls back to the time it was queued, so each tile has a date.
  const int64_t ms = r.row.captureMs().value_or(r.row.createdMs());
  return QLocale(QLocale::English)
      .toString(QDateTime::fromMSecsSinceEpoch(ms).date(), QStringLiteral("MMM d, yyyy"))
      .toStdString();
}

NotInLibraryModel::NotInLibraryModel(UploadReviewActions& actions, QObject* parent)
    : QObject(parent), actions_(actions), tiles_({"id", "label", "selected", "video"}) {
  refresh();
}

NotInLibraryModel::~NotInLibraryModel() {
  *alive_ = false;
}

void NotInLibraryModel::start() {
  load(true);
}

void NotInLibraryModel::setCounts(ReviewCounts counts) {
  const bool waitingChanged = counts.waiting != counts_.waiting;
  counts_ = counts;
  refresh();
  // Before the first load only the counts are kept, since the load begun by start() reads the rows
  // anyway. Later a change in `checking` alone rewrites the text without a read.
  if (waitingChanged && loaded_) load(false);
}

void NotInLibraryModel::load(bool settle) {
  if (!settle) {
    readRows();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  // The rows are read only after settling has answered, so the ones it released are not offered
  // for a decision.
  actions_.settle(
      [this, alive](int64_t) {
        if (!alive.expired()) readRows();
      },
      [this, alive](std::exception_ptr error) {
        if (sync::db::isIndexClosed(error)) return;
        kReviewLog.w("settling the review failed", error);
        // Any failure other than a closed index still leads to a read, so the person can decide on
        // the rows as they stand.
        if (!alive.expired()) readRows();
      });
}

void NotInLibraryModel::readRows() {
  std::weak_ptr<bool> alive = alive_;
  actions_.rows(
      [this, alive](std::vector<UploadReviewRow> rows) {
        if (alive.expired()) return;
        rows_ = std::move(rows);
        // Keeps the selection a subset of the rows. toggleAll() and the "Select none" label
        // compare only the sizes, so an id whose row has gone would make them wrong.
        std::set<int64_t> kept;
        for (const auto& r : rows_)
          if (selection_.contains(r.row.id())) kept.insert(r.row.id());
        selection_ = std::move(kept);
        loaded_ = true;
        refresh();
      },
      [](std::exception_ptr error) {
        if (!sync::db::isIndexClosed(error)) kReviewLog.w("reading the photos under review failed", error);
      });
}

void NotInLibraryModel::toggle(qint64 id) {
  // erase() gives 0 when the id was not selected; it is then added only if it belongs to a row, so
  // an unknown id changes nothing.
  if (!selection_.erase(id)) {
    for (const auto& r : rows_)
      if (r.row.id() == id) selection_.insert(id);
  }
  refresh();
}

void NotInLibraryModel::toggleAll() {
  // A partial selection is filled up first; only a complete one is cleared.
  if (!rows_.empty() && selection_.size() == rows_.size()) {
    selection_.clear();
  } else {
    for (const auto& r : rows_)
      selection_.insert(r.row.id());
  }
  refresh();
}

void NotInLibraryModel::upload() {
  if (busy_ || rows_.empty()) return;
  std::vector<int64_t> ids;
  for (const auto& r : rows_)
    if (selection_.empty() || selection_.contains(r.row.id())) ids.push_back(r.row.id());
  // Set before the call because the answer may come during it; set afterwards, it would undo
  // finishAction() and block the buttons.
  busy_ = true;
  refresh();
  std::weak_ptr<bool> alive = alive_;
  actions_.approve(
      std::move(ids),
      [this, alive](ApproveResult result) {
        if (alive.expired()) return;
        Q_EMIT toast(q(uploadToast(result.count, result.paused)));
        finishAction();
      },
      [this, alive](std::exception_ptr error) {
        kReviewLog.w("uploading reviewed photos failed", error);
        if (!alive.expired()) finishAction();
      });
}

void NotInLibraryModel::leaveOut() {
  if (busy_ || rows_.empty()) return;
  if (selection_.empty()) {
    const auto [title, text] = leaveOutQuestion(rows_.size());
    Q_EMIT askLeaveOut(q(title), q(text));
    return;
  }
  std::vector<UploadReviewRow> chosen;
  for (const auto& r : rows_)
    if (selection_.contains(r.row.id())) chosen.push_back(r);
  leaveOutRows(std::move(chosen));
}

void NotInLibraryModel::confirmLeaveOut() {
  if (busy_ || rows_.empty()) return;
  // Takes the rows as they are at the confirmation, which may differ from those counted in the
  // question.
  leaveOutRows(rows_);
}

void NotInLibraryModel::leaveOutRows(std::vector<UploadReviewRow> rows) {
  busy_ = true;
  refresh();
  std::weak_ptr<bool> alive = alive_;
  actions_.leaveOut(
      std::move(rows),
      [this, alive](int64_t count) {
        if (alive.expired()) return;
        Q_EMIT toast(q(leftOutToast(count)));
        finishAction();
      },
      [this, alive](std::exception_ptr error) {
        kReviewLog.w("leaving photos out failed", error);
        if (!alive.expired()) finishAction();
      });
}

void NotInLibraryModel::finishAction() {
  busy_ = false;
  refresh();
  load(false);
}

void NotInLibraryModel::refresh() {
  text_ = notInLibraryText(rows_.size(), selection_.size(), counts_.checking);
  QList<QVariantMap> tiles;
  for (const auto& r : rows_)
    tiles.push_back({{"id", qint64(r.row.id())},
                     {"label", q(reviewTileDate(r))},
                     {"selected", selection_.contains(r.row.id())},
                     {"video", r.row.mediaKind() == std::optional<std::string>("video")}});
  tiles_.setRows(tiles);
  Q_EMIT changed();
}

}  // namespace ombrel
