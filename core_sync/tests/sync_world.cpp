/*
 * Simulates devices that sync through one store, and checks the outcome against what they wrote.
 * ChangeMaker reads a device's index and writes ops through its writer; the engine built in the
 * Device constructor works on that same index and on the store it was given, which may be an
 * UnreliableStore. Afterwards expectedDump replays the outboxes into a fresh index for comparison,
 * while lostAcknowledged and unsoundRecordAndHead read the store back. Randomness comes from
 * seeds, so the order and number of draws are part of the behaviour.
 */
#include "core_sync/tests/sync_world.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/src/sync_engine/engine_util.h"

namespace ombrel::sync::world {

namespace {

// Each step can be undone (wrapping add, xor with a shifted self, multiplication by an odd
// number), so different inputs never collide. The add comes first because zero would otherwise
// pass through as zero.
uint64_t mix(uint64_t value) {
  value += 0x9E3779B97F4A7C15ULL;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
  return value ^ (value >> 31);
}

// The query must return a column named id.
std::vector<std::string> idsOf(db::LibraryDb& index, const std::string& sql) {
  return index.call([&](db::DbContext& context) {
    std::vector<std::string> ids;
    for (auto& row : context.select(sql))
      ids.push_back(db::convertText(row["id"]));
    return ids;
  });
}

}  // namespace

// The call count goes into the hash, so a retry of the same call gets a new number instead of
// failing forever. The lock covers only the counter; the hashing needs no shared state. A seed
// repeats its draws only where std::hash gives the same values, which the standard leaves to each
// library.
int UnreliableStore::draw(const std::string& kind, const std::string& key) {
  std::string name = kind + "\n" + key;
  int count;
  {
    std::lock_guard lock(mutex_);
    count = ++calls_[name];
  }
  uint64_t value = mix(seed_ ^ mix(std::hash<std::string>{}(name)) ^ mix(static_cast<uint64_t>(count)));
  return static_cast<int>(value % 100);
}

// The slot becomes part of the drawn name, so each way of failing one call has its own counter and
// its own chance. With percent at 8, draws 0 to 7 spoil the call and 8 to 99 let it through. While
// `failing` is off nothing is drawn, so quiet periods do not advance the counters.
bool UnreliableStore::spoil(const std::string& kind, const std::string& key, int slot) {
  if (!failing) return false;
  if (draw(kind + "#" + std::to_string(slot), key) >= percent) return false;
  ++spoilt_;
  return true;
}

// Runs ahead of the forwarded call, so an exception from here means the inner store was not
// touched. Slots 0 and 1 belong to this method; the callers use 2 and 3 for faults of their own.
void UnreliableStore::before(const std::string& kind, const std::string& key) {
  if (spoil(kind, key, 0)) {
    // A second draw under its own name picks the error. Reusing the number that triggered the
    // fault would tie the two together: at 8 percent it is below 8.
    switch (draw("refusal", key) % 4) {
      case 0:
        throw storage::StoreUnavailable("refused on purpose", 503);
      case 1:
        throw storage::StoreNetworkFailure("connection refused on purpose");
      case 2:
        throw storage::StoreFull("full on purpose", 507);
      default:
        throw storage::StoreAuthFailure("denied on purpose", 403);
    }
  }
  // No lock is held while yielding, so other threads can reach the store and change it before this
  // call goes on.
  if (spoil(kind, key, 1))
    for (int i = 0; i < 200; ++i)
      std::this_thread::yield();
}

Bytes UnreliableStore::get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) {
  before("get", key);
  return ForwardingStore::get(key, start, end);
}

storage::ObjectData UnreliableStore::getObject(const std::string& key, std::optional<int64_t> start,
                                               std::optional<int64_t> end) {
  before("get", key);
  return ForwardingStore::getObject(key, start, end);
}

std::optional<storage::ObjectInfo> UnreliableStore::head(const std::string& key) {
  before("head", key);
  return ForwardingStore::head(key);
}

storage::ObjectInfo UnreliableStore::put(const std::string& key, ByteView bytes,
                                         const storage::PutOptions& options) {
  before("put", key);
  // A replace cut off mid-body leaves the start of the new object on servers that write in place.
  if (!options.ifNoneMatch && !options.ifMatch && bytes.size() > 1 && spoil("put", key, 3)) {
    ForwardingStore::put(key, bytes.subspan(0, bytes.size() / 2), storage::PutOptions{});
    throw storage::StoreNetworkFailure("connection broke during the write");
  }
  auto info = ForwardingStore::put(key, bytes, options);
  // The object is already stored when this throws. A caller that retries an ifNoneMatch put will
  // therefore meet its own object and has to tell it from another writer's.
  if (spoil("put", key, 2)) throw storage::StoreNetworkFailure("answer lost after the write");
  return info;
}

