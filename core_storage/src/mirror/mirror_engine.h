#pragma once

// One pass of keeping a mirror store equal to the home, originals aside: a lease so that devices take
// turns, a check that the home holds this library, the key bundle brought across, the walk, the copies
// (in parts that resume across passes for large objects) and deletes of what the home lost long ago,
// held while anything looks wrong. Blocking; the copies run on a few worker threads.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core_base/src/bytes.h"
#include "core_base/src/clock.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/mirror/mirror_state.h"
#include "core_storage/src/mirror/mirror_walk.h"
#include "core_storage/src/move/move_item.h"

namespace ombrel::storage {

enum class MirrorPhase { listing, copying, deleting };
enum class MirrorOutcome { busy, complete, failed, partial };
const char* mirrorOutcomeName(MirrorOutcome outcome);

struct MirrorProgress {
  MirrorPhase phase = MirrorPhase::listing;
  int64_t objects = 0;
  int64_t bytes = 0;
  int64_t doneObjects = 0;
  int64_t doneBytes = 0;
  int64_t listed = 0;
  bool operator==(const MirrorProgress&) const = default;
};

struct MirrorReport {
  MirrorOutcome outcome = MirrorOutcome::failed;
  MirrorState state;
};

inline constexpr const char* kMirrorLeaseKey = "_mirror/lease";
inline constexpr int64_t kMirrorDeleteGraceMs = 2'592'000'000;

// The most replacements (or deletes) one pass makes against `t` objects on the mirror.
int64_t mirrorChangeLimit(int64_t t);
// Part size of a new copy in parts of `size` bytes: the store's fixed size, else `smallest` up to 9,000
// parts, else whole MiB.
int64_t mirrorPartSize(int64_t size, const StoreCapabilities& caps, int64_t smallest = 8'388'608);

// Remembers the highest operation of each device seen in the home; true when the mirror holds an
// operation beyond it (somebody else writes into the mirror).
bool noteTails(MirrorState& state, const MirrorWalk& walk);

// Why deletes are held. An approval (`approved` deletes given for the hold `approvedHold`) lifts only
// that hold, and only while no more deletes would go than were approved; an empty home is never lifted.
std::optional<DeleteHold> decideDeleteHold(std::optional<DeleteHold> approvedHold, int64_t approved,
                                           int64_t deletes, bool foreign, int64_t highWater,
                                           int64_t targetFileObjects, int64_t sourceFileObjects);

struct MirrorEngineSettings {
  ObjectStore* source = nullptr;
  ObjectStore* target = nullptr;
  std::filesystem::path statePath;
  std::string libraryId;
  Bytes bundle;        // this device's copy of the key bundle
  std::string holder;  // this device's id
  std::function<bool()> go = [] { return true; };
  std::function<void(const MirrorProgress&)> onProgress = nullptr;
  std::function<void(const std::string&)> warn = nullptr;
  std::function<bool(const std::string&)> isOriginalKey = storage::isOriginalKey;
  int workers = 3;
  int64_t partSize = 8'388'608;  // the single-copy limit and smallest part
  int64_t deleteGraceMs = kMirrorDeleteGraceMs;
  int64_t leaseForMs = 600'000;
  int64_t renewEveryMs = 120'000;
  int64_t budgetMs = 1'800'000;
  Clock* clock = nullptr;  // the system clock when none
};

class MirrorEngine {
 public:
  explicit MirrorEngine(MirrorEngineSettings settings);
  ~MirrorEngine();
  MirrorEngine(const MirrorEngine&) = delete;
  MirrorEngine& operator=(const MirrorEngine&) = delete;

  // Throws MirrorStateUnreadable before anything else happens when the state cannot be read; errors
  // that are neither store errors nor the engine's own pass on, after the state was saved.
  MirrorReport run();

  // A store error's text form; another error's type name.
  static std::string describe(const std::exception& error);

 private:
  class Pass;
  MirrorEngineSettings s_;
};

}  // namespace ombrel::storage
