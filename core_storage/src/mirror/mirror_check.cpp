/*
 * Puts a candidate store through a row of tests and stops at the first that rejects it: same
 * configuration, S3 probe, key bundle, contents, and last a marker object written to the candidate
 * and looked up in the home store. The marker is written only once the contents have passed. A
 * store error that reaches the outer handler becomes an unreachable result.
 */
#include "core_storage/src/mirror/mirror_check.h"

#include "core_storage/src/common/paged_listing.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/mirror/bundle_identity.h"
#include "core_storage/src/move/move_item.h"

namespace ombrel::storage {

namespace {

// Keys under these prefixes do not count as contents, so a check marker left by an interrupted run
// does not make a store look occupied.
bool bookkeeping(const std::string& key) {
  return key.rfind("probe/", 0) == 0 || key.rfind("_mirror/", 0) == 0;
}

// Probes the bucket; only a bucket that does not exist is created, so a mistyped name or a refused
// listing never makes a bucket on the user's account.
ProbeResult probeOrCreate(S3ObjectStore& bucket) {
  ProbeResult probe = bucket.probe();
  if (probe.ok || probe.listingCode != "NoSuchBucket") return probe;
  bucket.createBucket();
  return bucket.probe();
}

}  // namespace

MirrorCheck MirrorCheck::run(const Input& in) {
  MirrorCheck check;
  check.config = in.config;
  if (in.homeConfig && in.config && in.homeConfig->sameBucket(*in.config)) {
    check.rejection = MirrorRejection::sameBucket;
    return check;
  }
  check.sameProvider =
      in.homeConfig && in.config && in.sameProvider && in.sameProvider(*in.homeConfig, *in.config);
  ObjectStore& store = *in.store;
  try {
    if (in.config)
      if (auto* bucket = dynamic_cast<S3ObjectStore*>(&store)) {
        check.probe = probeOrCreate(*bucket);
        if (!check.probe->ok) {
          check.rejection = MirrorRejection::unreachable;
          return check;
        }
        check.config = in.config->copyWith(std::nullopt, std::nullopt, check.probe->supportsIfNoneMatch,
                                           check.probe->supportsIfMatch);
      }
    // A missing bundle is no rejection: holdsLibrary stays false and the contents decide below.
    try {
      Bytes bytes = store.get("keys/bundle.v1");
      BundleIdentity identity;
      try {
        identity = BundleIdentity::parse(bytes);
      } catch (const FormatError&) {
        check.rejection = MirrorRejection::unreadableBundle;
        return check;
      }
      if (identity.libraryId != in.libraryId) {
        check.rejection = MirrorRejection::otherLibrary;
        return check;
      }
      check.holdsLibrary = true;
    } catch (const ObjectNotFound&) {
    }

    bool notEmpty = false;
    // With the library present, the full listing counts its objects. Without it, the first object
    // that is not bookkeeping settles the matter, so the count stops at 1.
    if (check.holdsLibrary || in.wasLibraryStore) {
      for (const auto& object : listAllObjects(store, "")) {
        if (bookkeeping(object.key)) continue;
        ++check.objects;
        if (!check.holdsLibrary) break;
      }
      notEmpty = !check.holdsLibrary && check.objects > 0;
    } else {
      // A single list call, so objects counts what this call returned and not necessarily the
      // whole store.
      for (const auto& object : store.list("").objects) {
        if (bookkeeping(object.key)) continue;
        ++check.objects;
        // A store that holds only originals may become one that holds everything.
        if (!isOriginalKey(object.key)) notEmpty = true;
      }
    }
    if (notEmpty) {
      check.rejection = MirrorRejection::notEmpty;
      return check;
    }

    // The candidate may be the home's bucket under another address: what one sees, the other sees too.
    Clock& clock = in.clock ? *in.clock : SystemClock::instance();
    // The time in the key keeps a marker left by an earlier run from being taken for this one.
    const std::string key = "_mirror/check-" + std::to_string(clock.nowMs() * 1000);
    const uint8_t zero = 0;
    store.put(key, ByteView(&zero, 1));
    bool seen = false;
    try {
      seen = in.homeStore->head(key).has_value();
    } catch (...) {
      // The marker is removed before the failure passes on. A store error from this delete is
      // dropped, so the first error is the one reported.
      try {
        store.deleteObject(key);
      } catch (const StoreException&) {
      }
      throw;
    }
    store.deleteObject(key);
    if (seen) check.rejection = MirrorRejection::sameBucket;
    return check;
  } catch (const StoreException& error) {
    // The error may have come halfway through a listing, so the count and holdsLibrary are reset;
    // the probe result stays.
    check.rejection = MirrorRejection::unreachable;
    check.holdsLibrary = false;
    check.objects = 0;
    check.error = error.toString();
    return check;
  }
}

}  // namespace ombrel::storage
