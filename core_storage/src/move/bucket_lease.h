#pragma once

// A lease object in a store by which the devices of one library take turns at a job (moving originals,
// mirroring a store). It holds {"v": 1, "holder", "expiresMs"} and is valid until its expiry, in the
// store's time. Taking and renewing write it only on the version just read (where the store evaluates
// conditions), so two devices that find it free at once cannot both hold it, and a holder that stalled
// past its expiry finds out at its next renewal instead of working beside the next one. Blocking.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core_base/src/bytes.h"
#include "core_storage/src/common/object_store.h"

namespace ombrel::storage {

struct LeaseRecord {
  std::string holder;
  int64_t expiresMs = 0;
  bool operator==(const LeaseRecord&) const = default;
};

// None for anything that does not hold a lease: not UTF-8, not JSON, not an object with a text
// "holder" and an integer "expiresMs".
std::optional<LeaseRecord> parseLease(ByteView bytes);
std::string leaseText(const LeaseRecord& lease);

inline constexpr int64_t kLeaseLifetimeMs = 600'000;

class BucketLease {
 public:
  // `now` is the store's time in epoch milliseconds (the local clock plus the store's offset).
  BucketLease(ObjectStore& store, std::string key, std::string holder, std::function<int64_t()> now,
              int64_t lifetimeMs = kLeaseLifetimeMs);

  // True when this holder now holds the lease; false when another holder's lease is still valid (or
  // another device wrote it at the same moment). A missing object, one that holds no lease, an expired
  // one and one of this holder count as free. Store errors of the read and the write are thrown.
  bool take();
  // Writes the lease again after reading it. False once it names another holder or changed under this
  // one: the job must stop. Store errors are swallowed (true): the lease lasts until its expiry.
  bool renew();
  // Deletes the lease while it still names this holder. Never throws a store error.
  void release();

  const std::string& key() const { return key_; }

 private:
  struct Seen {
    std::optional<LeaseRecord> lease;
    std::optional<std::string> etag;
    bool present = false;
  };
  Seen read();
  // Writes a fresh lease on what was read; false when the store says it changed meanwhile.
  bool write(const Seen& seen);

  ObjectStore& store_;
  std::string key_;
  std::string holder_;
  std::function<int64_t()> now_;
  int64_t lifetimeMs_;
};

}  // namespace ombrel::storage
