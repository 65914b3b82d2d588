/*
 * Assembles a full set of file actions for tests: a keyed index, an op writer, a metadata writer
 * and a purge over one object store, with dialogs and notices replaced by scripted ones. One
 * LibraryParts value ties them together, so the seeding helpers and the actions write through the
 * same op writer. A test adds an album, then files in it, runs an action, and reads the outcome
 * back from the index, the outbox or the store. The album has to come first because each file's
 * key is wrapped with its album's key.
 */
#include "features/library/actions/tests/actions_rig.h"

#include <qcoro/qcorotask.h>

#include "core/async/worker.h"
#include "core_base/src/base64.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/wrapped.h"
#include "core_sync/src/db/file_queries.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/file_collections_g.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/tables/outbox_g.h"

namespace ombrel::testing {

namespace {

// The deleter does nothing, so the pointer shares the store without owning it. The store must
// outlive each copy of the pointer.
std::shared_ptr<storage::ObjectStore> borrowed(storage::ObjectStore& store) {
  return std::shared_ptr<storage::ObjectStore>(&store, [](storage::ObjectStore*) {});
}

// Edits of a newer version carry a "v" above 1.
class VersionedEdits final : public media::PhotoEditCodec {
 public:
  std::optional<media::PhotoEdit> fromJson(const Json&) const override { return std::nullopt; }
  bool isNewerVersion(const Json& value) const override {
    // The type checks run before the lookup and the conversion: {"v":2} counts as newer, while
    // {"v":1}, {"v":"2"} and a bare array do not.
    return value.is_object() && value.contains("v") && value["v"].is_number() && value["v"].get<double>() > 1;
  }
  media::PixelSizeF outputSize(const media::PhotoEdit&, media::PixelSizeF stored) const override {
    return stored;
  }
};

}  // namespace

QCoro::Task<std::optional<std::string>> ScriptedPickers::pickAlbum(QObject*, std::string title,
                                                                   std::optional<std::string> excludeId) {
  // Requests are recorded in call order before the preset answer goes back, so a test can check
  // what was asked as well as what was done.
  albumTitles.push_back(title);
  excluded.push_back(excludeId);
  co_return album;
}

QCoro::Task<std::optional<WallClock>> ScriptedPickers::pickCaptureDate(QObject*, WallClock start) {
  dateStarts.push_back(start);
  co_return date;
}

QCoro::Task<std::optional<library::BulkEdit>> ScriptedBulkEdit::showBulkEditSheet(
    QObject*, int count, library::TagCounts tagCounts) {
  shown.emplace_back(count, std::move(tagCounts));
  co_return answer;
}

QCoro::Task<bool> ScriptedPickers::confirm(QObject*, ActionQuestion question) {
  questions.push_back(question);
  co_return confirmAnswer;
}

// Members initialise in the order the struct declares them, not in the order written here. The
// crypto dereferences the keys, and the writer takes the index, replicator and clock, so those
// declarations must stay ahead of their users. The clock's lambda reads nowMs on each call, which
// lets a test move time by assigning it.
ActionsRig::ActionsRig(storage::ObjectStore* given)
    : keys(std::make_shared<crypto::LibraryKeys>("lib", crypto::GuardedKey::random(),
                                                 crypto::GuardedKey::random(), Bytes(32, 1),
                                                 crypto::GuardedKey::random())),
      crypto(std::make_shared<sync::SodiumSyncCrypto>(*keys)),
      replicator(*index, *crypto),
      hlc("dev-1", [this] { return nowMs; }),
      writer(std::make_shared<sync::OpWriter>(*index, replicator, hlc, "dev-1")),
      store(given ? *given : static_cast<storage::ObjectStore&>(memory)) {
  // Another pointer that owns nothing: the index keeps the database, so whatever holds these parts
  // must be finished before the index is destroyed.
  parts.db = std::shared_ptr<sync::db::LibraryDb>(index.db.get(), [](sync::db::LibraryDb*) {});
  parts.store = borrowed(store);
  parts.keys = keys;
  parts.crypto = crypto;
  parts.opWriter = [w = writer] { return w; };
  metadata = std::make_shared<LibraryMetadataWriter>(parts);
  // The hooks look at the rig's members when they are called, not now, so a test may set
  // serverOffset, linkCopies or linkStore after construction.
  PurgeHooks hooks;
  hooks.dropLocalCopies = [this](const std::vector<std::string>& ids) {
    droppedLocal.insert(droppedLocal.end(), ids.begin(), ids.end());
  };
  hooks.serverOffsetMs = [this] { return serverOffset; };
  hooks.linkCopiesOf = [this](const std::string& id) {
    // Calling an empty std::function throws, so an unset linkCopies is answered with an empty
    // list.
    return linkCopies ? linkCopies(id) : std::vector<std::string>{};
  };
  hooks.linkStore = [this] { return linkStore; };
  hooks.clock = &clock;
  purge = std::make_shared<LibraryPurge>(parts, hooks);
  actions = std::make_shared<DbFileActions>(DbFileActions::Options{
      parts, metadata, purge, notices, pickers, std::make_shared<VersionedEdits>(), nullptr, bulkEdit});
}

ActionsRig::~ActionsRig() {
  // Undo entries hold the actions that made them.
  notices->told.clear();
  // Work still on the pool holds the actions, and through them the writer, whose recovery-record uploads
  // read the index: all of it ends before the index goes.
  blockingPool().waitForDone(60'000);
  metadata->waitForUploads();
  // A save still under way may hold the actions, and the writer, past the parts it reads.
  metadata->stop();
  actions.reset();
  purge.reset();
  metadata.reset();
}

// Only the pickers change; index, keys, notices and bulk edit prompt carry over. Requests then go
// to the given pickers, and the rig's own scripted ones stop recording.
void ActionsRig::usePickers(std::shared_ptr<ActionPickers> given) {
  actions = std::make_shared<DbFileActions>(
      DbFileActions::Options{parts, metadata, purge, notices, std::move(given),
                             std::make_shared<VersionedEdits>(), nullptr, bulkEdit});
}

void ActionsRig::addAlbum(const std::string& id, const std::string& kind) {
  // emplace keeps an existing entry, so adding the same id twice reuses the first key and files
  // already wrapped with it still open.
  auto& key = collectionKeys_.emplace(id, crypto::GuardedKey::random()).first->second;
  auto op = std::make_shared<sync::CollectionCreated>();
  op->collectionId = id;
  op->collectionKind = kind;
  op->collectionKeyByMasterKey = crypto->wrapJson(key, keys->masterKey());
  // The album's name is its own id, sealed for one context: album "al" uses "collections/al/name".
  op->name = base64Encode(crypto::sealBlob(asBytes(id), key, "collections/" + id + "/name"));
  writer->write(op);
}

void ActionsRig::addFile(const std::string& id, const std::string& albumId, const std::string& metaJson) {
  auto fileKey = crypto::GuardedKey::random();
  auto op = std::make_shared<sync::FileAdded>();
  op->fileId = id;
  op->collectionId = albumId;
  // at() throws std::out_of_range when addAlbum has not been called for this album.
  op->fileKeyByCollectionKey = crypto->wrapJson(fileKey, collectionKeys_.at(albumId));
  op->meta = base64Encode(crypto::sealBlob(asBytes(metaJson), fileKey, "files/" + id + "/meta"));
  op->fileEncVersion = 2;
  op->blobEncVersion = 1;
  // These sizes are fixed figures, not measured from the objects put below; "bytes of original" is
  // 17 bytes long.
  op->originalBytes = 1000;
  op->thumbSBytes = 10;
  op->thumbLBytes = 100;
  writer->write(op);
  for (const char* part : {"original", "thumb_s", "thumb_l", "meta"})
    (seedStore ? *seedStore : store).put(fileObjectKey(id, part), asBytes(std::string("bytes of ") + part));
}

// A missing row, a row without metadata and text that does not parse all give null; row() tells
// the first apart.
Json ActionsRig::meta(const std::string& id) {
  auto found = row(id);
  if (!found || !found->metaJson()) return nullptr;
  return parseJson(*found->metaJson()).value_or(Json(nullptr));
}

std::optional<sync::db::FileRow> ActionsRig::row(const std::string& id) {
  return sync::db::fileById(*index, id);
}

bool ActionsRig::inAlbum(const std::string& fileId, const std::string& albumId) {
  auto membership = sync::db::fileCollectionRow(*index, fileId, albumId);
  // A membership row can exist and be marked removed, so finding one is not enough.
  return membership && !membership->removed();
}

std::vector<std::string> ActionsRig::outboxKinds() {
  std::vector<std::string> kinds;
  // An op that does not parse, or has no "t", yields an empty string, which keeps this list as
  // long as outboxSize().
  for (const auto& row : sync::db::unsentOutbox(*index))
    kinds.push_back(parseJson(row.opJson()).value_or(Json::object()).value("t", ""));
  return kinds;
}

size_t ActionsRig::outboxSize() {
  return sync::db::unsentOutbox(*index).size();
}

// Opens two layers without asking the index. The outer one gives an envelope whose file key is
// wrapped with the master key, and that key opens the metadata inside. The object's store key
// doubles as the context for both layers.
Json ActionsRig::recoveryRecordMeta(const std::string& fileId) {
  const std::string context = fileObjectKey(fileId, "meta");
  Bytes sealed = store.get(context);
  auto envelope = parseJson(toString(crypto->openOpLog(sealed, context))).value();
  auto fileKey =
      crypto::unwrapKey(crypto::Wrapped::fromJson(envelope["fileKeyByMasterKey"]), keys->masterKey());
  Bytes plain = crypto::openBlob(*base64Decode(envelope["meta"].get<std::string>()), fileKey, context);
  return parseJson(toString(plain)).value();
}

void ActionsRig::run(QCoro::Task<> task) {
  QCoro::waitFor(std::move(task));
}

std::optional<std::string> ActionsRig::check(const UndoEntryRef& entry) {
  return QCoro::waitFor(entry->check());
}

void ActionsRig::undo(const UndoEntryRef& entry) {
  QCoro::waitFor(entry->undo());
}

void ActionsRig::redo(const UndoEntryRef& entry) {
  QCoro::waitFor(entry->redo());
}

}  // namespace ombrel::testing
