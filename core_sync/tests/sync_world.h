#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core_storage/src/common/object_store.h"
#include "core_sync/src/op_writer.h"
#include "core_sync/src/sync_engine/sync_engine.h"
#include "core_sync/tests/engine_test_support.h"
#include "core_sync/tests/replicator_fixtures.h"
#include "testing/src/forwarding_store.h"

// Several devices of one library, each with its own SQLCipher index, writer, engine and signing key,
// sharing one home store; with a store that fails on purpose and the checks that they all agree.
namespace ombrel::sync::world {

// Forwards to the home store and, while `failing` is on, spoils calls: refused before they happen (busy,
// unreachable, full, denied), answers lost after a write landed, replaces cut off with half the object
// written, listings cut short (a short page, or the tail silently missing), and slow calls that give
// other threads their turn first. Each decision is drawn from the seed, the call's kind,
// its key and how often that call was made, so threads racing on other keys do not change it.
class UnreliableStore : public testing::ForwardingStore {
 public:
  UnreliableStore(storage::ObjectStore& inner, uint64_t seed) : ForwardingStore(inner), seed_(seed) {}

  std::atomic<bool> failing{false};
  int percent = 8;  // of calls spoilt in each way

  Bytes get(const std::string& key, std::optional<int64_t> start, std::optional<int64_t> end) override;
  storage::ObjectData getObject(const std::string& key, std::optional<int64_t> start,
                                std::optional<int64_t> end) override;
  std::optional<storage::ObjectInfo> head(const std::string& key) override;
  storage::ObjectInfo put(const std::string& key, ByteView bytes,
                          const storage::PutOptions& options) override;
  void deleteObject(const std::string& key) override;
  storage::ListPage list(const std::string& prefix, const storage::ListOptions& options) override;

  int spoilt() const { return spoilt_; }

 private:
  // A number below 100 for this call; the same for the same seed, call and count.
  int draw(const std::string& kind, const std::string& key);
  bool spoil(const std::string& kind, const std::string& key, int slot);
  void before(const std::string& kind, const std::string& key);

  uint64_t seed_;
  std::mutex mutex_;
  std::map<std::string, int> calls_;
  std::atomic<int> spoilt_{0};
};

// Everything the devices of one library share. Time starts at the real time: the janitor judges a batch's
// age by the store's clock, which real servers and the memory store keep by it.
struct Library {
  fixtures::TestLibrary keys;
  fakes::MemorySecrets secrets;
  std::atomic<int64_t> now{std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count()};
};

// An empty index with its schema, built once per process; devices open copies of it.
const std::filesystem::path& madeIndex();

// One device: its index, replicator, clock, writer, signing and engine, with every round step wired and
// thresholds low enough that snapshots and the janitor's deletions happen within a case.
struct Device {
  // `skewMs`: how far this device's clock is off the library's time.
  Device(Library& library, storage::ObjectStore& store, std::string deviceId, int64_t skewMs = 0);

  std::vector<std::string> liveFiles();
  std::vector<std::string> liveCollections();
  std::string dump(const fixtures::TestLibrary& keys) { return fixtures::canonicalDump(*index, keys); }

  Library& library;
  std::string id;
  db::fixtures::TestIndex index{madeIndex()};
  IndexReplicator replicator;
  HlcClock clock;
  OpWriter writer;
  SodiumSyncSigning signing;
  SyncEngine engine;
};

// Writes one random change a user could make on `device`, on what its index shows. Files and albums get
// ids of their own (device id and a count), as real ones are unique.
class ChangeMaker {
 public:
  explicit ChangeMaker(std::mt19937_64& random) : random_(random) {}
  // Answers a short text of what was written, for the trace of a failing seed.
  std::string write(Device& device);

 private:
  template <class T>
  const T& pick(const std::vector<T>& from) {
    return from[random_() % from.size()];
  }
  bool coin(int percent = 50) { return static_cast<int>(random_() % 100) < percent; }
  std::string metaJson(const std::string& fileId);
  std::string collectionFor(Device& device);

  std::mt19937_64& random_;
  int count_ = 0;
};

// Every op the devices wrote, from their outboxes, applied to a fresh index in stamp order: the library
// that all of them must hold in the end.
std::string expectedDump(std::vector<Device*> devices, fixtures::TestLibrary& keys);

// Rows marked as pushed whose op is not in the batch the row names: acknowledged writes that were lost.
// A batch the janitor deleted is not read; instead every device of `all` must have applied it.
std::vector<std::string> lostAcknowledged(Device& device, storage::ObjectStore& store,
                                          const std::vector<Device*>& all = {});

// What is wrong with the device's record and head in the home store: each must open, and the head must
// name the device's last pushed batch. Nothing when both are sound.
std::vector<std::string> unsoundRecordAndHead(Device& device, storage::ObjectStore& store);

// A seed from the environment (replays one case), how many cases to run otherwise and how many steps each
// takes: OMBREL_CONVERGENCE_SEED, OMBREL_CONVERGENCE_CASES and OMBREL_CONVERGENCE_STEPS.
std::optional<uint64_t> seedFromEnvironment();
int casesFromEnvironment(int fallback);
int stepsFromEnvironment(int fallback);

}  // namespace ombrel::sync::world