void UnreliableStore::deleteObject(const std::string& key) {
  before("delete", key);
  ForwardingStore::deleteObject(key);
  // The key is already gone here, so a retry deletes something that no longer exists.
  if (spoil("delete", key, 2)) throw storage::StoreNetworkFailure("answer lost after the delete");
}

storage::ListPage UnreliableStore::list(const std::string& prefix, const storage::ListOptions& options) {
  // The start position is part of the drawn name, so each page of a long listing has its own
  // faults.
  std::string where = prefix + "\n" + options.startAfter.value_or("");
  before("list", where);
  storage::ListPage page = ForwardingStore::list(prefix, options);
  if (!spoil("list", where, 2)) return page;
  // One of the two lists is cut: a short page that says where to go on, or one whose tail is just missing.
  bool keys = !page.objects.empty();
  size_t size = keys ? page.objects.size() : page.commonPrefixes.size();
  // A cut must keep one entry and drop one, so shorter pages go back unchanged.
  if (size < 2) return page;
  // Gives 1 to size - 1: with 5 entries and a draw of 37, 37 % 4 is 1, so 2 are kept.
  size_t kept = 1 + static_cast<size_t>(draw("cut", where)) % (size - 1);
  std::string lastKept = keys ? page.objects[kept - 1].key : page.commonPrefixes[kept - 1];
  if (keys)
    page.objects.resize(kept);
  else
    page.commonPrefixes.resize(kept);
  // An odd draw marks the page as truncated and resumes after the last kept entry, so a caller
  // that pages on loses nothing. An even draw clears the marks, even on a page that had a
  // successor, and the caller cannot notice the gap.
  if (draw("tail", where) % 2) {
    page.truncated = true;
    page.nextStartAfter = lastKept;
  } else {
    page.truncated = false;
    page.nextStartAfter.reset();
  }
  return page;
}

// Function statics make the build happen once even with several threads. `dir` is declared before
// `made` and lives until the process ends, so the file stays available for copying.
const std::filesystem::path& madeIndex() {
  static testing::TempDir dir;
  static const std::filesystem::path made = [] {
    auto path = dir / "made.enc.sqlite";
    db::LibraryDb index(path.string(), db::indexOpenHook(db::fixtures::testKey()));
    // Moves the write-ahead log into the main file, so that a copy of this one file holds the
    // whole schema.
    index.call([](db::DbContext& context) { context.execScript("PRAGMA wal_checkpoint(TRUNCATE)"); });
    return path;
  }();
  return made;
}

// Members are built in the order the class declares them, and the engine comes last because its
// parts point at the others. The device must therefore stay at its address, and the library and
// store must outlive it. The lambdas capture the caller's Library through the reference parameter,
// so they remain valid after construction. Clock and engine read the same skewed time: a skew of
// 5000 puts both five seconds ahead of library.now.
Device::Device(Library& library, storage::ObjectStore& store, std::string deviceId, int64_t skewMs)
    : library(library),
      id(std::move(deviceId)),
      replicator(*index, library.keys.crypto()),
      clock(id, [&library, skewMs] { return library.now.load() + skewMs; }),
      writer(*index, replicator, clock, id),
      signing(id, library.secrets, true),
      engine([&] {
        SyncEngineParts parts;
        parts.db = &*index;
        parts.store = &store;
        parts.crypto = &library.keys.crypto();
        parts.deviceId = id;
        parts.libraryId = "lib";
        parts.clock = &clock;
        parts.replicator = &replicator;
        parts.signing = &signing;
        parts.nowMs = [&library, skewMs] { return library.now.load() + skewMs; };
        parts.steps = SyncEngine::wiredSteps();
        parts.tuning.snapshotMinOps = 20;
        parts.tuning.snapshotStaleOps = 2;
        parts.tuning.snapshotMaxAgeMs = 120'000;
        parts.tuning.snapshotMinIntervalMs = 60'000;
        return parts;
      }()) {
  // Durability is not under test: commits need not wait for the disk.
  index->call([](db::DbContext& context) { context.execScript("PRAGMA synchronous = NORMAL"); });
}

