/*
 * Drives the restore page from the controller's optional view: while there is one, its job becomes
 * texts and a failure list, and without one the form's choices feed a plan and its summary. Each
 * changed choice starts a new plan, and start hands the plan behind the shown summary to the
 * controller, whose next view turns the page to the job. The steps are coroutines that share
 * form_, a token they hold weakly. resetForm and the destructor drop that token, so a step that
 * wakes later can tell that its form is gone.
 */
#include "features/restore/screens/restore_screen_model.h"

#include <QVariantMap>
#include <filesystem>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/ui/toast_state.h"
#include "core_base/src/base64.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "features/folder_import/scan/folder_access.h"
#include "features/restore/screens/restore_texts.h"
#include "features/viewer/info/info_rows.h"

namespace ombrel::restore {

namespace db = sync::db;

namespace {

const ScopedLog kRestoreScreenLog("restore");
constexpr size_t kListedFailures = 200;

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

RestoreScreenModel::RestoreScreenModel(ProviderContainer& container, RestoreFormSeams seams, QObject* parent)
    : QObject(parent), container_(container), seams_(std::move(seams)) {
  watching_ = container_.listen(
      restoreControllerProvider, [this](const RestoreViewState& view) { follow(view); }, true);
}

// Reopening the page while a job is kept leaves the form alone; otherwise earlier choices are
// dropped and planning starts again.
void RestoreScreenModel::prepare(const QVariant&) {
  if (!view_) resetForm();
}

// Dropping the token first makes the weak copies held by suspended steps expire, then the
// subscription ends so follow is not called on a dying object.
RestoreScreenModel::~RestoreScreenModel() {
  form_.reset();
  watching_.close();
}

void RestoreScreenModel::follow(const RestoreViewState& view) {
  // Read before view_ is replaced, because only the change from a job to no job resets the form. A
  // view that was empty and stays empty keeps the user's choices.
  const bool had = view_.has_value();
  view_ = view;
  if (view_) {
    job_ = restoreJobTexts(*view_);
    if (!view_->running() && view_->counts.failed > 0) {
      std::pair<int64_t, int64_t> key{view_->job.id(), view_->counts.failed};
      // The key is job id and failure count, so repeated views of the same result read the
      // database once. Job 7 with 3 failures loads under (7, 3); a later view with 4 failures
      // loads again. While a job runs with failures left, neither branch applies and the old list
      // stays.
      if (failuresKey_ != key) {
        failuresKey_ = key;
        (void)loadFailures(key.first, key.second);
      }
    } else if (view_->counts.failed == 0) {
      failures_.clear();
      moreFailures_.clear();
      failuresKey_.reset();
    }
  } else {
    job_ = {};
    failures_.clear();
    moreFailures_.clear();
    failuresKey_.reset();
    // Done: a fresh form with its defaults plans again.
    if (had) resetForm();
  }
  Q_EMIT jobChanged();
}

// Replacing the token cuts off every step begun for the previous form, including an open dialog or
// a running plan. It must come before plan(), which takes its weak copy from the new token.
void RestoreScreenModel::resetForm() {
  form_ = std::make_shared<bool>(true);
  options_ = {};
  albumName_.reset();
  folder_.reset();
  bookmark_.reset();
  summary_.reset();
  planning_ = false;
  starting_ = false;
  Q_EMIT formChanged();
  (void)plan();
}

QCoro::Task<> RestoreScreenModel::loadFailures(int64_t jobId, int64_t failed) {
  std::weak_ptr<bool> form = form_;
  try {
    auto index = container_.read(databaseProvider);
    auto rows = co_await onWorker([index, jobId] { return db::failedRestoreItems(*index, jobId); });
    // The read ran on a worker, so the view may have moved on to another job or to none; its rows
    // must not be shown under that one.
    if (form.expired() || !view_ || view_->job.id() != jobId) co_return;
    failures_.clear();
    for (const auto& row : rows) {
      const auto& path = row.relPath();
      // Only the last path segment is shown: "Trips/Rome/a.jpg" gives "a.jpg", and a path without
      // a slash is used whole.
      auto slash = path.rfind('/');
      QVariantMap entry;
      entry[QStringLiteral("name")] = qs(slash == std::string::npos ? path : path.substr(slash + 1));
      entry[QStringLiteral("reason")] = qs(restoreFailureText(row.reason()));
      failures_.push_back(entry);
    }
    // The remainder comes from the job's count, not from the rows: 230 failures with 200 rows read
    // give "and 30 more", while 3 of 3 give an empty text.
    const int64_t listed = static_cast<int64_t>(std::min(rows.size(), kListedFailures));
    moreFailures_ = failed > listed ? "and " + std::to_string(failed - listed) + " more" : "";
    Q_EMIT jobChanged();
  } catch (...) {
    kRestoreScreenLog.w("restore failures not read", std::current_exception());
  }
}

// A chosen album whose name could not be read shows as "Album", so it still differs from no choice
// at all.
QString RestoreScreenModel::albumTitle() const {
  return albumName_ ? qs(*albumName_)
                    : (options_.albumId ? QStringLiteral("Album") : QStringLiteral("Choose an album"));
}

QString RestoreScreenModel::folderTitle() const {
  return folder_ ? qs(*folder_) : QStringLiteral("Choose a folder");
}

QVariantList RestoreScreenModel::summaryLines() const {
  QVariantList out;
  if (!summary_) return out;
  for (const auto& line : restoreSummaryLines(*summary_, folder_.has_value())) {
    QVariantMap entry;
    entry[QStringLiteral("text")] = qs(line.text);
    entry[QStringLiteral("title")] = line.title;
    entry[QStringLiteral("error")] = line.error;
    out.push_back(entry);
  }
  return out;
}

// A plan under way or a start under way blocks both buttons, since the summary kept from before
// may not match the current choices.
bool RestoreScreenModel::testEnabled() const {
  return summary_ && !summary_->plan.items.empty() && !planning_ && !starting_;
}

bool RestoreScreenModel::restoreEnabled() const {
  // testEnabled comes first because it proves summary_ is set before it is dereferenced.
  return testEnabled() && folder_ && restoreFits(*summary_);
}

QStringList RestoreScreenModel::jobNotes() const {
  QStringList out;
  for (const auto& note : job_.notes)
    out.push_back(qs(note));
  return out;
}

QStringList RestoreScreenModel::jobButtons() const {
  QStringList out;
  for (const auto& button : job_.buttons)
    out.push_back(qs(button));
  return out;
}

void RestoreScreenModel::showSummary(RestoreSummary summary) {
  summary_ = std::move(summary);
  ++summaryRevision_;
  planning_ = false;
  Q_EMIT formChanged();
}

QCoro::Task<> RestoreScreenModel::plan() {
  // Plans may overlap, and only the newest may publish. If run 1 is still counting when a switch
  // starts run 2, run 1 finds planRun_ at 2 and leaves without touching the summary or planning_.
  const int run = ++planRun_;
  planning_ = true;
  Q_EMIT formChanged();
  std::weak_ptr<bool> form = form_;
  try {
    auto index = container_.read(databaseProvider);
    // Options and folder are copied into the coroutine, so one run uses the same choices
    // throughout even if the form changes while it waits.
    auto options = options_;
    auto folder = folder_;
    auto planned = co_await loadRestorePlanAsync(index, options);
    std::pair<int64_t, int64_t> there{0, 0};
    std::optional<int64_t> free;
    if (folder) {
      there = co_await countAlreadyThere(*folder, planned.items);
      if (seams_.freeBytes) {
        auto ask = seams_.freeBytes;
        // A failed query becomes an unknown amount instead of failing the plan; restoreFits lets
        // an unknown amount pass.
        free = co_await onWorker([ask, folder]() -> std::optional<int64_t> {
          try {
            return ask(*folder);
          } catch (...) {
            return std::nullopt;
          }
        });
      }
    }
    if (form.expired() || run != planRun_) co_return;
    showSummary(RestoreSummary{std::move(planned), there.first, there.second, free});
  } catch (...) {
    auto error = std::current_exception();
    kRestoreScreenLog.w("restore plan failed", error);
    // A superseded run is logged but shows no toast and leaves planning_ to the newer run.
    if (form.expired() || run != planRun_) co_return;
    planning_ = false;
    Q_EMIT formChanged();
    showToast(storage::errorMessage(error, "read the library"), std::nullopt, ToastKind::error);
  }
}

void RestoreScreenModel::setScope(int scope) {
  // The number comes from the page, so it is checked before the cast to the enum; anything outside
  // 0 to 2 is ignored.
  if (scope < 0 || scope > 2) return;
  options_.scope = static_cast<sync::RestoreScope>(scope);
  Q_EMIT formChanged();
  (void)plan();
  // The album scope needs an album, so the picker opens by itself the first time. Once one is
  // chosen, switching back to this scope keeps it.
  if (options_.scope == sync::RestoreScope::album && !options_.albumId) (void)pickAlbum();
}

void RestoreScreenModel::chooseAlbum() {
  (void)pickAlbum();
}

QCoro::Task<> RestoreScreenModel::pickAlbum() {
  if (!seams_.pickAlbum) co_return;
  std::weak_ptr<bool> form = form_;
  auto id = co_await seams_.pickAlbum("Restore which album");
  if (!id || form.expired()) co_return;
  // The name serves only as a label. When the lookup throws or finds no row, the album is still
  // chosen by its id.
  std::optional<std::string> name;
  try {
    auto index = container_.read(databaseProvider);
    auto row = co_await onWorker([index, id] { return db::collectionById(*index, *id); });
    if (row) name = viewer::collectionTitle(row->kind(), row->name().value_or(""));
  } catch (...) {
  }
  if (form.expired()) co_return;
  options_.albumId = id;
  albumName_ = name;
  Q_EMIT formChanged();
  co_await plan();
}

void RestoreScreenModel::setIncludeTrash(bool on) {
  options_.includeTrash = on;
  Q_EMIT formChanged();
  (void)plan();
}

void RestoreScreenModel::setIncludeHidden(bool on) {
  (void)switchHidden(on);
}

// Switching off needs no proof and plans at once. Switching on tries the open gate, then the
// device owner's check, then the passphrase, and sets the option only after the gate reports
// itself open.
QCoro::Task<> RestoreScreenModel::switchHidden(bool on) {
  std::weak_ptr<bool> form = form_;
  if (!on) {
    options_.includeHidden = false;
    Q_EMIT formChanged();
    co_await plan();
    co_return;
  }
  // Every way out below leaves the switch off and plans nothing.
  Q_EMIT formChanged();
  // The local copy keeps the gate alive across the waits below, even if the model and its seams go
  // away meanwhile.
  auto gate = seams_.gate;
  if (!gate) co_return;
  if (!gate->isOpen()) {
    bool opened = co_await gate->deviceOwnerCheck("Show hidden items");
    if (form.expired()) co_return;
    if (!opened) {
      if (!seams_.askPassphrase) co_return;
      auto passphrase =
          co_await seams_.askPassphrase("Include hidden items", "Confirm the library passphrase.", "Include");
      if (!passphrase || form.expired()) co_return;
      try {
        co_await gate->checkPassphrase(*passphrase);
      } catch (...) {
        auto error = std::current_exception();
        kRestoreScreenLog.w("passphrase check failed", error);
        showToast(storage::errorMessage(error, "check the passphrase"), std::nullopt, ToastKind::error);
        co_return;
      }
    }
    // The gate itself is asked again, because it opens only for a while and a check that passed
    // does not prove it is still open.
    if (!gate->isOpen() || form.expired()) co_return;
  }
  options_.includeHidden = true;
  Q_EMIT formChanged();
  co_await plan();
}

void RestoreScreenModel::chooseFolder() {
  (void)pickFolder();
}

// The folder and its bookmark are set together, after both are known. A cancelled dialog or a
// failed bookmark leaves the earlier pair in place.
QCoro::Task<> RestoreScreenModel::pickFolder() {
  if (!seams_.pickFolder) co_return;
  std::weak_ptr<bool> form = form_;
  std::string bookmark;
  std::optional<std::string> path;
  try {
    path = co_await seams_.pickFolder("Restore to folder");
    if (!path || form.expired()) co_return;
    auto chosen = *path;
    bookmark =
        base64Encode(co_await onWorker([chosen] { return folder_import::mintFolderBookmark(chosen); }));
  } catch (...) {
    auto error = std::current_exception();
    kRestoreScreenLog.w("no bookmark for the restore folder: " + LogError::of(error).typeName);
    showToast("The desktop gave no lasting access to that folder.", std::nullopt, ToastKind::error);
    co_return;
  }
  if (form.expired()) co_return;
  folder_ = path;
  bookmark_ = bookmark;
  Q_EMIT formChanged();
  co_await plan();
}

QCoro::Task<> RestoreScreenModel::start(bool test) {
  if (!summary_ || starting_) co_return;
  // Blocks a second start while this one waits. It stays set after success, when the job view
  // takes over, and resetForm clears it for the next form; a failure clears it below.
  starting_ = true;
  Q_EMIT formChanged();
  std::weak_ptr<bool> form = form_;
  try {
    RestoreStartArgs args;
    switch (options_.scope) {
      case sync::RestoreScope::library:
        args.label = "Whole library";
        break;
      case sync::RestoreScope::album:
        args.label = albumName_.value_or("Album");
        break;
      case sync::RestoreScope::files:
        args.label = "Files";
        break;
    }
    // The job gets the plan that was summarised, not a fresh one, so it works on the items the
    // user saw counted.
    args.plan = summary_->plan;
    // A test leaves target, bookmark and sidecars at their defaults; having no target is what
    // makes it a test restore.
    if (!test) {
      args.target = folder_;
      args.bookmark = bookmark_;
      args.sidecars = seams_.sidecars ? co_await seams_.sidecars() : false;
    }
    co_await container_.notifier(restoreControllerProvider).start(std::move(args));
  } catch (...) {
    auto error = std::current_exception();
    kRestoreScreenLog.w("restore did not start", error);
    // The flag belongs to the form that set it, so it is released only if that form still exists.
    // The toast appears either way.
    if (!form.expired()) {
      starting_ = false;
      Q_EMIT formChanged();
    }
    showToast(storage::errorMessage(error, "start the restore"), std::nullopt, ToastKind::error);
  }
}

void RestoreScreenModel::cancel() {
  container_.notifier(restoreControllerProvider).cancel();
}

void RestoreScreenModel::resume() {
  (void)container_.notifier(restoreControllerProvider).resume();
}

// The form is not reset here: follow does that once the controller's view turns empty.
void RestoreScreenModel::done() {
  (void)container_.notifier(restoreControllerProvider).clear();
}

void RestoreScreenModel::showInFiles() {
  if (view_ && view_->job.targetPath() && seams_.reveal) seams_.reveal(*view_->job.targetPath());
}

}  // namespace ombrel::restore
