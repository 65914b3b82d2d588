#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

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

}  // namespace ombrel::sync::fakes
