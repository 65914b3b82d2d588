#pragma once

// Reads a small random sample of what the library keeps in its bucket (the newest snapshot and the
// history since, the face and search index manifests, thumbnails and originals) and tells whether another
// device could load the library from it. It changes nothing. Blocking: run it off the UI thread.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_base/src/cancel_token.h"
#include "core_base/src/clock.h"
#include "core_storage/src/common/object_store.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "core_sync/src/history_check/history_check.h"
#include "core_sync/src/oplog/sodium_sync_crypto.h"
#include "features/background/health/health_result.h"

namespace ombrel::background {

struct HealthBudget {
  int64_t thumbnails = 48;
  int64_t largeThumbnails = 6;
  int64_t originals = 2;
  int64_t originalMaxBytes = 16'777'216;
  int64_t originalsTotalBytes = 25'165'824;
  int64_t largeOriginals = 1;
  int64_t largeFromBytes = 16'777'216;
};

struct HealthStep {
  std::string label;
  int64_t done = 0;
  int64_t total = 0;  // 0: no count
  bool operator==(const HealthStep&) const = default;
};

// The bucket could not be reached; `cause` is the store's or the socket's error.
class HealthUnreachable : public std::runtime_error {
 public:
  HealthUnreachable(std::exception_ptr cause, std::string causeType)
      : std::runtime_error("HealthUnreachable(" + causeType + ")"),
        cause_(std::move(cause)),
        causeType_(std::move(causeType)) {}
  const std::exception_ptr& cause() const { return cause_; }
  const std::string& causeType() const { return causeType_; }

 private:
  std::exception_ptr cause_;
  std::string causeType_;
};

// One sampled file as the index records it.
struct SampledFile {
  std::string id;
  int64_t originalBytes = 0;  // stored size
  int64_t thumbSmallBytes = 0;
  int64_t thumbLargeBytes = 0;
  int fileEncVersion = 0;
  std::string contentHash;
  int64_t plainBytes = 0;
};

// The whole-original candidates taken, in order, within the count and the running byte total; a
// candidate that would pass the total is passed over.
std::vector<SampledFile> pickWholeOriginals(const std::vector<SampledFile>& candidates,
                                            const HealthBudget& budget);

class LibraryHealthCheck {
 public:
  using History = std::function<sync::HistoryReport(sync::RandomBelow random,
                                                    const std::function<void(int64_t, int64_t)>& onBatches)>;
  struct Deps {
    History history;  // the sync engine's history check
    std::shared_ptr<storage::ObjectStore> store;
    std::shared_ptr<sync::db::LibraryDb> db;
    std::shared_ptr<const sync::SodiumSyncCrypto> crypto;
    HealthBudget budget;
    sync::RandomBelow random;  // none: a seeded engine of its own
    Clock* clock = nullptr;
    CancelToken cancel;  // checked between reads; a cancelled check throws Cancelled
  };

  explicit LibraryHealthCheck(Deps deps);

  // Throws HealthUnreachable for a store or network failure, Cancelled when stopped; other errors pass.
  HealthResult check(const std::function<void(const HealthStep&)>& onStep = nullptr);

 private:
  struct FileTally;
  void step(const std::function<void(const HealthStep&)>& onStep, HealthStep value);
  int64_t checkIndexManifests(int64_t& unreadable, int64_t& bytes);
  std::vector<SampledFile> sampleFiles(const std::string& where, int64_t limit);
  void checkThumbnails(const SampledFile& file, int64_t number, FileTally& tally);
  void checkWholeOriginal(const SampledFile& file, FileTally& tally);
  void checkPartOriginal(const SampledFile& file, FileTally& tally);

  Deps deps_;
  Clock& clock_;
};

}  // namespace ombrel::background
