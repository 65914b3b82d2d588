#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core_storage/src/common/object_store.h"
#include "core_sync/src/oplog/listing.h"
#include "core_sync/src/oplog/op_batch.h"

namespace ombrel::sync::fakes {

// The device secrets of one test machine, shared by every device of it.
class MemorySecrets : public DeviceSecrets {
 public:
  std::optional<Bytes> readSigningSeed(const std::string& deviceId) override {
    std::lock_guard lock(mutex_);
    auto found = seeds_.find(deviceId);
    return found == seeds_.end() ? std::nullopt : std::optional<Bytes>(found->second);
  }
  void writeSigningSeed(const std::string& deviceId, ByteView seed) override {
    std::lock_guard lock(mutex_);
    seeds_[deviceId] = Bytes(seed.begin(), seed.end());
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Bytes> seeds_;
};

// Every key under `prefix`, in the store's order.
inline std::vector<std::string> keysUnder(storage::ObjectStore& store, const std::string& prefix) {
  std::vector<std::string> keys;
  for (const auto& object : listAllObjects(store, prefix))
    keys.push_back(object.key);
  return keys;
}

}  // namespace ombrel::sync::fakes