// The ordering matters: ChangeMaker picks by position, so an unordered result could make one seed
// choose different files.
std::vector<std::string> Device::liveFiles() {
  return idsOf(*index, "SELECT id FROM files WHERE created_hlc != '' AND deleted_hlc IS NULL ORDER BY id");
}

std::vector<std::string> Device::liveCollections() {
  return idsOf(*index,
               "SELECT id FROM collections WHERE created_hlc != '' AND deleted_hlc IS NULL ORDER BY id");
}

std::string ChangeMaker::metaJson(const std::string& fileId) {
  return R"({"captureMs":)" + std::to_string(1'600'000'000'000 + static_cast<int64_t>(random_() % 100000)) +
         R"(,"kind":"image","fileName":")" + fileId + R"(.jpg","quarterTurns":)" +
         std::to_string(random_() % 4) + "}";
}

// May write an op of its own: when no album is live, or in about 15 of 100 other cases, it creates
// one first. A single ChangeMaker::write can thus leave several ops in the outbox. The coin is not
// drawn when there are no albums.
std::string ChangeMaker::collectionFor(Device& device) {
  auto known = device.liveCollections();
  if (!known.empty() && coin(85)) return pick(known);
  std::string id = device.id + "-c" + std::to_string(++count_);
  auto& keys = device.library.keys;
  device.writer.createCollection(id, keys.collectionKeyWrapped(id), "album",
                                 keys.sealName(id, "Album " + std::to_string(count_)));
  return id;
}

// One roll from 0 to 99 runs down a ladder of upper bounds, so the share of a branch is the gap to
// the bound before it: edits take 18 to 23, six in a hundred. Changing one bound shifts the next
// branch too, and any added or removed draw changes what every later step of a seed does.
std::string ChangeMaker::write(Device& device) {
  auto& keys = device.library.keys;
  auto& writer = device.writer;
  auto files = device.liveFiles();
  int roll = static_cast<int>(random_() % 100);
  // Without live files an add is the only choice, which also keeps pick(files) below from dividing
  // by zero.
  if (files.empty() || roll < 18) {
    std::string collection = collectionFor(device);
    std::string id = device.id + "-f" + std::to_string(++count_);
    writer.addFile(id, collection, keys.fileKeyWrapped(id, collection), keys.sealMeta(id, metaJson(id)),
                   1000 + static_cast<int64_t>(random_() % 1000), 10, 100);
    return "add " + id + " to " + collection;
  }
  const std::string file = pick(files);
  // These ids are shared by all devices, unlike file and album ids, so that changes made apart
  // meet on the same person, face or store. Nothing checks that a person exists, so a rename or
  // merge may come before any create.
  const std::vector<std::string> persons{"p0", "p1", "p2"};
  const std::vector<std::string> faces{"x0", "x1", "x2", "x3"};
  const std::vector<std::string> stores{"s0", "s1"};
  if (roll < 24) {
    auto op = std::make_shared<FileMetaUpdated>();
    op->fileId = file;
    op->meta = keys.sealMeta(file, metaJson(file));
    writer.write(op);
    return "edit " + file;
  }
  if (roll < 30) {
    switch (random_() % 3) {
      case 0:
        writer.markFavorite(file);
        return "favorite " + file;
      case 1:
        writer.setArchived({file}, coin());
        return "archive " + file;
      default:
        writer.setHidden({file}, coin());
        return "hide " + file;
    }
  }
  if (roll < 38) {
    if (coin()) {
      writer.trashFile(file);
      return "trash " + file;
    }
    writer.restoreFile(file);
    return "restore " + file;
  }
  if (roll < 40) {
    auto op = std::make_shared<FileDeleted>();
    op->fileId = file;
    writer.write(op);
    return "delete " + file;
  }
  if (roll < 48) {
    std::string collection = collectionFor(device);
    writer.addToCollection(file, collection, keys.fileKeyWrapped(file, collection));
    return "put " + file + " in " + collection;
  }
  // Membership is not looked up, so the op may take a file out of an album it was never in, even
  // one just created for this op.
  if (roll < 53) {
    auto op = std::make_shared<FileRemovedFromCollection>();
    op->fileId = file;
    op->collectionId = collectionFor(device);
    writer.write(op);
    return "take " + file + " out of " + op->collectionId;
  }
  if (roll < 62) {
    std::string collection = collectionFor(device);
    switch (random_() % 4) {
      case 0: {
        auto op = std::make_shared<CollectionRenamed>();
        op->collectionId = collection;
        op->name = keys.sealName(collection, "Renamed " + std::to_string(++count_));
        writer.write(op);
        return "rename " + collection;
      }
      case 1: {
        auto op = std::make_shared<CollectionMoved>();
        op->collectionId = collection;
        // The parent comes from the same live albums, so an album may be moved into itself or into
        // its own descendant. In about 30 of 100 moves no parent is set.
        if (coin(70)) op->parentId = collectionFor(device);
        writer.write(op);
        return "move " + collection;
      }
      case 2:
        writer.setCollectionCover(collection, file);
        return "cover of " + collection;
      default: {
        if (coin(60)) {
          writer.setCollectionPlacement(collection, std::vector<std::string>{pick(stores)});
          return "place " + collection;
        }
        auto op = std::make_shared<CollectionDeleted>();
        op->collectionId = collection;
        writer.write(op);
        return "delete album " + collection;
      }
    }
  }
  if (roll < 76) {
    const std::string person = pick(persons);
    switch (random_() % 7) {
      case 0:
        writer.createPerson(person, "sealed-" + std::to_string(++count_));
        return "create " + person;
      case 1:
        writer.renamePerson(person, "sealed-" + std::to_string(++count_));
        return "rename " + person;
      case 2:
        writer.setPersonHidden(person, coin());
        return "hide " + person;
      case 3:
        writer.setPersonCover(person, pick(faces));
        return "cover of " + person;
      case 4: {
        auto op = std::make_shared<PersonMerged>();
        op->fromPersonId = person;
        // Both ids come from one pool of three, so a person may be merged into itself.
        op->intoPersonId = pick(persons);
        writer.write(op);
        return "merge " + person;
      }
      case 5: {
        auto op = std::make_shared<FaceAssigned>();
        op->faceId = pick(faces);
        op->personId = person;
        writer.write(op);
        return "assign to " + person;
      }
      default: {
        auto op = std::make_shared<FaceUnassigned>();
        op->faceId = pick(faces);
        writer.write(op);
        return "unassign";
      }
    }
  }
  switch (random_() % 5) {
    case 0:
      writer.setLibrarySetting(coin() ? "trashRetentionDays" : "homeStore", std::to_string(random_() % 90));
      return "setting";
    case 1:
      writer.setFilePlacement({file},
                              coin() ? StoreList(std::vector<std::string>{pick(stores)}) : StoreList{});
      return "place " + file;
    case 2:
      writer.fileStored(file, pick(stores), coin(70));
      return "stored " + file;
    case 3:
      writer.fileLeaving(file, pick(stores), static_cast<int64_t>(random_() % 1000));
      return "leaving " + file;
    default:
      writer.setDeletedContents({"fp" + std::to_string(random_() % 4)}, coin());
      return "deleted content";
  }
}

