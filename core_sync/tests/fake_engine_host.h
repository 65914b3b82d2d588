#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_base/src/base64.h"
#include "core_crypto/src/device_signing_key.h"
#include "core_crypto/src/library_keys.h"
#include "core_storage/src/memory/memory_object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/db/queries.h"
#include "core_sync/src/db/tables/devices_g.h"
#include "core_sync/src/db/tables/outbox_g.h"
#include "core_sync/src/oplog/op_batch.h"
#include "core_sync/src/oplog/revocations.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "core_sync/src/sync_engine/device_listing.h"
#include "core_sync/src/write_back/write_back.h"
#include "testing/src/forwarding_store.h"

namespace ombrel::sync::fakes {

struct KeySigner : DeviceSigner {
  crypto::DeviceSigningKey key = crypto::DeviceSigningKey::generate();
  Bytes sign(ByteView message) const override { return key.sign(message); }
  const Bytes& publicKey() const override { return key.publicKey(); }
};

// Verifies with libsodium; nothing to load.
struct VerifyOnlySigning : SyncSigning {
  // There is never a local signer here, so code under test that asks for one must cope with null.
  std::shared_ptr<const DeviceSigner> signer() override { return nullptr; }
  bool verify(ByteView message, ByteView signature, ByteView publicKey) const override {
    return verifyDetached(message, signature, publicKey);
  }
  void dispose() override {}
};

// A memory store whose answers a test can spoil: failing reads, listings and writes by key prefix, and
// listings without ETags.
class ScriptedStore : public testing::ForwardingStore {
 public:
  // The base is constructed before `inner`, so at this point it can only bind the reference, not
  // use the store.
  explicit ScriptedStore(storage::MemoryObjectStore::Options options = {})
      : ForwardingStore(inner), inner(options) {}

  Bytes get(const std::string& k, std::optional<int64_t> s, std::optional<int64_t> e) override {
    {
      // Reads come from several threads at once.
      std::lock_guard lock(countMutex_);
      // Counted before the failure check, so a read that is made to fail still shows up in `gets`.
      // The lock covers only the map, not the read itself.
      ++gets[k];
    }
    spoil(failGet, k);
    return inner.get(k, s, e);
  }
  storage::ObjectData getObject(const std::string& k, std::optional<int64_t> s,
                                std::optional<int64_t> e) override {
    // Reads through getObject obey failGet but are not counted in `gets`.
    spoil(failGet, k);
    return inner.getObject(k, s, e);
  }
  storage::ObjectInfo put(const std::string& k, ByteView b, const storage::PutOptions& o) override {
    // Checked before counting, the reverse of get: a put that fails leaves `puts` unchanged.
    spoil(failPut, k);
    {
      std::lock_guard lock(countMutex_);
      ++puts;
    }
    return inner.put(k, b, o);
  }
  storage::ListPage list(const std::string& p, const storage::ListOptions& o) override {
    // The listing's own prefix is tested, not the keys it would return: with "a/" in failList,
    // listing "a/b/" fails but listing "a" succeeds.
    spoil(failList, p);
    auto page = inner.list(p, o);
    // ETags are removed from the returned page only; the stored objects are untouched.
    if (withoutEtags)
      for (auto& object : page.objects)
        object.etag.reset();
    return page;
  }

  // Writes straight to `inner`, so seeding data neither trips failPut nor raises `puts`.
  void putText(const std::string& key, const std::string& text) {
    inner.put(key, Bytes(text.begin(), text.end()));
  }

  storage::MemoryObjectStore inner;
  // These sets are read without a lock, so fill them before other threads use the store.
  std::set<std::string> failGet, failList, failPut;  // key prefixes
  bool withoutEtags = false;
  std::map<std::string, int> gets;
  int puts = 0;

