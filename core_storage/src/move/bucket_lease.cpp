#include "core_storage/src/move/bucket_lease.h"

#include <limits>

#include "core_base/src/json.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::storage {

std::optional<LeaseRecord> parseLease(ByteView bytes) {
  // nlohmann refuses text that is not UTF-8, so bad bytes are no lease like any other bad text.
  Json json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  auto holder = json.find("holder");
  auto expires = json.find("expiresMs");
  if (holder == json.end() || !holder->is_string() || expires == json.end() || !expires->is_number_integer())
    return std::nullopt;
  if (expires->is_number_unsigned() &&
      expires->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return std::nullopt;
  return LeaseRecord{holder->get<std::string>(), expires->get<int64_t>()};
}

std::string leaseText(const LeaseRecord& lease) {
  // Member order matters to readers that compare texts: v, holder, expiresMs.
  Json json = Json::object();
  json["v"] = 1;
  json["holder"] = lease.holder;
  json["expiresMs"] = lease.expiresMs;
  return json.dump();
}

BucketLease::BucketLease(ObjectStore& store, std::string key, std::string holder,
                         std::function<int64_t()> now, int64_t lifetimeMs)
    : store_(store),
      key_(std::move(key)),
      holder_(std::move(holder)),
      now_(std::move(now)),
      lifetimeMs_(lifetimeMs) {}

BucketLease::Seen BucketLease::read() {
  try {
    auto data = store_.getObject(key_);
    return {parseLease(data.bytes), data.info.etag, true};
  } catch (const ObjectNotFound&) {
    return {};
  }
}

bool BucketLease::write(const Seen& seen) {
  const std::string text = leaseText({holder_, now_() + lifetimeMs_});
  const ByteView bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  PutOptions options;
  options.contentType = "application/json";
  if (!seen.present)
    options.ifNoneMatch = true;
  else if (seen.etag)
    options.ifMatch = *seen.etag;
  try {
    store_.put(key_, bytes, options);
  } catch (const PreconditionFailed&) {
    return false;
  } catch (const UnsupportedCondition&) {
    // A store that evaluates no conditions gets the plain write: turns are then kept by the expiry alone.
    store_.put(key_, bytes, PutOptions{.contentType = "application/json"});
  }
  return true;
}

bool BucketLease::take() {
  auto seen = read();
  if (seen.lease && seen.lease->holder != holder_ && seen.lease->expiresMs > now_()) return false;
  return write(seen);
}

bool BucketLease::renew() {
  try {
    auto seen = read();
    if (seen.lease && seen.lease->holder != holder_) return false;
    return write(seen);
  } catch (const StoreException&) {
    return true;
  }
}

void BucketLease::release() {
  try {
    auto seen = read();
    if (seen.lease && seen.lease->holder == holder_) store_.deleteObject(key_);
  } catch (const StoreException&) {
    // Left behind, it ends at its expiry.
  }
}

}  // namespace ombrel::storage
