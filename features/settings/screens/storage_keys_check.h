#pragma once

#include <qcoro/qcorotask.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core_storage/src/common/object_store.h"
#include "core_storage/src/s3/s3_config.h"

namespace ombrel::settings {

// What checking new storage keys needs of the app.
struct StorageKeysParts {
  // A store for a configuration (the app's `openS3Store`).
  std::function<std::shared_ptr<storage::ObjectStore>(const storage::S3Config&)> open;
  // The unlocked session's library id; none while locked.
  std::function<std::optional<std::string>()> libraryId;
  // Keeps the configuration in the keychain, then puts it into the running home store.
  std::function<QCoro::Task<>(storage::S3Config)> save;
  std::function<void(const storage::S3Config&)> replace;
};

// "Now in use: the key …ABCD" names the current access key by its last four characters.
std::string keyInUseText(const std::string& accessKey);

// Checks that the new pair opens the same bucket, can write to it with the conditions the home's writes
// rely on, and finds this library's key bundle there; then saves it. None once saved, else what to say.
QCoro::Task<std::optional<std::string>> checkAndSaveKeys(StorageKeysParts parts, storage::S3Config current,
                                                         std::string accessKey, std::string secretKey);

}  // namespace ombrel::settings
