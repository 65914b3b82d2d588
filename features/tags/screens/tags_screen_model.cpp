/*
 * Keeps the tags list for the screen and runs renames and removals as coroutines. A subscription
 * delivers the tag counts, which rebuild() combines with the filter into rows. An edit first
 * collects its file ids on a worker and asks for confirmation, then passes a function to
 * TagEditRun, which reports progress and offers the undo. The flows share the `alive_` flag and
 * test it after waiting, before they touch the model again.
 */
#include "features/tags/screens/tags_screen_model.h"

#include "core/providers/core_providers.h"
#include "core_media/src/metadata_patch.h"
#include "core_storage/src/common/store_errors.h"
#include "features/library/actions/db_file_actions.h"
#include "features/library/actions/library_metadata_writer.h"
#include "features/library/wiring/library_wiring.h"
#include "features/tags/data/tag_files.h"
#include "features/tags/screens/tags_screen_texts.h"

#include <QPointer>
#include <QVariantMap>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/ui/toast_state.h"
#include "core/undo/undo_stack.h"
#include "features/albums/screens/album_dialogs.h"

namespace ombrel {

namespace {

const ScopedLog& tagsLog() {
  static const ScopedLog value("tags");
  return value;
}

const QString kConfirmDialog = QStringLiteral("qrc:/qt/qml/Ombrel/Ui/qml/ConfirmDialog.qml");

// A dialog closed without an answer gives an invalid QVariant, which toBool() turns into false, so
// it counts as a no.
QCoro::Task<bool> askTagQuestion(QObject* context, const TagQuestion& question) {
  QVariantMap properties;
  properties["title"] = QString::fromStdString(question.title);
  properties["text"] = QString::fromStdString(question.text);
  properties["confirmLabel"] = QString::fromStdString(question.confirmLabel);
  const QVariant answer = co_await showAlbumDialog(context, kConfirmDialog, properties);
  co_return answer.toBool();
}

using TagEdit = std::function<QCoro::Task<TagEditOutcome>(std::vector<std::string>, TagActions::Progress)>;

}  // namespace

// One rename or removal behind its progress dialog, then its toast and undo entry.
struct TagEditRun {
  // The ids, the edit and the texts are taken by value, because the coroutine outlasts its
  // caller's locals. The container is a reference that the undo entry keeps as a pointer, so it
  // must outlive both the run and the entry.
  static QCoro::Task<> run(TagsScreenModel* model, std::shared_ptr<bool> alive, QPointer<QObject> context,
                           ProviderContainer& container, std::vector<std::string> ids, TagEdit edit,
                           std::function<std::string(int64_t)> doneText, std::string undoLabel) {
    const int64_t total = int64_t(ids.size());
    // Set before the dialog opens, so the dialog starts with the right total and rename() and
    // remove() already refuse a second run.
    model->setProgress(true, 0, total);
    QVariantMap properties;
    properties["model"] = QVariant::fromValue(static_cast<QObject*>(model));
    // The task is kept and not awaited yet, so that the edit can run while the dialog is up.
    auto progress = showAlbumDialog(
        context.data(), QStringLiteral("qrc:/qt/qml/Ombrel/Tags/qml/TagProgressDialog.qml"), properties);
    std::optional<TagEditOutcome> outcome;
    std::exception_ptr failure;
    try {
      // Progress can arrive after the model is gone, so the callback holds its own copy of the
      // flag.
      outcome = co_await edit(ids, [model, alive, total](int64_t done) {
        if (*alive) model->setProgress(true, done, total);
      });
    } catch (...) {
      // The failure is stored because a catch block cannot contain co_await, and the dialog still
      // has to be awaited before the error toast.
      failure = std::current_exception();
      tagsLog().w("tag edit failed", failure);
    }
    // Cleared before the dialog is awaited. The other way round, `editRunning` would stay true
    // until the dialog had closed.
    if (*alive) model->setProgress(false, 0, 0);
    co_await std::move(progress);
    if (!outcome) {
      showToast(storage::errorMessage(failure, std::string("change the tag")), std::nullopt,
                ToastKind::error);
      co_return;
    }
    const int64_t written = int64_t(outcome->before.size());
    const TagEditToast toast =
        tagEditToast(doneText(written), outcome->tooNew, outcome->unavailable, written);
    // With no file written there is nothing to undo, so the run ends with a plain toast.
    if (written == 0) {
      showToast(toast.text, std::nullopt, toast.error ? ToastKind::error : ToastKind::info);
      co_return;
    }
    // Redo gets only the ids that were written, so files left alone in this run are not picked up
    // later.
    std::vector<std::string> writtenIds;
    for (const auto& [id, previous] : outcome->before)
      writtenIds.push_back(id);
    auto entry = std::make_shared<UndoEntry>();
    entry->label = undoLabel;
    entry->detail = tagItemsText(written);
    ProviderContainer* box = &container;
    auto before = std::make_shared<std::map<std::string, Json>>(outcome->before);
    // Undo puts back each file's whole earlier tag list and ignores what the file holds by then. A
    // file that had "Beach" and "sun" gets exactly these two again.
    entry->undo = [box, before]() -> QCoro::Task<> {
      auto writer = box->read(libraryMetadataWriterProvider);
      co_await onWorker([writer, before] {
        for (const auto& entry : *before) {
          const Json previous = entry.second;
          writer->update(entry.first, [previous](const Json&) -> std::optional<Json> {
            return Json{{"tags", previous}};
          });
        }
      });
    };
    // A redo shows no progress and drops its outcome, so a further undo still restores the lists
    // saved by the first run.
    entry->redo = [edit, writtenIds]() -> QCoro::Task<> { co_await edit(writtenIds, {}); };
    entry->check = [box, writtenIds]() -> QCoro::Task<std::optional<std::string>> {
      auto db = box->read(databaseProvider);
      co_return co_await onWorker([db, writtenIds] { return deletedForGoodNote(*db, writtenIds); });
    };
    offerUndo(toast.text, entry);
  }
};

TagsScreenModel::TagsScreenModel(ProviderContainer& container, std::function<void(const TagCount&)> openTag,
                                 QObject* parent)
    : QObject(parent), container_(container), openTag_(std::move(openTag)) {
  subscription_ = container_.listen(
      libraryTagsProvider,
      [this](const AsyncValue<TagCounts>& value) {
        // The error is tested first, so a value that carries both an error and data counts as
        // failed. `tags_` keeps the last good list, and typing in the filter would show it again.
        if (value.hasError()) {
          phase_ = QStringLiteral("failed");
          Q_EMIT changed();
        } else if (value.hasData()) {
          tags_ = *value.value();
          rebuild();
        }
      },
      true,
      [this](std::exception_ptr) {
        phase_ = QStringLiteral("failed");
        Q_EMIT changed();
      });
}

// Suspended flows hold their own copy of the flag and stop at their next check.
TagsScreenModel::~TagsScreenModel() {
  *alive_ = false;
}

// The phase follows the unfiltered list, so a filter that matches nothing gives "list" with no
// rows, not "empty". `shown_` and `rows_` are built in the same order, which lets the other
// methods use a row number as an index into `shown_`.
void TagsScreenModel::rebuild() {
  const std::vector<TagCount> all = tags_ ? *tags_ : std::vector<TagCount>{};
  phase_ = all.empty() ? QStringLiteral("empty") : QStringLiteral("list");
  shown_ = filterTags(all, filter_.toStdString());
  QVariantList rows;
  for (const auto& tag : shown_) {
    QVariantMap row;
    row["name"] = QString::fromStdString(tag.name);
    row["count"] = QLocale().toString(qlonglong(tag.count));
    rows.append(row);
  }
  rows_ = std::move(rows);
  Q_EMIT changed();
}

void TagsScreenModel::setFilterText(const QString& text) {
  // Without this, a text field bound both ways would set off a rebuild for each `changed` signal.
  if (text == filter_) return;
  filter_ = text;
  rebuild();
}

QString TagsScreenModel::progressText() const {
  return QString::fromStdString(tagProgressText(done_, total_));
}

void TagsScreenModel::setProgress(bool running, int64_t done, int64_t total) {
  running_ = running;
  done_ = done;
  total_ = total;
  Q_EMIT progressChanged();
}

void TagsScreenModel::retry() {
  // The phase is set before the invalidation, so a result that arrives during that call is not
  // overwritten with "loading".
  phase_ = QStringLiteral("loading");
  Q_EMIT changed();
  container_.invalidate(libraryTagsProvider);
}

void TagsScreenModel::open(int row) {
  if (row >= 0 && size_t(row) < shown_.size() && openTag_) openTag_(shown_[size_t(row)]);
}

void TagsScreenModel::rename(int row, QObject* context) {
  if (row < 0 || size_t(row) >= shown_.size() || running_) return;
  // The lambda captures nothing and takes all it needs as parameters. Captures would live in the
  // closure, which is gone once rename() returns, while the coroutine goes on. The tag is a copy
  // because `shown_` may be rebuilt while a dialog is open.
  auto flow = [](TagsScreenModel* self, std::shared_ptr<bool> alive, QPointer<QObject> context, TagCount tag,
                 std::vector<TagCount> all) -> QCoro::Task<> {
    QVariantMap properties;
    properties["initial"] = QString::fromStdString(tag.name);
    const QVariant typed = co_await showAlbumDialog(
        context.data(), QStringLiteral("qrc:/qt/qml/Ombrel/Tags/qml/TagRenameDialog.qml"), properties);
    if (!typed.isValid() || !*alive) co_return;
    // The typed text goes through the tag splitter. If it yields several tags the first one is
    // used, and if it yields none the flow ends.
    const auto parts = media::splitTagList({typed.toString().toStdString()});
    if (parts.empty()) co_return;
    const std::string newText = parts.front();
    if (!tagRenameChanges(tag, newText)) co_return;
    auto db = self->container_.read(databaseProvider);
    // Looked up before the question, which names the number of files. The same ids then go to the
    // run, so the edit covers what the user confirmed.
    const auto ids = co_await onWorker([db, tag] { return tagEditTargets(*db, tag); });
    if (!*alive) co_return;
    if (!co_await askTagQuestion(context.data(), tagRenameQuestion(tag, newText, int64_t(ids.size()), all)))
      co_return;
    if (!*alive) co_return;
    auto actions = self->container_.read(tagActionsProvider);
    // Holds the actions, the tag and the new name by value, since the redo entry calls it again
    // long after this flow has ended.
    TagEdit edit = [actions, tag, newText](std::vector<std::string> files, TagActions::Progress progress) {
      return actions->rename(tag, std::move(files), newText, std::move(progress));
    };
    co_await TagEditRun::run(self, alive, context, self->container_, ids, edit, &tagRenamedText,
                             "Rename tag");
  };
  flow(this, alive_, context, shown_[size_t(row)], tags_ ? *tags_ : std::vector<TagCount>{});
}

// Works as rename() does, without the step that asks for a name.
void TagsScreenModel::remove(int row, QObject* context) {
  if (row < 0 || size_t(row) >= shown_.size() || running_) return;
  auto flow = [](TagsScreenModel* self, std::shared_ptr<bool> alive, QPointer<QObject> context,
                 TagCount tag) -> QCoro::Task<> {
    auto db = self->container_.read(databaseProvider);
    const auto ids = co_await onWorker([db, tag] { return tagEditTargets(*db, tag); });
    if (!*alive) co_return;
    if (!co_await askTagQuestion(context.data(), tagRemoveQuestion(tag, int64_t(ids.size())))) co_return;
    if (!*alive) co_return;
    auto actions = self->container_.read(tagActionsProvider);
    TagEdit edit = [actions, tag](std::vector<std::string> files, TagActions::Progress progress) {
      return actions->remove(tag, std::move(files), std::move(progress));
    };
    co_await TagEditRun::run(self, alive, context, self->container_, ids, edit, &tagRemovedText,
                             "Remove tag");
  };
  flow(this, alive_, context, shown_[size_t(row)]);
}

}  // namespace ombrel
