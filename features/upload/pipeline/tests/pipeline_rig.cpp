/*
 * Builds a small working library for the upload tests: an index database, keys, an op writer and
 * an object store in memory, all in one directory. Ops written by the code under test go to
 * TestReplicator, which applies them to the same index, so later queries see their effect. A test
 * queues a file with queue, runs it with pipeline and reads the result back from the store with
 * the stored... methods, which decrypt it. The second constructor opens a directory left by
 * another rig and needs saveKeys to have been called there first.
 */
#include "features/upload/pipeline/tests/pipeline_rig.h"

#include <fstream>
#include <random>
#include <stdexcept>

#include "core_base/src/base64.h"
#include "core_crypto/src/chunked_file.h"
#include "core_crypto/src/sealed_blob.h"
#include "core_crypto/src/wrapped.h"
#include "core_media/src/jpeg_encoder.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/index_key.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/tables/upload_queue_g.h"
#include "core_sync/src/db/upload_queue_queries.h"
#include "testing/src/file_bytes.h"

namespace ombrel::testing {

using sync::db::DbValue;

namespace {

// One step of the key chain: the master key opens a collection key, and a collection key or the
// master key opens a file key.
crypto::GuardedKey unwrapJson(const Json& wrapped, const crypto::GuardedKey& under) {
  return crypto::unwrapKey(crypto::Wrapped::fromJson(wrapped), under);
}

}  // namespace

// The ops of a batch share one transaction. Counts are raised after it has ended, so a batch that
// throws counts nothing.
void TestReplicator::applyAll(sync::db::DbContext& context, const std::vector<sync::OpPtr>& ops) {
  context.transaction([&] {
    for (const auto& op : ops) {
      if (op->kind() == failOnce) {
        // Cleared before the throw, so the fault strikes once and a repeated batch goes through.
        failOnce.clear();
        throw std::runtime_error("replicator stopped");
      }
      apply(context, *op);
      // Each op overwrites the value, so after a batch it holds the clock of the last op in the
      // list.
      context.execute("INSERT OR REPLACE INTO kv (key, value) VALUES ('newestAppliedHlc', ?)",
                      {DbValue(op->hlc.toString())});
    }
  });
  std::lock_guard lock(mutex_);
  for (const auto& op : ops)
    ++counts_[op->kind()];
}

int TestReplicator::count(const std::string& kind) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(kind);
  return it == counts_.end() ? 0 : it->second;
}

