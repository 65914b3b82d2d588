/*
 * Tests a replacement access key pair against the current bucket and switches the app over only
 * when the bucket proves to hold this library. The pair passes through a chain of gates: different
 * from the present one, able to write conditionally, and in front of a key bundle with the
 * session's library id. The first gate that fails sets the text to return, and an empty result
 * means the pair was saved. Store calls run on a worker while the coroutine waits.
 */
#include "features/settings/screens/storage_keys_check.h"

#include <cctype>

#include "core/async/worker.h"
#include "core/log/log.h"
#include "core/session/session_states.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_crypto/src/key_bundle.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/s3/s3_object_store.h"

namespace ombrel::settings {
namespace {

const ScopedLog kKeysLog("settings.storage_keys");

// The cast matters: `std::isspace` is undefined for negative `char` values, which non-ASCII pasted
// text can produce. Text of spaces alone comes back empty.
std::string trimmed(const std::string& text) {
  size_t start = 0, end = text.size();
  while (start < end && std::isspace(static_cast<unsigned char>(text[start])))
    ++start;
  while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1])))
    --end;
  return text.substr(start, end - start);
}

// Carries the worker's finding back as a value, so a missing or unreadable bundle gets its own
// answer instead of the general error text.
enum class BundleFound { missing, unreadable, other, ours };

}  // namespace

std::string keyInUseText(const std::string& accessKey) {
  // A key of four characters or fewer is not quoted, since its ending would be the whole key;
  // "ABCDEFGH" shows as "…EFGH".
  const std::string key =
      accessKey.size() > 4 ? "the key …" + accessKey.substr(accessKey.size() - 4) : "a key";
  return "Now in use: " + key + ". Delete that pair at the provider once every device has the new one.";
}

QCoro::Task<std::optional<std::string>> checkAndSaveKeys(StorageKeysParts parts, storage::S3Config current,
                                                         std::string accessKey, std::string secretKey) {
  const std::string access = trimmed(accessKey);
  const std::string secret = trimmed(secretKey);
  // Both halves must match: the same access key with a new secret is still checked.
  if (access == current.accessKey() && secret == current.secretKey())
    co_return std::string("These are the keys this device has already.");
  storage::S3Config next = current.copyWith(access, secret);

  std::shared_ptr<storage::ObjectStore> store;
  std::optional<std::string> answer;
  try {
    store = parts.open(next);
    if (auto* s3 = dynamic_cast<storage::S3ObjectStore*>(store.get())) {
      // The raw pointer stays valid because `store` lives in the coroutine across the wait.
      auto probing = onWorker([s3] { return s3->probe(); });
      const storage::ProbeResult probe = co_await std::move(probing);
      if (!probe.ok) {
        answer = probe.canList ? std::string("These keys can read the bucket but not write to it.")
                               : "These keys do not open the bucket " + current.bucket() + ".";
      } else if (!probe.supportsIfNoneMatch || !probe.supportsIfMatch) {
        // Unguarded bundle writes would let two devices overwrite each other's keys: the home's writes
        // are conditional or not made.
        answer = storage::errorMessage(std::make_exception_ptr(HomeUnfit()), std::nullopt);
      } else {
        next = next.copyWith(std::nullopt, std::nullopt, probe.supportsIfNoneMatch, probe.supportsIfMatch);
        // The store learns the findings too.
        store = std::make_shared<storage::S3ObjectStore>(next);
      }
    }
    if (!answer) {
      // Without a library id even a readable bundle counts as `other`, so nothing is saved.
      const std::optional<std::string> ours = parts.libraryId ? parts.libraryId() : std::nullopt;
      auto reading = onWorker([store, ours] {
        try {
          storage::ObjectData object = store->getObject("keys/bundle.v1");
          const crypto::KeyBundleV1 bundle = crypto::KeyBundleV1::parse(object.bytes);
          return ours && bundle.libraryId() == *ours ? BundleFound::ours : BundleFound::other;
        } catch (const storage::ObjectNotFound&) {
          return BundleFound::missing;
        } catch (const crypto::CryptoFailure&) {
          return BundleFound::unreadable;
        }
      });
      switch (co_await std::move(reading)) {
        case BundleFound::missing:
          answer = "The bucket holds no library. Nothing was changed.";
          break;
        case BundleFound::unreadable:
          answer = "The key bundle in the bucket cannot be read. Nothing was changed.";
          break;
        case BundleFound::other:
          answer = "These keys open a bucket with another library. Nothing was changed.";
          break;
        case BundleFound::ours:
          // Saving comes first: if it throws, `replace` is skipped and the running store keeps its
          // old configuration.
          co_await parts.save(next);
          parts.replace(next);
          kKeysLog.i("storage keys replaced");
          break;
      }
    }
  } catch (const storage::StoreAuthFailure&) {
    answer = "The provider refused these keys.";
  } catch (...) {
    kKeysLog.w("checking new storage keys failed", std::current_exception());
    answer = storage::errorMessage(std::current_exception(), std::string("check the keys"));
  }
  co_return answer;
}

}  // namespace ombrel::settings