 private:
  std::mutex countMutex_;
  // A key shorter than the prefix doesn't match, and an empty prefix matches every key, which
  // makes all calls of that kind fail.
  static void spoil(const std::set<std::string>& prefixes, const std::string& key) {
    for (const auto& prefix : prefixes)
      if (key.compare(0, prefix.size(), prefix) == 0) throw storage::StoreUnavailable("spoilt", 503);
  }
};

// The library keys of one test library, shared by every device of it.
struct TestLibrary {
  // Must stay declared before `crypto`, which is initialised from it.
  crypto::LibraryKeys keys{"lib", crypto::GuardedKey::random(), crypto::GuardedKey::random(), Bytes(32, 1),
                           crypto::GuardedKey::random()};
  SodiumSyncCrypto crypto{keys};
};

// A stamp some milliseconds into the test epoch.
inline std::string testStamp(int64_t wall, const std::string& device) {
  return Hlc(1'700'000'000'000 + wall, 0, device).toString();
}

// An unsigned batch of one op, sealed at its key; `padding` lengthens it.
inline void putSealedBatch(storage::ObjectStore& store, const SodiumSyncCrypto& crypto,
                           const std::string& device, int64_t seq, size_t padding = 0) {
  auto op = std::make_shared<FileTrashed>();
  // Each unit of padding adds one byte to the JSON before sealing; with the default 0 the file id
  // is empty.
  op->fileId = std::string(padding, 'f');
  op->hlc = Hlc(1, 0, device);
  OpBatch batch = OpBatch::forPush(device, seq, 1, {op});
  std::string text = compactJson(batch.toJson());
  store.put(batch.key(), crypto.sealOpLog(Bytes(text.begin(), text.end()), batch.key()));
}

// A chunked snapshot's manifest (plain, as the fake reads it) and, unless told otherwise, its chunk 0.
inline std::string putPlainSnapshot(storage::ObjectStore& store, int64_t wall, const std::string& device,
                                    const std::map<std::string, int64_t>& cursors, bool withChunk = true) {
  std::string folder = "snapshots/" + testStamp(wall, device) + "~" + device + "/";
  Json manifest = Json::object();
  manifest["v"] = 2;
  // Stays 1 even when withChunk is false, so the manifest then announces a chunk the store doesn't
  // hold.
  manifest["chunks"] = 1;
  Json map = Json::object();
  // Cursors are stored as batch keys, not numbers: a cursor of 7 for "dev" becomes
  // opBatchKey("dev", 7), which readHistoryHead turns back into 7.
  for (const auto& [id, seq] : cursors)
    map[id] = opBatchKey(id, seq);
  manifest["cursors"] = map;
  std::string text = compactJson(manifest);
  store.put(folder + "manifest", Bytes(text.begin(), text.end()));
  std::string chunk = R"({"v":2,"files":[]})";
  if (withChunk) store.put(folder + "0", Bytes(chunk.begin(), chunk.end()));
  return folder + "manifest";
}

// Stands in for the sync engine: pins read from the devices rows, verdicts from the batch judge, a mutex
// for the round lock, snapshot manifests stored as plain JSON, and a snapshot writer that records what it
// was asked and puts a manifest.
class FakeEngineHost : public DeviceTrustHost, public WriteBackHost {
 public:
  FakeEngineHost(db::LibraryDb& db, storage::ObjectStore& store, std::string deviceId)
      : db_(db), store_(store), deviceId_(std::move(deviceId)) {}

  // Built on first use and then kept, so revocations added to the database later go unnoticed
  // until clearRevocationCache. That call also ends the life of the state returned here, so don't
  // hold the reference across it.
  const RevocationState& revocationState() override {
    if (!cache_) cache_ = revocationStateOf(db_.allRevocations());
    return *cache_;
  }
  void clearRevocationCache() override {
    cache_.reset();
    ++cacheClears;
  }
  // An unknown device, a missing or empty key and undecodable base64 all give no pin. The row is
  // read anew on each call, so a changed key counts from the next judge call on.
  std::optional<SigningPin> pinOf(const std::string& deviceId) override {
    auto row = db::deviceById(db_, deviceId);
    if (!row || !row->signKey() || row->signKey()->empty()) return std::nullopt;
    auto key = base64Decode(*row->signKey());
    if (!key) return std::nullopt;
    return SigningPin{*key, row->signedFromSeq()};
  }
  void ensureDeviceKnown(const std::string& deviceId) override { ensured.push_back(deviceId); }
  BatchJudgement judge(const std::string& deviceId, const std::string& key, ByteView opened) override {
    return judgeBatch(key, opened, pinOf(deviceId));
  }
  std::map<std::string, std::string>& noticeTags() override { return noticeTags_; }
  std::shared_ptr<const DeviceSigner> loadedSigner() override { return signer; }
  // The mutex is not recursive: a body that enters underRoundLock again on the same host would
  // block itself. The count rises before the body runs, so a throwing body is counted too.
  void underRoundLock(const std::function<void()>& body) override {
    std::lock_guard lock(roundLock_);
    ++lockedBodies;
    body();
  }
  void recordIdentity() override { ++identityCalls; }
  void publishSigningKey() override { ++publishCalls; }
  // Uploads nothing; it hands back whatever outcome the test has set.
  PushOutcome push() override {
    ++pushes;
    return pushOutcome;
  }

