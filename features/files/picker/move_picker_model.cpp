/*
 * Connects MovePicker to the QML sheet: calls from the sheet go to the picker, and publish then
 * copies its lines into variant maps and emits changed. The top level travels as the key "top" and
 * becomes an empty folder key here. showMovePicker owns the model while the sheet is open and
 * turns the closing value back into a choice.
 */
#include "features/files/picker/move_picker_model.h"

#include <QPointer>
#include <QVariantMap>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/providers/core_providers.h"
#include "core/ui/toast_state.h"
#include "core_storage/src/common/store_errors.h"
#include "features/albums/screens/album_dialogs.h"
#include "features/albums/writer/album_writer_providers.h"

namespace ombrel::files {
namespace {

const ScopedLog& moveLog() {
  static const ScopedLog value("files.move");
  return value;
}

FolderKey keyToFolder(const QString& key) {
  if (key == QStringLiteral("top")) return std::nullopt;
  return key.toStdString();
}

}  // namespace

QVariant choiceValue(const FilesMoveChoice& choice) {
  QVariantMap map;
  // A null folderId means the top level was chosen; no choice at all is an invalid QVariant
  // instead of a map.
  map["folderId"] = choice.folderId ? QVariant(QString::fromStdString(*choice.folderId)) : QVariant();
  return map;
}

MovePickerModel::MovePickerModel(ProviderContainer& container, FilesMoveRequest request,
                                 const FilesIndexWatch& watch, QObject* parent)
    : QObject(parent), container_(container), picker_(std::move(request)) {
  picker_.rebuild(FilesIndex::empty());
  publish();
  // The callback captures `this`, so the subscription is a member and ends with the model. The
  // lines are published before, so the sheet has its top line even without an index.
  if (watch) subscription_ = watch([this](const FilesIndexPtr& index) { setIndex(index); });
}

void MovePickerModel::setIndex(const FilesIndexPtr& index) {
  picker_.rebuild(index);
  publish();
}

void MovePickerModel::publish() {
  QVariantList lines;
  for (const auto& line : picker_.lines()) {
    QVariantMap map;
    map["key"] = line.id ? QString::fromStdString(*line.id) : QStringLiteral("top");
    map["name"] = QString::fromStdString(line.name);
    map["depth"] = line.depth;
    map["indent"] = movePickerIndent(line.depth);
    map["expanded"] = line.expanded;
    map["hasChildren"] = line.hasChildren;
    map["enabled"] = picker_.enabled(line);
    map["here"] = picker_.here(line);
    map["selected"] = picker_.selected(line);
    lines.append(map);
  }
  // Stored before the signal, since bindings read lines() again when it fires.
  lines_ = std::move(lines);
  Q_EMIT changed();
}

QVariant MovePickerModel::tapRow(const QString& key, double nowMs) {
  auto closing = picker_.tapRow(keyToFolder(key), static_cast<int64_t>(nowMs));
  publish();
  return closing ? choiceValue(*closing) : QVariant();
}

void MovePickerModel::toggle(const QString& key) {
  picker_.toggle(keyToFolder(key));
  publish();
}

bool MovePickerModel::keyPressed(int key) {
  MovePickerKey which = key == Qt::Key_Down    ? MovePickerKey::down
                        : key == Qt::Key_Up    ? MovePickerKey::up
                        : key == Qt::Key_Left  ? MovePickerKey::left
                        : key == Qt::Key_Right ? MovePickerKey::right
                                               : MovePickerKey::other;
  bool handled = picker_.key(which);
  if (handled) publish();
  return handled;
}

QVariant MovePickerModel::confirm() const {
  auto choice = picker_.confirm();
  return choice ? choiceValue(*choice) : QVariant();
}

void MovePickerModel::newFolder() {
  // The task is not awaited. It runs on by itself, so makeFolder has to deal with its own errors.
  makeFolder();
}

QCoro::Task<void> MovePickerModel::makeFolder() {
  // The sheet may close during any co_await below, so self is checked before members are used
  // again.
  QPointer<MovePickerModel> self = this;
  // Read before the prompt, so the folder goes where the title says even if the choice changes
  // meanwhile.
  const FolderKey parent = picker_.newFolderParent();
  auto name = co_await askAlbumName(this, picker_.newFolderTitle(), "Create");
  if (!name || !self) co_return;
  try {
    if (auto edits = container_.read(userEditsProvider)) edits->touch();
    // The listener does nothing itself; it keeps a subscription on the writer's provider until
    // this block is left.
    auto hold = std::make_shared<Subscription>(container_.listen(albumWriterProvider, [](const auto&) {}));
    std::shared_ptr<AlbumWriter> writer = co_await container_.future(albumWriterProvider);
    const std::string id = co_await onWorker(
        [writer, name = *name, parent] { return writer->create(name, kFileFolderKind, parent); });
    // The folder exists by now; with the model gone, just the picker's update is skipped.
    if (!self) co_return;
    picker_.folderCreated(parent, id);
    publish();
  } catch (...) {
    // No member is used here, so a failure is still reported after the sheet has closed.
    moveLog().w("creating a folder from the move picker failed", std::current_exception());
    showToast(storage::errorMessage(std::current_exception(), std::string("create the folder")), std::nullopt,
              ToastKind::error);
  }
}

QCoro::Task<std::optional<FilesMoveChoice>> showMovePicker(QObject* context, ProviderContainer& container,
                                                           FilesMoveRequest request, FilesIndexWatch watch) {
  // The coroutine keeps the model alive until the dialog answers; the sheet gets a plain pointer.
  auto model = std::make_unique<MovePickerModel>(container, std::move(request), watch);
  QVariantMap properties;
  properties["model"] = QVariant::fromValue(static_cast<QObject*>(model.get()));
  const QVariant value = co_await showAlbumDialog(
      context, QStringLiteral("qrc:/qt/qml/Ombrel/FilesPicker/qml/MovePickerSheet.qml"), properties);
  if (!value.isValid()) co_return std::nullopt;
  const QVariant folder = value.toMap().value("folderId");
  // The map is there but its id is null: the top level was chosen, unlike the dismissed sheet
  // above.
  if (folder.isNull() || !folder.isValid()) co_return FilesMoveChoice{};
  co_return FilesMoveChoice{folder.toString().toStdString()};
}

}  // namespace ombrel::files