// Takes every outbox row, pushed or not, so the result does not depend on how far any device got
// with syncing. Stamps need to be distinct, as std::sort promises no order among equals. Stamps 1
// and 4 from one device and 2 from another are applied as 1, 2, 4.
std::string expectedDump(std::vector<Device*> devices, fixtures::TestLibrary& keys) {
  std::vector<OpPtr> ops;
  for (auto* device : devices)
    device->index->call([&](db::DbContext& context) {
      for (auto& row : context.select("SELECT op_json FROM outbox"))
        ops.push_back(OpCodec::decode(*parseJson(db::convertText(row["op_json"]))));
    });
  std::sort(ops.begin(), ops.end(), [](const OpPtr& a, const OpPtr& b) { return b->hlc > a->hlc; });
  db::fixtures::TestIndex index(madeIndex());
  IndexReplicator replicator(*index, keys.crypto());
  index->call([&](db::DbContext& context) {
    context.execScript("PRAGMA synchronous = NORMAL");
    context.transaction([&] {
      for (const auto& op : ops)
        replicator.applyOne(context, op);
    });
  });
  // Runs after the commit and before the dump, so the dump includes whatever it opens.
  replicator.openPending();
  return fixtures::canonicalDump(*index, keys);
}

// Groups the acknowledged rows by batch number, so each batch is fetched and opened once, then
// looks for each row's stamp among the ops inside. Only missing stamps are listed; additional ops
// in a batch are not. Any std::exception other than a missing object, such as a body that does not
// parse, is listed as a loss of that batch.
std::vector<std::string> lostAcknowledged(Device& device, storage::ObjectStore& store,
                                          const std::vector<Device*>& all) {
  std::map<int64_t, std::vector<std::string>> acknowledged;
  device.index->call([&](db::DbContext& context) {
    for (auto& row : context.select("SELECT hlc, uploaded_seq FROM outbox WHERE uploaded_seq IS NOT NULL"))
      acknowledged[db::convertInteger(row["uploaded_seq"], "uploaded_seq")].push_back(
          db::convertText(row["hlc"]));
  });
  std::vector<std::string> lost;
  for (const auto& [seq, stamps] : acknowledged) {
    std::string key = opBatchKey(device.id, seq);
    std::set<std::string> held;
    try {
      Bytes opened = device.library.keys.crypto().openOpLog(store.get(key), key);
      // A body without a detachable signature is parsed as it is.
      auto detached = detachSignature(opened);
      OpBatch batch = OpBatch::parse(detached ? ByteView(detached->body) : ByteView(opened));
      for (const auto& op : batch.ops)
        held.insert(op->hlc.toString());
    } catch (const storage::ObjectNotFound&) {
      // Collected by the janitor: every other device must be past it, from the batch or a snapshot.
      for (auto* other : all) {
        if (other == &device) continue;
        auto cursor = db::syncCursorOf(*other->index, device.id);
        // The cursor names the last batch key taken from this device: at 7, batch 5 counts as
        // applied and batch 8 as lost. No cursor, or one that does not parse, counts as lost too.
        // With an empty `all` a missing batch adds no entry.
        auto parsed = cursor ? parseOpKey(*cursor) : std::nullopt;
        if (!parsed || parsed->second < seq)
          lost.push_back(key + " is gone and " + other->id + " never had it");
      }
      // `held` is empty here, so going on would also list every stamp of the batch.
      continue;
    } catch (const std::exception& failure) {
      lost.push_back(key + ": " + failure.what());
      continue;
    }
    for (const auto& stamp : stamps)
      if (!held.count(stamp)) lost.push_back(key + " lacks " + stamp);
  }
  return lost;
}

