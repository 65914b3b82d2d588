/*
 * Answers what a shard reader asks about a writer, its revocation and its pinned key, from the
 * sync engine's state, under the engine's round lock.
 */
#include "features/search/scan/engine_shard_trust.h"

namespace ombrel::search {

namespace {

class EngineShardTrust final : public ShardTrust {
 public:
  explicit EngineShardTrust(std::shared_ptr<sync::SyncEngine> engine) : engine_(std::move(engine)) {}

  bool isRevoked(const std::string& deviceId) override {
    return engine_->underRoundLock([&] { return engine_->revocationState().isRevoked(deviceId); });
  }
  std::optional<Bytes> pinnedKey(const std::string& deviceId) override {
    return engine_->underRoundLock([&]() -> std::optional<Bytes> {
      // Has to come before the lookup: a device that is new here may have no pin yet, and its
      // shard would be put off.
      engine_->ensureDeviceKnown(deviceId);
      auto pin = engine_->pinOf(deviceId);
      if (!pin) return std::nullopt;
      return pin->key;
    });
  }

 private:
  std::shared_ptr<sync::SyncEngine> engine_;
};

}  // namespace

std::shared_ptr<ShardTrust> engineShardTrust(std::shared_ptr<sync::SyncEngine> engine) {
  return std::make_shared<EngineShardTrust>(std::move(engine));
}

}  // namespace ombrel::search
