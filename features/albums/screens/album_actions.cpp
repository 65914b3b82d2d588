/*
 * Carries out what the user asks of albums on a screen: renaming, adding, moving, deleting,
 * merging and sharing as a link. The commands are coroutines that gather what a dialog needs,
 * await the answer and hand the work to a writer or a flow, with database reads done on a worker.
 * The screen may be destroyed while one waits, so a QPointer watches context and is tested before
 * a dialog follows a wait or a change begins. Uploads, trash and links are reached through the
 * shared albumScreenServices(), whose hooks may be empty.
 */
#include "features/albums/screens/album_actions.h"

#include "core/providers/core_providers.h"
#include "core_sync/src/oplog/collection_tree.h"
#include "features/albums/data/album_providers.h"
#include "features/albums/data/collection_title.h"
#include "features/albums/flows/album_deletion_flow.h"
#include "features/albums/flows/album_merge.h"
#include "features/albums/flows/album_merge_controller.h"
#include "features/albums/flows/album_move.h"
#include "features/albums/flows/album_move_flow.h"
#include "features/albums/screens/album_picker.h"
#include "features/albums/writer/album_writer_providers.h"

#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <set>

#include "core/async/worker.h"
#include "core/router/router.h"
#include "core/session/library_wiring.h"
#include "core/shell/app_root.h"
#include "core/ui/toast_state.h"
#include "core_sync/src/db/tables/collections_g.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "features/albums/screens/album_dialogs.h"