// An empty variable counts as unset. Text that is not a number becomes seed 0, which is still a
// seed and not nullopt.
std::optional<uint64_t> seedFromEnvironment() {
  const char* text = std::getenv("OMBREL_CONVERGENCE_SEED");
  if (!text || !*text) return std::nullopt;
  return std::strtoull(text, nullptr, 10);
}

std::vector<std::string> unsoundRecordAndHead(Device& device, storage::ObjectStore& store) {
  std::vector<std::string> problems;
  // Records its own problem whenever it returns nullopt, so the checks below look only at content
  // and do not report the same object twice.
  auto opened = [&](const std::string& key) -> std::optional<Json> {
    try {
      Bytes body = device.library.keys.crypto().openOpLog(store.get(key), key);
      auto detached = detachSignature(body);
      auto json = parseJson(engine::textOf(detached ? ByteView(detached->body) : ByteView(body)));
      if (json && json->is_object()) return *json;
      problems.push_back(key + ": not a JSON object");
    } catch (const std::exception& failure) {
      problems.push_back(key + ": " + failure.what());
    }
    return std::nullopt;
  };
  if (auto record = opened("devices/" + device.id); record && !record->contains("signKey"))
    problems.push_back("devices/" + device.id + ": no signing key");
  int64_t lastOwn = db::readKvInt(*device.index, "lastOwnSeq", 0);
  // Zero means no batch was pushed, so no head is expected. A head without a seq reads as -1,
  // which cannot equal a positive number and is reported.
  if (lastOwn > 0)
    if (auto head = opened("devices/heads/" + device.id); head && head->value("seq", -1) != lastOwn)
      problems.push_back("head names " + std::to_string(head->value("seq", -1)) + ", last pushed " +
                         std::to_string(lastOwn));
  return problems;
}

namespace {

// A set value is raised to at least 1, so "0", "-3" and text that is not a number all give 1. The
// fallback is returned as it is.
int countFromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::max(1, std::atoi(text));
}

}  // namespace

int casesFromEnvironment(int fallback) {
  return countFromEnvironment("OMBREL_CONVERGENCE_CASES", fallback);
}

int stepsFromEnvironment(int fallback) {
  return countFromEnvironment("OMBREL_CONVERGENCE_STEPS", fallback);
}

}  // namespace ombrel::sync::world