// Turns the op kinds the tests need into rows of the index. Any other kind changes no table here,
// but applyAll still counts it and records its clock.
void TestReplicator::apply(sync::db::DbContext& context, const sync::Op& op) {
  std::string hlc = op.hlc.toString();
  if (const auto* created = dynamic_cast<const sync::CollectionCreated*>(&op)) {
    // Replacing a row sets the columns not named here, such as parent_id, back to their defaults.
    context.execute(
        "INSERT OR REPLACE INTO collections (id, kind, key_wrapped_json, name_sealed, source_device_id, "
        "created_hlc) VALUES (?, ?, ?, ?, ?, ?)",
        {DbValue(created->collectionId), DbValue(created->collectionKind),
         DbValue(compactJson(created->collectionKeyByMasterKey)), DbValue(created->name),
         created->sourceDeviceId ? DbValue(*created->sourceDeviceId) : DbValue{}, DbValue(hlc)});
  } else if (const auto* moved = dynamic_cast<const sync::CollectionMoved*>(&op)) {
    // The later move wins: the row changes if its stored clock is older than the op's. Applying
    // the same move twice has no further effect, because an equal clock does not pass.
    context.execute("UPDATE collections SET parent_id = ?, parent_hlc = ? WHERE id = ? AND parent_hlc < ?",
                    {moved->parentId ? DbValue(*moved->parentId) : DbValue{}, DbValue(hlc),
                     DbValue(moved->collectionId), DbValue(hlc)});
  } else if (const auto* added = dynamic_cast<const sync::FileAdded*>(&op)) {
    auto rows = context.select("SELECT key_wrapped_json FROM collections WHERE id = ?",
                               {DbValue(added->collectionId)});
    // The file key is wrapped by the collection key, so the collection has to be applied before
    // its files.
    if (rows.empty()) throw std::runtime_error("no collection");
    auto collectionKey =
        unwrapJson(*parseJson(std::get<std::string>(rows.front()["key_wrapped_json"])), keys_.masterKey());
    // The op carries the metadata sealed, while the index also needs it in plain columns. So the
    // file key is unwrapped first and the blob then opened under its path, files/<id>/meta.
    auto fileKey = unwrapJson(added->fileKeyByCollectionKey, collectionKey);
    Bytes plain = crypto::openBlob(*base64Decode(added->meta), fileKey, "files/" + added->fileId + "/meta");
    Json meta = *parseJson(toString(plain));
    // Keeps the metadata both sealed and as JSON, and copies some fields into columns. A missing
    // text field becomes an empty string and a missing number 0, but a duration that is absent or
    // not an integer is stored as NULL, which keeps it apart from a length of 0.
    context.execute(
        "INSERT INTO files (id, created_hlc, meta_sealed, meta_json, primary_collection_id, original_bytes, "
        "thumb_s_bytes, thumb_l_bytes, file_enc_version, blob_enc_version, content_hash, kind, mime, "
        "capture_ms, size_bytes, duration_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {DbValue(added->fileId), DbValue(hlc), DbValue(added->meta), DbValue(compactJson(meta)),
         DbValue(added->collectionId), DbValue(added->originalBytes), DbValue(added->thumbSBytes),
         DbValue(added->thumbLBytes), DbValue(added->fileEncVersion), DbValue(added->blobEncVersion),
         DbValue(meta.value("contentHash", "")), DbValue(meta.value("kind", "")),
         DbValue(meta.value("mime", "")), DbValue(meta.value("captureMs", int64_t{0})),
         DbValue(meta.value("sizeBytes", int64_t{0})),
         meta.contains("durationMs") && meta["durationMs"].is_number_integer()
             ? DbValue(meta["durationMs"].get<int64_t>())
             : DbValue{}});
    // The first collection is also written as an ordinary membership, so fileCollectionsOf lists
    // it beside collections joined later.
    context.execute(
        "INSERT OR REPLACE INTO file_collections (file_id, collection_id, file_key_wrapped_json, hlc) VALUES "
        "(?, "
        "?, ?, ?)",
        {DbValue(added->fileId), DbValue(added->collectionId),
         DbValue(compactJson(added->fileKeyByCollectionKey)), DbValue(hlc)});
  } else if (const auto* joined = dynamic_cast<const sync::FileAddedToCollection*>(&op)) {
    context.execute(
        "INSERT OR REPLACE INTO file_collections (file_id, collection_id, file_key_wrapped_json, hlc) VALUES "
        "(?, "
        "?, ?, ?)",
        {DbValue(joined->fileId), DbValue(joined->collectionId),
         DbValue(compactJson(joined->fileKeyByCollectionKey)), DbValue(hlc)});
  } else if (op.kind() == "fileRestored") {
    // Recognised by its kind, with the id taken from the payload, where the branches above cast to
    // the op's type.
    context.execute("UPDATE files SET trashed_ms = NULL WHERE id = ?",
                    {DbValue(op.payload().value("fileId", ""))});
  } else if (const auto* deleted = dynamic_cast<const sync::DeletedContentSet*>(&op)) {
    // Content that is present again keeps its row with the flag at 0; the row is not removed.
    context.execute("INSERT OR REPLACE INTO deleted_contents (fingerprint, deleted, hlc) VALUES (?, ?, ?)",
                    {DbValue(deleted->fingerprint), DbValue(int64_t{deleted->deleted}), DbValue(hlc)});
  }
}

// Most of the key material is random, so two rigs cannot read each other's data unless the keys
// are handed over with saveKeys.
crypto::LibraryKeys testLibraryKeys() {
  return crypto::LibraryKeys("lib-1", crypto::GuardedKey::random(32), crypto::GuardedKey::random(32),
                             Bytes(32, 7), crypto::GuardedKey::random(32));
}

