/*
 * Turns a bucket's answers about versioning and Object Lock into a headline and body for the user.
 * storeRetentionProvider finds the store, reads the bucket on a worker and gives back its
 * retention, which retentionSummary maps to a text by trying the cases in order until one fits.
 * showsKeeping decides for both the provider and the note whether a store counts as S3 at all.
 */
#include "features/stores/retention/store_keeping.h"

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core_storage/src/s3/s3_object_store.h"
#include "features/stores/records/store_providers.h"

namespace ombrel::stores {

using storage::BucketLock;
using storage::BucketLockMode;
using storage::BucketVersioning;

namespace {

const ScopedLog kKeepingLog("store keeping");

// Strips spaces only, not tabs or line breaks. Text made of nothing but spaces gives an empty
// string.
std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace

KeepingText retentionSummary(const storage::BucketRetention& r) {
  // A missing period counts as 0, which fails the test for a held bucket below. 1 gives "1 day"
  // and 365 gives "365 days".
  const int64_t days = r.days.value_or(0);
  const std::string period = days == 1 ? "1 day" : std::to_string(days) + " days";
  // All three are needed: the mode is dereferenced inside, and a lock without a positive period
  // holds nothing by default.
  if (r.lock == BucketLock::on && r.mode && days > 0) {
    std::string remover = *r.mode == BucketLockMode::compliance
                              ? "no device and no key can remove it, yours included"
                              : "only a key allowed to bypass governance mode can remove it";
    // Added only when versioning is known to be on. Otherwise it is empty, and trimmed removes the
    // space left after the last full stop.
    std::string later = r.versioning == BucketVersioning::enabled
                            ? "After that, a delete or an overwrite leaves the old version behind until a "
                              "lifecycle rule at the "
                              "provider removes it, and old versions are billed like the rest. A key allowed "
                              "to delete versions "
                              "can still remove them."
                            : "";
    return {
        "Held for " + period + " by Object Lock",
        trimmed("Every file is kept for " + period +
                " after it was written, whatever any device does: in that time " + remover + ". " + later)};
  }
  // Reached when the mode or a positive period is missing. It stands before the versioning cases,
  // so a lock that is on decides the text whatever versioning says.
  if (r.lock == BucketLock::on)
    return {
        "Object Lock is on, with no period",
        "The bucket sets no default period and the app sets none per file, so Object Lock holds nothing yet. "
        "Old "
        "versions stay until a lifecycle rule or a key allowed to delete versions removes them, and they are "
        "billed like the rest."};
  // From here on the lock is off or unknown, and this text holds for both.
  if (r.versioning == BucketVersioning::enabled)
    return {"Old versions are kept",
            "A delete or an overwrite leaves the old version behind until a lifecycle rule at the provider "
            "removes "
            "it, and old versions are billed like the rest. A key allowed to delete versions, such as a "
            "full-access "
            "key on one of your devices, can still remove them."};
  if (r.versioning == BucketVersioning::suspended)
    return {"Versioning is paused",
            "A delete now removes a file for good. Versions from before the pause stay until something "
            "removes them."};
  // Needs both answers to be a clear no. With the lock unknown, the next case says so instead of
  // claiming that nothing is kept.
  if (r.versioning == BucketVersioning::never && r.lock == BucketLock::off)
    return {"Nothing is kept after a delete",
            "Anyone with this store's keys can delete everything in it for good, from a stolen or infected "
            "device "
            "too. Versioning or Object Lock, switched on at the provider, would keep a copy."};
  if (r.versioning == BucketVersioning::never)
    return {
        "No old versions are kept",
        "A delete removes a file for good. Whether the bucket has Object Lock, the provider did not say."};
  // Every known versioning state has returned by now, so only the lock's answer is left to tell.
  if (r.lock == BucketLock::off)
    return {"Not known",
            "There is no Object Lock. Whether old versions are kept, the provider did not say; its console "
            "shows it."};
  return {"Not known",
          "The provider did not say whether it keeps deleted files. Its console shows whether versioning or "
          "Object "
          "Lock is on."};
}

KeepingText keepingWhileAsking() {
  return {std::nullopt, "Asking the provider."};
}

KeepingText keepingAfterFailure(const std::optional<std::string>& errorText) {
  if (!errorText) return {std::nullopt, "The provider could not be asked."};
  return {std::nullopt, "The provider could not be asked: " + *errorText};
}

std::optional<std::string> keepingNote(const StoreEntry& entry) {
  // The text speaks of Object Lock, so a library store that is not on S3 gets no note either.
  if (entry.home || entry.role != storage::StoreRole::library || !showsKeeping(entry)) return std::nullopt;
  return "A copy in a bucket with Object Lock, reached with a key that may write but not delete, is the one "
         "a stolen "
         "laptop or ransomware cannot wipe: the provider keeps what was there whatever a device sends. What "
         "left the "
         "home then stays here too, and is billed.";
}

bool showsKeeping(const StoreEntry& entry) {
  // The cast gives null for another kind of store and for an entry with no store, so both answer
  // false.
  return dynamic_cast<storage::S3ObjectStore*>(entry.store.get()) != nullptr;
}

const FutureProviderFamily<std::optional<storage::BucketRetention>, std::string> storeRetentionProvider(
    "storeRetentionProvider",
    [](Ref& ref, std::string storeId) -> QCoro::Task<std::optional<storage::BucketRetention>> {
      const auto& stores = ref.watch(libraryStoresProvider);
      const auto* entry = stores.entryById(storeId);
      // An id that is no longer in the list ends here too, with no retention and no error.
      if (!entry || !showsKeeping(*entry)) co_return std::nullopt;
      // The worker holds its own shared pointer, so the client lives through the read even if the
      // entry goes away meanwhile. The entry is not touched after the wait.
      auto store = std::dynamic_pointer_cast<storage::S3ObjectStore>(entry->store);
      auto retention = co_await onWorker([store] { return storage::readBucketRetention(*store); });
      kKeepingLog.i("bucket retention read: " + retention.toString());
      co_return retention;
    });

}  // namespace ombrel::stores
