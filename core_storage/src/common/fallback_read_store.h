#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "core_base/src/clock.h"
#include "core_storage/src/common/object_store.h"

namespace ombrel::storage {

// Stands for a primary store and stores holding copies of its objects. Writes, deletes and
// listings go to the primary alone; reads fall back to the copies when the primary is missing an
// object or unreachable, and a stream that breaks is resumed on another store where it broke.
// After an outage of the primary it rests for a while: reads ask the copies first. Owns none of
// the stores.
class FallbackReadStore final : public ObjectStore, public DescribedStore {
 public:
  FallbackReadStore(ObjectStore& primary, std::vector<ObjectStore*> fallbacks,
                    std::function<void()> onFallbackRead = nullptr, int64_t restMs = 60'000,
                    Clock& clock = SystemClock::instance());

  Bytes get(const std::string& key, std::optional<int64_t> start = std::nullopt,
            std::optional<int64_t> end = std::nullopt) override;
  ObjectData getObject(const std::string& key, std::optional<int64_t> start = std::nullopt,
                       std::optional<int64_t> end = std::nullopt) override;
  std::unique_ptr<ByteStream> openRead(const std::string& key, std::optional<int64_t> start = std::nullopt,
                                       std::optional<int64_t> end = std::nullopt) override;
  std::optional<ObjectInfo> head(const std::string& key) override;

  // The rest reaches the primary unchanged.
  ObjectInfo put(const std::string& key, ByteView bytes, const PutOptions& options = {}) override;
  ObjectInfo copy(const std::string& sourceKey, const std::string& targetKey, int64_t size,
                  bool publicRead = false) override;
  void deleteObject(const std::string& key) override;
  void deleteMany(const std::vector<std::string>& keys) override;
  ListPage list(const std::string& prefix, const ListOptions& options = {}) override;
  std::string createMultipartUpload(const std::string& key) override;
  PartEtag uploadPart(const std::string& key, const std::string& uploadId, int partNumber,
                      ByteView bytes) override;
  ObjectInfo completeMultipartUpload(const std::string& key, const std::string& uploadId,
                                     const std::vector<PartEtag>& parts) override;
  void abortMultipartUpload(const std::string& key, const std::string& uploadId) override;

  StoreCapabilities capabilities() const override { return capabilitiesOf(primary_); }
  std::optional<StoreSpace> space() override { return spaceOf(primary_); }

  ObjectStore& primary() const { return primary_; }
  // The stores a read starting now asks, in order.
  std::vector<ObjectStore*> readOrder() const;
  // Whether a failure of one store lets a read go on to the next.
  static bool passesOn(const std::exception_ptr& error);

 private:
  template <typename T>
  T firstAnswer(const std::function<T(ObjectStore&)>& read, ObjectStore** source = nullptr);
  void notifyFallback() const;

  ObjectStore& primary_;
  std::vector<ObjectStore*> fallbacks_;
  std::function<void()> onFallbackRead_;
  int64_t restMs_;
  Clock& clock_;
  std::atomic<int64_t> primaryRestUntil_ = 0;
};

}  // namespace ombrel::storage