// Red grows from left to right, green from top to bottom, and blue is noise from 0 to 63 drawn
// from the seed. The same arguments give the same pixels, and another seed gives other content at
// the same size, which the duplicate tests depend on. With a width of 300 the last column has red
// 299 * 255 / 300 = 254.
Bytes testJpeg(int width, int height, uint32_t seed) {
  auto image = media::RasterImage::blank(width, height, 3);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The row offset is computed in size_t, so it does not overflow int; the factor 3 matches
      // the three channels of the blank image.
      uint8_t* p = &image.pixels[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = static_cast<uint8_t>(x * 255 / width);
      p[1] = static_cast<uint8_t>(y * 255 / height);
      p[2] = static_cast<uint8_t>(random() & 0x3f);
    }
  return media::encodeJpeg(image, 90);
}

// The same size and seed give the same bytes on each run, since the output of mt19937 is fixed by
// the standard.
Bytes seededBytes(size_t size, uint32_t seed) {
  Bytes out(size);
  std::mt19937 random(seed);
  for (auto& byte : out)
    byte = static_cast<uint8_t>(random());
  return out;
}

// Creates missing parent folders and replaces an existing file. The stream closes on return, so
// the content can be read straight afterwards.
void writeFile(const std::filesystem::path& path, ByteView bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readFile(const std::filesystem::path& path) {
  return ::ombrel::testing::fileBytes(path);
}

namespace {

// Reads what saveKeys wrote: bytes 0 to 31 are the master key and 32 to 63 the op log key. The
// last key is drawn anew, so it differs from the one in the rig that saved the file.
crypto::LibraryKeys keysIn(const std::filesystem::path& root) {
  Bytes bytes = readFile(root / "keys");
  if (bytes.size() != 64) throw std::runtime_error("no keys");
  return crypto::LibraryKeys("lib-1", crypto::GuardedKey::fromBytes(ByteView(bytes).first(32)),
                             crypto::GuardedKey::fromBytes(ByteView(bytes).subspan(32)), Bytes(32, 7),
                             crypto::GuardedKey::random(32));
}

}  // namespace

// The members build on one another: the database needs the directory, the replicator the keys, the
// writer the database, replicator and clock. C++ initialises them in the order of their
// declaration, not of this list, so the declarations must keep that order. The clock reads nowMs
// through this, so a test moves time by changing that field. The index key is a fixed pattern,
// which lets a second rig open the same database.
PipelineRig::PipelineRig(storage::ObjectStore* given)
    : ownDir(std::make_unique<TempDir>()),
      dir(ownDir->path()),
      keys(testLibraryKeys()),
      db(std::make_unique<sync::db::LibraryDb>(
          (dir / "index.sqlite").string(),
          sync::db::indexOpenHook(sync::db::IndexKey::fromBytes(Bytes(32, 3))))),
      replicator(keys),
      hlc("dev-1", [this] { return nowMs; }),
      writer(std::make_unique<sync::OpWriter>(*db, replicator, hlc, "dev-1")),
      store(given ? *given : static_cast<storage::ObjectStore&>(memory)),
      sources(buildSourceRegistry({}, nullptr, nullptr)),
      inbox(dir / "drop_inbox"),
      tempDir(dir / "upload_tmp") {
  // Writes an op, so it has to wait until the writer and everything beneath it exist.
  collectionId = ensureSourceCollection(*db, "dev-1", keys, "Dropped", "drop:test", *writer, "album");
}

// ownDir stays empty, so the directory belongs to someone else and must outlive this rig. Without
// a given store the rig starts with an empty one in memory; to continue an upload, pass the store
// that the first rig used.
PipelineRig::PipelineRig(storage::ObjectStore* given, const std::filesystem::path& root)
    : dir(root),
      keys(keysIn(root)),
      db(std::make_unique<sync::db::LibraryDb>(
          (dir / "index.sqlite").string(),
          sync::db::indexOpenHook(sync::db::IndexKey::fromBytes(Bytes(32, 3))))),
      replicator(keys),
      hlc("dev-1", [this] { return nowMs; }),
      writer(std::make_unique<sync::OpWriter>(*db, replicator, hlc, "dev-1")),
      store(given ? *given : static_cast<storage::ObjectStore&>(memory)),
      sources(buildSourceRegistry({}, nullptr, nullptr)),
      inbox(dir / "drop_inbox"),
      tempDir(dir / "upload_tmp") {
  // The source key is the same as in the other constructor, so a collection already in the index
  // is found again, not created twice.
  collectionId = ensureSourceCollection(*db, "dev-1", keys, "Dropped", "drop:test", *writer, "album");
}

void PipelineRig::saveKeys() {
  // The order matters, because keysIn splits the 64 bytes by position.
  writeFile(dir / "keys", concatBytes({keys.masterKey().extractBytes(), keys.opLogKey().extractBytes()}));
}

PipelineRig::~PipelineRig() {
  // Runs before any member is destroyed, so the database is closed while its directory is still
  // there.
  db->close();
}

// Calls share the database, store and temp directory, so a second pipeline finds what the first
// left behind, as after a restart.
std::unique_ptr<UploadPipeline> PipelineRig::pipeline(UploadPipeline::Options options,
                                                      MetadataWriter* metadata) {
  return std::make_unique<UploadPipeline>(*db, "dev-1", keys, metadata, *writer, sources, store, tempDir,
                                          std::move(options));
}

sync::db::UploadQueueRow PipelineRig::queue(const std::filesystem::path& path, const std::string& kind,
                                            bool explicitUpload) {
  SourceCandidate candidate;
  candidate.sourceId = path.string();
  candidate.displayName = path.filename().string();
  candidate.explicitUpload = explicitUpload;
  // Lets a test queue a path again after it was uploaded; otherwise its source item would keep it
  // out.
  candidate.replace = true;
  enqueueUploads(*db, {candidate}, collectionId, std::nullopt, kind, std::set<std::string>{}, nowMs);
  auto row = sync::db::queueRowForSource(*db, kind, path.string());
  if (!row) throw std::runtime_error("not queued");
  return *row;
}

// The id must exist. The row is a copy of the current state, so call this again after a pipeline
// run.
sync::db::UploadQueueRow PipelineRig::row(int64_t id) {
  return *sync::db::queueRowById(*db, id);
}

Json PipelineRig::storedMetadata(const std::string& fileId) {
  std::string key = "files/" + fileId + "/meta";
  // Two layers: the op log key opens the envelope, which holds the file key wrapped by the master
  // key and the metadata sealed under that file key. Both layers are opened with the same object
  // path.
  Json envelope = *parseJson(toString(crypto::openBlob(store.get(key), keys.opLogKey(), key)));
  auto fileKey = unwrapJson(envelope["fileKeyByMasterKey"], keys.masterKey());
  return *parseJson(
      toString(crypto::openBlob(*base64Decode(envelope["meta"].get<std::string>()), fileKey, key)));
}

// Takes the file key from the stored envelope and not from the index, so it also shows that the
// store and the library keys are enough to recover a file. The original is encrypted in chunks and
// needs decryptChunked, unlike the metadata.
Bytes PipelineRig::storedOriginal(const std::string& fileId) {
  std::string key = "files/" + fileId + "/meta";
  Json envelope = *parseJson(toString(crypto::openBlob(store.get(key), keys.opLogKey(), key)));
  auto fileKey = unwrapJson(envelope["fileKeyByMasterKey"], keys.masterKey());
  return crypto::decryptChunked(store.get("files/" + fileId + "/original"), fileKey);
}

Bytes PipelineRig::storedThumbnail(const std::string& fileId, const char* name) {
  std::string metaKey = "files/" + fileId + "/meta";
  Json envelope = *parseJson(toString(crypto::openBlob(store.get(metaKey), keys.opLogKey(), metaKey)));
  auto fileKey = unwrapJson(envelope["fileKeyByMasterKey"], keys.masterKey());
  // The name is the last part of the object's path, for example thumb_s, and the whole path is
  // also needed to open the blob.
  std::string key = "files/" + fileId + "/" + name;
  return crypto::openBlob(store.get(key), fileKey, key);
}

}  // namespace ombrel::testing
