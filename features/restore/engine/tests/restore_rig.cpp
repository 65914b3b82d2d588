#include "features/restore/engine/tests/restore_rig.h"

#include <sodium.h>

#include <fstream>
#include <iterator>

#include "core_base/src/json.h"
#include "core_crypto/src/chunked_file.h"
#include "core_storage/src/common/url.h"
#include "core_sync/src/db/index_files.h"
#include "core_sync/src/db/index_key.h"
#include "core_sync/src/db/library_db.h"
#include "core_sync/src/db/tables/files_g.h"
#include "core_sync/src/db/tables/restore_items_g.h"
#include "core_sync/src/db/tables/restore_jobs_g.h"
#include "features/library/originals/tests/original_fixtures.h"
#include "features/restore/engine/restore_plan_reader.h"
#include "features/upload/pipeline/content_hash.h"
#include "testing/src/file_bytes.h"

namespace ombrel::restore::fixtures {

namespace db = sync::db;

namespace {

std::unique_ptr<db::LibraryDb> openIndex(const std::filesystem::path& root) {
  // The key is fixed, so a second rig on the same root can open the index the first one wrote.
  return std::make_unique<db::LibraryDb>((root / "index.sqlite").string(),
                                         db::indexOpenHook(db::IndexKey::fromBytes(Bytes(32, 0x5A))));
}

std::unique_ptr<storage::S3ObjectStore> storeAt(const std::string& endpoint, Clock& clock) {
  testing::S3StandIn::Options o;
  return std::make_unique<storage::S3ObjectStore>(
      storage::S3Config(*storage::parseUrl(endpoint), o.region, o.bucket, o.accessKey, o.secretKey),
      storage::S3ObjectStore::Options{.clock = &clock, .seed = 7});
}

}  // namespace

Bytes seeded(size_t length, uint32_t seed) {
  return library::fixtures::patterned(length, seed);
}

std::string contentHashOf(ByteView bytes) {
  ContentHasher hasher;
  hasher.update(bytes);
  return hasher.finish();
}

Bytes readAll(const std::filesystem::path& path) {
  return ::ombrel::testing::fileBytes(path);
}

void writeAll(const std::filesystem::path& path, ByteView bytes) {
  // Missing folders are made first, since opening a stream does not create them. A file already
  // there is replaced.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

crypto::GuardedKey keyOf(const std::string& fileId) {
  Bytes raw(32);
  // A 32-byte unkeyed hash of the id: the same id gives the same key in any rig or process.
  crypto_generichash(raw.data(), raw.size(), reinterpret_cast<const uint8_t*>(fileId.data()), fileId.size(),
                     nullptr, 0);
  return crypto::GuardedKey::fromBytes(raw);
}

// The members depend on one another: root on the temporary folder, the endpoint on the server, the
// store on the endpoint and the clock. They are initialized in the order the class declares them,
// so that order has to match.
RestoreRig::RestoreRig()
    : ownDir(std::make_unique<testing::TempDir>()),
      root(ownDir->path()),
      target(root / "target"),
      server(std::make_unique<testing::S3StandIn>()),
      endpoint(server->endpoint()),
      store(storeAt(endpoint, clock)),
      db(openIndex(root)) {
  std::filesystem::create_directories(target);
}

// Starts no server and creates no target folder; both must come from elsewhere. addFile cannot be
// used on such a rig, because it writes through the rig's own server.
RestoreRig::RestoreRig(const std::filesystem::path& root, const std::string& endpoint)
    : root(root),
      target(root / "target"),
      endpoint(endpoint),
      store(storeAt(endpoint, clock)),
      db(openIndex(root)) {}

RestoreRig::~RestoreRig() {
  // Closes the index before the members are destroyed, among them the temporary folder that holds
  // its file.
  if (db) db->close();
}

void RestoreRig::addAlbum(const std::string& id, const std::string& name) {
  db->call([&](db::DbContext& context) {
    // The counter is shared with addFile. Starting from 1000 keeps the digits equal in number, so
    // h1000, h1001 and so on sort as text in the order they were added, up to h9999.
    context.execute(
        "INSERT INTO collections (id, kind, name, created_hlc) VALUES (?, 'album', ?, ?)",
        {db::DbValue(id), db::DbValue(name), db::DbValue("h" + std::to_string(1000 + nextHlc++))});
  });
}

void RestoreRig::addFile(const RigFile& file) {
  auto key = keyOf(file.id);
  // Version 1 is sealed as a stream; any other version goes through the chunked format.
  Bytes stored = file.version == 1 ? library::fixtures::sealStreamWith(file.plain, key)
                                   : crypto::encryptChunked(file.plain, key);
  // Flips one bit in the middle of the sealed bytes, so the length stays right and only the
  // content is wrong.
  if (file.corrupt) stored[stored.size() / 2] ^= 0x40;
  // Cut before the row is written, so original_bytes records the shortened length, while
  // size_bytes and the content hash still describe the whole plain file. The sealed bytes must
  // number at least 10.
  if (file.short_) stored.resize(stored.size() - 10);
  server->store().put("files/" + file.id + "/original", stored, {});
  plainOf[file.id] = file.plain;
  Json meta = Json::object();
  // A file without a name has its id in the metadata but a null file_name column. Likewise a
  // missing capture time is 0 here and null in its column.
  meta["fileName"] = file.name.value_or(file.id);
  meta["mime"] = "image/jpeg";
  meta["captureMs"] = file.captureMs.value_or(0);
  db->call([&](db::DbContext& context) {
    context.execute(
        "INSERT INTO files (id, created_hlc, meta_json, file_name, size_bytes, original_bytes, "
        "file_enc_version, "
        "content_hash, kind, capture_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {db::DbValue(file.id), db::DbValue("h" + std::to_string(1000 + nextHlc++)),
         file.noMeta ? db::DbValue{} : db::DbValue(compactJson(meta)),
         file.name ? db::DbValue(*file.name) : db::DbValue{},
         db::DbValue(static_cast<int64_t>(file.plain.size())),
         db::DbValue(static_cast<int64_t>(stored.size())), db::DbValue(static_cast<int64_t>(file.version)),
         db::DbValue(contentHashOf(file.plain)), file.kind ? db::DbValue(*file.kind) : db::DbValue{},
         file.captureMs ? db::DbValue(*file.captureMs) : db::DbValue{}});
    for (const auto& album : file.albums)
      context.execute("INSERT INTO file_collections (file_id, collection_id) VALUES (?, ?)",
                      {db::DbValue(file.id), db::DbValue(album)});
  });
}

db::RestoreJobRow RestoreRig::createJob(std::optional<std::filesystem::path> into, bool sidecars) {
  auto plan = loadRestorePlan(*db, sync::RestoreOptions{});
  db::NewRestoreJob job;
  // Without a folder to restore into, the job is a test: it takes the plan's unique items and has
  // no target path, which engine() later passes on as no target.
  job.items = into ? plan.items : sync::RestorePlan::uniqueItems(plan);
  job.label = "Whole library";
  job.mode = into ? "restore" : "test";
  job.nowMs = clock.nowMs();
  job.sidecars = sidecars;
  if (into) job.targetPath = into->string();
  return db::createRestoreJob(*db, job);
}

// A test can pass its own store to stand between engine and server, and it must outlive the
// engine. With null, the rig's store is used. The counts are read from the index now, so an engine
// made for a half-finished job starts from the current state.
std::unique_ptr<RestoreEngine> RestoreRig::engine(const db::RestoreJobRow& job, storage::ObjectStore* through,
                                                  RestoreStepObserver onStep) {
  std::optional<std::filesystem::path> into;
  if (job.targetPath()) into = *job.targetPath();
  return std::make_unique<RestoreEngine>(RestoreEngineParts{
      .db = *db,
      .store = through ? *through : static_cast<storage::ObjectStore&>(*store),
      .fileKeys = [](const db::FileRow& row) { return keyOf(row.id()); },
      .job = job,
      .counts = db::restoreCounts(*db, job.id()),
      .target = into,
      .clock = clock,
      .onStep = std::move(onStep),
  });
}

void RestoreRig::runLatest(storage::ObjectStore* through) {
  // Finds the job in the index itself, so a rig opened on an existing root needs no job id. At
  // least one job must exist, as the result is dereferenced unchecked.
  engine(*db::latestRestoreJob(*db), through)->run();
}

std::vector<db::RestoreItemRow> RestoreRig::items(int64_t jobId) {
  return db->call([&](db::DbContext& context) {
    std::vector<db::RestoreItemRow> rows;
    // Sorted by id, so tests can rely on a fixed order of rows.
    for (const auto& row :
         context.select("SELECT * FROM restore_items WHERE job_id = ? ORDER BY id", {db::DbValue(jobId)}))
      rows.push_back(db->restoreItems().map(row));
    return rows;
  });
}

db::RestoreJobRow RestoreRig::job(int64_t jobId) {
  return db->call([&](db::DbContext& context) {
    // Reads the row afresh, so it shows what a run has recorded. The id must belong to an existing
    // job, because front() needs a row.
    return db->restoreJobs().map(
        context.select("SELECT * FROM restore_jobs WHERE id = ?", {db::DbValue(jobId)}).front());
  });
}

}  // namespace ombrel::restore::fixtures