  bool hasSigning() const override { return signing; }
  std::set<std::string> removedWriters() override {
    std::set<std::string> out;
    for (const auto& [device, limit] : revocationState().trustedLimits())
      if (device != deviceId_) out.insert(device);
    return out;
  }
  int64_t lastOwnSeq() override { return db::readKvInt(db_, "lastOwnSeq", 0); }
  // An absent head and a missing object both give an empty result, but other store errors, such as
  // an outage, reach the caller.
  std::optional<HistoryHead> readHistoryHead(const SnapshotRef& ref, const ByteListener& onBytes) override {
    if (absentHeads.count(ref.key)) return std::nullopt;
    Bytes bytes;
    try {
      bytes = store_.get(ref.key);
    } catch (const storage::ObjectNotFound&) {
      return std::nullopt;
    }
    if (onBytes) onBytes(static_cast<int64_t>(bytes.size()));
    Json manifest = decodeJsonObject(bytes);
    HistoryHead head{ref, manifest, {}};
    if (auto cursors = manifest.find("cursors"); cursors != manifest.end() && cursors->is_object())
      for (const auto& [device, key] : cursors->items()) {
        auto where = key.is_string() ? parseOpKey(key.get<std::string>()) : std::nullopt;
        // A cursor counts only if its key parses and names the same device as its entry. An entry
        // for "a" that holds a key of "b" is dropped silently.
        if (where && where->first == device) head.cursors.emplace_back(device, where->second);
      }
    return head;
  }
  Json readSnapshotObject(const std::string& key, const SnapshotRef&, const ByteListener& onBytes) override {
    Bytes bytes = store_.get(key);
    if (onBytes) onBytes(static_cast<int64_t>(bytes.size()));
    return decodeJsonObject(bytes);
  }
  std::vector<std::string> listAllPrefixes(const std::string& prefix) override {
    std::vector<std::string> out;
    storage::ListOptions options;
    options.delimiter = "/";
    while (true) {
      auto page = store_.list(prefix, options);
      out.insert(out.end(), page.commonPrefixes.begin(), page.commonPrefixes.end());
      // A truncated page without a position to continue from also ends the loop; otherwise the
      // same page would be fetched forever.
      if (!page.truncated || !page.nextStartAfter) return out;
      options.startAfter = page.nextStartAfter;
    }
  }
  std::vector<OpPtr> opsOfRows(const std::vector<db::OutboxRow>& rows) override {
    std::vector<OpPtr> ops;
    for (const auto& row : rows) {
      auto json = parseJson(row.opJson());
      // Rows whose JSON doesn't parse to an object are skipped, so the result can be shorter than
      // the input.
      if (json && json->is_object()) ops.push_back(OpCodec::decode(*json));
    }
    return ops;
  }
  Bytes batchBytes(const OpBatch& batch) override {
    // With a signer, a copy gets version 2 and is signed together with its key, so the caller's
    // batch stays as it was. Without one, the bytes are the batch's plain JSON.
    if (signer) {
      OpBatch copy = batch;
      copy.v = 2;
      return signOpLine(copy.toJson(), batch.key(), *signer);
    }
    std::string text = compactJson(batch.toJson());
    return Bytes(text.begin(), text.end());
  }
  void writeHead(int64_t seq) override { heads.push_back(seq); }
  void refreshDeviceRecord(const std::string& name) override { records.push_back(name); }
  std::optional<SnapshotWritten> writeSnapshot(const SnapshotWriteRequest& request) override {
    // keyHlc is dereferenced unchecked, so each request must carry one.
    snapshotRequests.push_back(request.keyHlc->toString());
    std::string folder = "snapshots/" + request.keyHlc->toString() + "~" + deviceId_ + "/";
    std::string chunk = R"({"v":2})";
    // The manifest goes last. With snapshotChunks at 2 the order is chunk 0, onChunk(1), chunk 1,
    // onChunk(2), beforeManifest, manifest. A callback that throws therefore leaves chunks without
    // a manifest, as an interrupted write would.
    for (int64_t n = 0; n < snapshotChunks; ++n) {
      store_.put(folder + std::to_string(n), Bytes(chunk.begin(), chunk.end()));
      if (request.onChunk) request.onChunk(n + 1);
    }
    if (request.beforeManifest) request.beforeManifest(snapshotFiles);
    std::string key = folder + "manifest";
    // Carries no cursors, so readHistoryHead returns an empty cursor list for it.
    std::string manifest = R"({"v":2,"chunks":)" + std::to_string(snapshotChunks) + "}";
    store_.put(key, Bytes(manifest.begin(), manifest.end()));
    return SnapshotWritten{snapshotChunks, snapshotFiles, key};
  }
  bool snapshotLoadPending() override { return db::getKv(db_, "snapshotLoadKey").has_value(); }
  bool isFreshIndex() override { return db::isBlankIndex(db_); }

  bool signing = true;
  // Heads the snapshot reader treats as none (a revoked author, chunks missing).
  std::set<std::string> absentHeads;
  // Null by default, which makes batchBytes return unsigned batches; `signing` is a separate
  // switch and doesn't affect that.
  std::shared_ptr<const DeviceSigner> signer;
  PushOutcome pushOutcome;
  int64_t snapshotChunks = 1;
  int64_t snapshotFiles = 0;

  int cacheClears = 0;
  int lockedBodies = 0;
  int identityCalls = 0;
  int publishCalls = 0;
  int pushes = 0;
  std::vector<std::string> ensured;
  std::vector<int64_t> heads;
  std::vector<std::string> records;
  std::vector<std::string> snapshotRequests;

 private:
  db::LibraryDb& db_;
  storage::ObjectStore& store_;
  std::string deviceId_;
  std::mutex roundLock_;
  // Empty means not built yet or cleared; revocationState fills it.
  std::optional<RevocationState> cache_;
  std::map<std::string, std::string> noticeTags_;
};

}  // namespace ombrel::sync::fakes