namespace ombrel {

namespace {

// Gives an empty list while there is no database. The worker's closure holds its own db pointer,
// so the database stays alive until the read is done.
QCoro::Task<std::vector<sync::db::CollectionRow>> allCollectionRows(ProviderContainer& container) {
  auto db = container.read(databaseProvider);
  if (!db) co_return {};
  co_return co_await onWorker([db] {
    return db->call([&](sync::db::DbContext& context) { return context.selectRows(db->collections()); });
  });
}

QStringList qStrings(const std::vector<std::string>& texts) {
  QStringList list;
  for (const auto& text : texts)
    list << QString::fromStdString(text);
  return list;
}

// The deletion dialog as the kit draws it: a choice between keeping and deleting, or a confirmation.
QCoro::Task<std::optional<AlbumDeletion>> askAlbumDeletion(QObject* context,
                                                           const AlbumDeletionDialog& dialog) {
  if (dialog.choices.empty()) {
    QVariantMap properties;
    properties["title"] = QString::fromStdString(dialog.title);
    properties["text"] = QString::fromStdString(dialog.confirmMessage);
    properties["confirmLabel"] = QStringLiteral("Delete");
    properties["destructive"] = true;
    const QVariant answer = co_await showAlbumDialog(
        context, QStringLiteral("qrc:/qt/qml/Ombrel/Ui/qml/ConfirmDialog.qml"), properties);
    // With nothing to choose between, a yes means that the whole deletion set goes. An answer that
    // does not read as true gives no decision.
    if (answer.toBool()) co_return AlbumDeletion::withContents;
    co_return std::nullopt;
  }
  QVariantList choices;
  for (const auto& choice : dialog.choices) {
    QVariantMap map;
    // These two words come back as the dialog's answer and are compared below, so both places must
    // agree. Another answer, such as an empty one, deletes nothing.
    map["value"] = choice.value == AlbumDeletion::withContents ? QStringLiteral("withContents")
                                                               : QStringLiteral("albumOnly");
    map["label"] = QString::fromStdString(choice.title);
    map["details"] = qStrings(choice.lines);
    map["destructive"] = choice.destructive;
    choices.append(map);
  }
  QVariantMap properties;
  properties["title"] = QString::fromStdString(dialog.title);
  properties["notes"] = qStrings(dialog.notes);
  properties["choices"] = choices;
  const QVariant answer = co_await showAlbumDialog(
      context, QStringLiteral("qrc:/qt/qml/Ombrel/Ui/qml/ChoiceDialog.qml"), properties);
  if (answer.toString() == QStringLiteral("withContents")) co_return AlbumDeletion::withContents;
  if (answer.toString() == QStringLiteral("albumOnly")) co_return AlbumDeletion::albumOnly;
  co_return std::nullopt;
}

}  // namespace

// Built on first use and handed out by mutable reference, so the hooks can be filled in later. The
// initialisers are positional: a field added to the struct shifts which hook an entry belongs to.
AlbumScreenServices& albumScreenServices() {
  // The router is looked up when a push happens and not when the services are built; without a
  // router the push does nothing.
  static AlbumScreenServices services{[](const std::string& location) {
                                        if (auto* router = AppRoot::instance().router())
                                          router->push(location);
                                      },
                                      {},
                                      {},
                                      {},
                                      {},
                                      {},
                                      {},
                                      {}};
  return services;
}

// album is taken by value because the coroutine goes on after the caller's expression has ended.
// container is a reference and has to stay valid until the coroutine is done.
QCoro::Task<> renameAlbum(QObject* context, ProviderContainer& container, sync::db::CollectionRow album) {
  QPointer<QObject> caller = context;
  const std::string stored = album.name().value_or("");
  auto name = co_await askAlbumName(context, "Rename album", "Rename", stored);
  // A cancelled dialog, an unchanged name and a destroyed screen end without a write. An album
  // without a name counts as "", so an empty answer for it writes nothing.
  if (!name || *name == stored || !caller) co_return;
  co_await withAlbumWriter<bool>(container,
                                 [id = album.id(), name = *name](AlbumWriter& writer) -> QCoro::Task<bool> {
                                   // The worker's closure copies this pointer; capturing writer by
                                   // value would copy the AlbumWriter itself.
                                   AlbumWriter* albums = &writer;
                                   co_await onWorker([albums, id, name] { albums->rename(id, name); });
                                   co_return true;
                                 });
}

QCoro::Task<> newAlbumInside(QObject* context, ProviderContainer& container, sync::db::CollectionRow album) {
  QPointer<QObject> caller = context;
  auto name = co_await askAlbumName(context, "New album");
  if (!name || !caller) co_return;
  co_await withAlbumWriter<std::string>(
      container, [parent = album.id(), name = *name](AlbumWriter& writer) -> QCoro::Task<std::string> {
        AlbumWriter* albums = &writer;
        co_return co_await onWorker([albums, parent, name] { return albums->create(name, "album", parent); });
      });
}

QCoro::Task<bool> moveAlbums(QObject* context, ProviderContainer& container,
                             std::vector<sync::db::CollectionRow> albums) {
  if (albums.empty()) co_return false;
  QPointer<QObject> caller = context;
  const auto rows = co_await allCollectionRows(container);
  const sync::CollectionTree tree(rows);
  const AlbumMoveChoices choices = albumMoveChoices(tree, albums);
  const std::set<std::string> exclude(choices.excludedIds.begin(), choices.excludedIds.end());
  if (!caller) co_return false;
  auto parent = co_await pickAlbumParent(context, container, exclude, choices.offerTopLevel, choices.title);
  // There are two levels of absence: no parent means the picker was cancelled, while a parent with
  // an empty parentId means the top level.
  if (!parent || !caller) co_return false;
  co_return co_await moveAlbumsInto(container, std::move(albums), parent->parentId);
}

QCoro::Task<bool> deleteAlbums(QObject* context, ProviderContainer& container,
                               std::vector<sync::db::CollectionRow> albums) {
  if (albums.empty()) co_return false;
  QPointer<QObject> caller = context;
  auto db = container.read(databaseProvider);
  if (!db) co_return false;
  const auto rows = co_await allCollectionRows(container);
  const sync::CollectionTree tree(rows);
  AlbumDeletionRun run;
  for (const auto& album : albums)
    run.chosenIds.push_back(album.id());
  // chosenIds holds the albums picked, the deletion set also those inside them. Contents and
  // uploads are counted over the whole set, since the dialog has to tell what deleting with
  // contents would take.
  run.deletionSet = albumDeletionSet(&tree, albums);
  run.contents = co_await onWorker([db, ids = run.deletionSet] { return albumContents(*db, ids); });
  // If the watched albums are not loaded, this set stays empty and the dialog is told of none.
  std::set<std::string> watched;
  if (const auto value = container.read(watchedAlbumIdsProvider); value.hasData() && *value.value())
    watched = **value.value();
  const QueuedUploads queued =
      co_await onWorker([db, ids = run.deletionSet] { return queuedUploadTotals(*db, ids); });
  const auto& services = albumScreenServices();
  // Stays unset when the hook is missing or when no photo would be left without an album, so unset
  // does not mean a count of zero.
  std::optional<OnlyInLibrary> onlyInLibrary;
  if (services.onlyInLibrary && !run.contents.leftInNoAlbum.empty())
    onlyInLibrary = co_await services.onlyInLibrary(run.contents.leftInNoAlbum);
  if (!caller) co_return false;

  AlbumDeletionInput input;
  for (const auto& album : albums)
    input.titles.push_back(collectionTitle(album));
  input.contents = run.contents;
  // Albums that would go without being picked: one chosen album with two inside it gives 3 - 1 =
  // 2. The casts come first so that the subtraction is signed.
  input.inside = int64_t(run.deletionSet.size()) - int64_t(albums.size());
  input.onlyInLibrary = onlyInLibrary;
  input.queued = queued;
  for (const auto& id : run.deletionSet)
    input.watched += watched.count(id) ? 1 : 0;
  auto choice = co_await askAlbumDeletion(context, albumDeletionDialog(input));
  if (!choice || !caller) co_return false;
  run.cancelUploads = services.cancelUploads;
  run.trashPhotos = services.trashPhotos;
  co_return co_await runAlbumDeletion(container, std::move(run), *choice);
}

QCoro::Task<bool> showMergeDialog(QObject* context, ProviderContainer& container,
                                  std::vector<sync::db::CollectionRow> albums) {
  if (albums.size() < 2) co_return false;
  QPointer<QObject> caller = context;
  // Keeps a listener on the provider until this coroutine ends, which covers both the loading of
  // the writer and the time the dialog is open.
  auto hold = std::make_shared<Subscription>(container.listen(albumWriterProvider, [](const auto&) {}));
  std::shared_ptr<AlbumWriter> writer;
  std::shared_ptr<const crypto::LibraryKeys> keys;
  try {
    auto writing = container.future(albumWriterProvider);
    writer = co_await writing;
    keys = container.read(libraryKeysProvider);
    // Thrown so that missing keys are reported by the same handler as a writer that fails to load.
    if (!keys) throw std::runtime_error("library is locked");
  } catch (...) {
    reportAlbumActionFailure(std::current_exception());
    co_return false;
  }
  std::map<std::string, int64_t> counts;
  if (const auto summaries = container.read(collectionSummariesProvider);
      summaries.hasData() && *summaries.value())
    for (const auto& [id, summary] : **summaries.value())
      counts[id] = summary.count;
  std::map<std::string, std::string> deviceNames;
  if (const auto devices = container.read(devicesByIdProvider); devices.hasData() && *devices.value())
    for (const auto& album : albums)
      if (album.sourceDeviceId())
        if (const auto* device = (*devices.value())->find(*album.sourceDeviceId()))
          deviceNames[album.id()] = device->name();
  // The controller runs this away from the UI thread, so it captures shared pointers and no
  // references to locals. Writer and keys stay alive for as long as the closure does.
  AlbumMergeController::Merge merge = [writer, keys](
                                          const std::vector<std::string>& others, const std::string& survivor,
                                          const std::function<void(int64_t, int64_t)>& onProgress) {
    const sync::SodiumSyncCrypto crypto(*keys);
    return mergeAlbums(writer->db(), crypto, writer->opWriter(), others, survivor, onProgress);
  };
  // albums and deviceNames are moved from here, so the loop that reads albums has to come before.
  auto controller = std::make_unique<AlbumMergeController>(
      AlbumMergeDialogState(std::move(albums), counts, std::move(deviceNames)), std::move(merge));
  if (!caller) co_return false;
  QVariantMap properties;
  // The dialog gets a bare pointer. The controller is owned by this coroutine and lives until the
  // await below is over and its phase has been read.
  properties["controller"] = QVariant::fromValue(static_cast<QObject*>(controller.get()));
  const QVariant value =
      co_await showAlbumDialog(context, QStringLiteral("AlbumMergeDialog.qml"), properties);
  const QString text = value.isValid() ? value.toString() : QString();
  if (!text.isEmpty()) showToast(text.toStdString(), std::nullopt, ToastKind::info);
  // A merge that ended in part closes with an empty text and so shows no toast, yet photos may
  // have moved, so it counts as done.
  co_return !text.isEmpty() || controller->phase() == int(MergePhase::partial);
}

std::string linksNeedBucketText(const std::optional<std::string>& homeName) {
  return "A link is a page anyone can open without signing in, and only an S3 bucket with public pages can "
         "serve "
         "one. This library's home is " +
         homeName.value_or("the home") +
         ". Add an S3 bucket in Storage that holds everything, and links are made there.";
}

QCoro::Task<> shareSelectionAsLink(QObject* context, ProviderContainer&, ShareTarget target) {
  QPointer<QObject> caller = context;
  const auto& services = albumScreenServices();
  // Stays empty without a link service and also when the service has no host. Past the check
  // below, services.links is therefore known to be set.
  std::optional<std::string> host;
  if (services.links) host = co_await services.links->linkHost();
  if (!caller) co_return;
  if (!host) {
    QVariantMap properties;
    properties["title"] = QString::fromLatin1(kLinksNeedBucketTitle);
    properties["text"] = QString::fromStdString(
        linksNeedBucketText(services.homeStoreName ? services.homeStoreName() : std::nullopt));
    properties["confirmLabel"] = QStringLiteral("Open Storage");
    properties["cancelLabel"] = QStringLiteral("Close");
    const QVariant answer = co_await showAlbumDialog(
        context, QStringLiteral("qrc:/qt/qml/Ombrel/Ui/qml/ConfirmDialog.qml"), properties);
    if (answer.toBool() && caller && albumScreenServices().push)
      albumScreenServices().push("/settings/storage");
    co_return;
  }
  co_await services.links->showShareLinkDialog(context, std::move(target));
}

}  // namespace ombrel
